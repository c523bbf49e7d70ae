// Deployments: queued, building (a build log in stages), deploying, live; the status follows from the
// time since the deployment started, scaled by --speed, so nothing runs in the background. A later
// live deployment supersedes an earlier one; a build with nothing recognised in its upload fails.
// Launches without a build (an image app, a configuration change, a rollback) go straight to
// deploying.
#include <chrono>
#include <thread>

#include "base/sha256.hpp"
#include "base/uuid.hpp"
#include "emulator/detection.hpp"
#include "emulator/emulator.hpp"
#include "emulator/http_util.hpp"

namespace tavro::emulator {
namespace {

// Each offset ends one phase and starts the next, so building <= deploying <= live must hold:
// `statusAt` tests them in that order.
struct Timeline {
  Millis building, deploying, live;  // offsets from the start
};

// At speed 1, a build of six log lines starts at 500 ms, gives way to deploying at 500 + 6 * 250 =
// 2000 ms and is live at 3000 ms. Without a build, building and deploying are both 500 and live is
// 1500. Speed 2 halves them all.
Timeline timelineOf(const Json& d, double speed) {
  auto scaled = [speed](double seconds) { return static_cast<Millis>(seconds * 1000 / speed); };
  size_t lines = d.value("lines", Json::array()).size();
  Millis building = scaled(0.5);
  Millis deploying = d.contains("build_id") ? building + scaled(0.25 * static_cast<double>(lines)) : building;
  return {building, deploying, deploying + scaled(1.0)};
}

// The number of lines also sets how long the build takes, through `timelineOf`: six lines for a
// build that succeeds, two for one that fails, so a failure shows at 1000 ms at speed 1. Adding a
// line here lengthens the build.
Json buildLines(const std::string& framework, bool fails, const std::string& commit) {
  Json lines = Json::array();
  // Numbering starts at 1, so a log reader that has seen nothing can ask for the lines after 0.
  auto add = [&](const std::string& stage, const std::string& text) {
    lines.push_back({{"seq", lines.size() + 1}, {"stage", stage}, {"line", text}});
  };
  add("prepare", commit.empty() ? "Menyiapkan sumber…" : "Mengambil commit " + commit.substr(0, 7) + "…");
  if (fails) {
    add("detect", "Tidak ada framework yang dikenali.");
    return lines;
  }
  add("detect", "Framework: " + framework);
  add("build", "Membangun image (" + framework + ")");
  add("build", "Langkah 1/2: menyalin file");
  add("build", "Langkah 2/2: menyiapkan server");
  add("push", "Mengirim image ke registry");
  return lines;
}

// The status of a deployment `age` milliseconds after it started, before supersession.
std::string statusAt(const Json& d, const Timeline& t, Millis age) {
  // Without a build the first two offsets are equal, so "building" can't occur and the status goes
  // from queued to deploying. A failing build stops at the third test and never reaches deploying.
  if (age < t.building) return "queued";
  if (age < t.deploying) return "building";
  if (d.value("fails", false)) return "failed";
  return age < t.live ? "deploying" : "live";
}

// Used for both the build and its deployment, so the two report the same error.
Json failure() {
  return {{"code", "build_failed"},
          {"message", "Build gagal: tidak ada framework yang dikenali."},
          {"message_en", "The build failed: no framework was recognised."},
          {"hint", kRecognisedID},
          {"hint_en", kRecognisedEN}};
}

// The build record of a built deployment as it stands at `status`.
Json buildNow(const Json& d, const Timeline& t, const std::string& status) {
  // Call this only for a deployment with a `build_id`: `launch` stores "build" and "lines"
  // together with it, and reading a missing key of a const Json is undefined.
  const Json& info = d["build"];
  Millis started = d["started_ms"].get<Millis>();
  // A build's status ends with the build: deploying, live and superseded all count as succeeded
  // here.
  Json b = {{"id", d["build_id"]},
            {"app_id", d["app_id"]},
            {"status", status == "queued"     ? "queued"
                       : status == "building" ? "running"
                       : status == "failed"   ? "failed"
                                              : "succeeded"},
            {"strategy", info.value("framework", "")},
            {"framework", info.value("framework", "")},
            {"commit_sha", info.value("commit_sha", "")},
            {"commit_message", info.value("commit_message", "")},
            {"image_digest", ""},
            {"created_at", d["created_at"]}};
  if (status != "queued") b["started_at"] = rfc3339((started + t.building) / 1000);
  if (status != "queued" && status != "building") {
    b["duration_ms"] = t.deploying - t.building;
    b["finished_at"] = rfc3339((started + t.deploying) / 1000);
    // The digest is the hash of the build's id, so it is the same in every answer without being
    // stored.
    if (status == "failed")
      b["error"] = failure();
    else
      b["image_digest"] = "sha256:" + sha256Hex(d["build_id"].get<std::string>());
  }
  return b;
}

}  // namespace

// Builds the client's view of a stored deployment from the clock and changes nothing. Internal
// fields such as `started_ms`, `fails` and `lines` are not copied into it.
Json Emulator::deploymentNow(const Json& d) const {
  Timeline t = timelineOf(d, options_.speed);
  Millis started = d["started_ms"].get<Millis>();
  std::string status = statusAt(d, t, nowMillis() - started);
  // The other deployments are judged by `statusAt`, not by this method, which would recurse. One
  // that failed or is still on its way supersedes nothing: if B starts a six-line build 10 s after
  // A at speed 1, A stays live until B goes live at 13 s.
  if (status == "live") {
    // A later deployment of the same app that is live too supersedes this one.
    for (const auto& other : db_["deployments"]) {
      // The comparison with <= also skips the deployment itself.
      if (other["app_id"] != d["app_id"] || other["started_ms"].get<Millis>() <= started) continue;
      Millis otherAge = nowMillis() - other["started_ms"].get<Millis>();
      if (statusAt(other, timelineOf(other, options_.speed), otherAge) == "live") status = "superseded";
    }
  }
  Json out = Json::object();
  for (const char* key : {"id", "app_id", "build_id"})
    if (d.contains(key)) out[key] = d[key];
  if (d.contains("build_id")) out["build"] = buildNow(d, t, status);
  out["status"] = status;
  out["trigger"] = d["trigger"];
  // A built image exists once its build succeeded.
  bool built = status != "queued" && status != "building" && status != "failed";
  // An image given at launch shows from the start; one that is built shows only after its build.
  if (d.contains("image") && (!d.contains("build_id") || built)) out["image"] = d["image"];
  if (d.contains("rollback_of")) out["rollback_of"] = d["rollback_of"];
  if (status == "live" || status == "superseded")
    out["url"] = "http://" + d["app_name"].get<std::string>() + ".apps.localhost";
  if (status == "failed") out["error"] = failure();
  out["created_by"] = db_["user"]["email"];
  out["created_at"] = d["created_at"];
  if (status != "queued") out["started_at"] = rfc3339((started + t.building) / 1000);
  if (status == "failed") out["finished_at"] = rfc3339((started + t.deploying) / 1000);
  if (status == "live" || status == "superseded") out["finished_at"] = rfc3339((started + t.live) / 1000);
  return out;
}

// The moment may still lie ahead, as nothing here compares it with the clock: a deployment without
// a build started at 10000 gives 11500 at speed 1. A failing one gives -1.
int64_t Emulator::liveSinceMs(const Json& d) const {
  if (d.value("fails", false)) return -1;
  return d["started_ms"].get<Millis>() + timelineOf(d, options_.speed).live;
}

// Appends the deployment to the state but does not save it; the routes below call `save`
// afterwards. The append can move the stored records, so pointers to deployments taken before this
// call must not be used after it.
Json Emulator::launch(const Json& app, const Launch& how) {
  std::string id = newUUIDv4();
  Json d = {{"id", id},
            {"app_id", app["id"]},
            {"app_name", app["name"]},
            {"trigger", how.trigger},
            {"created_at", now()},
            {"started_ms", nowMillis()}};
  if (how.build) {
    // An empty framework means nothing was recognised. The failure is settled here, though clients
    // see it only when the build's time is up, and no image is recorded.
    bool fails = how.framework.empty();
    d["build_id"] = newUUIDv4();
    d["fails"] = fails;
    d["lines"] = buildLines(how.framework, fails, how.commitSHA);
    d["build"] = {
        {"framework", how.framework}, {"commit_sha", how.commitSHA}, {"commit_message", how.commitMessage}};
    if (!fails)
      d["image"] = "registry.emulator.local/" + app["name"].get<std::string>() + ":" + id.substr(0, 8);
  } else {
    d["image"] = how.image;
  }
  if (!how.rollbackOf.empty()) d["rollback_of"] = how.rollbackOf;
  db_["deployments"].push_back(d);
  return deploymentNow(d);
}

// Older live deployments already read as superseded in `deploymentNow`, so the first match is the
// current one. Should two have started in the same millisecond, both read as live and the one
// stored first is returned.
std::optional<Json> Emulator::liveDeployment(const std::string& appID) {
  for (const auto& d : db_["deployments"]) {
    if (d["app_id"] != appID) continue;
    Json now = deploymentNow(d);
    if (now["status"] == "live") return now;
  }
  return std::nullopt;
}

// Runs the live image again, without a build, so that changed settings take effect. Returns null
// when nothing is live, as there is no image to run. Like `launch`, it leaves saving to the
// caller.
Json Emulator::redeployConfiguration(const Json& app) {
  auto live = liveDeployment(app["id"]);
  if (!live || !live->contains("image")) return Json();
  return launch(app, {.trigger = "config", .image = (*live)["image"]});
}

// Makes up a commit from the repository and ref alone, so the same ref gives the same commit each
// time. An empty `ref` means the app's branch, or main if it has none.
Emulator::Launch Emulator::githubLaunch(const Json& app, const std::string& ref, const std::string& trigger) {
  static const char* const kMessages[] = {"Perbarui halaman utama", "Perbaiki validasi formulir",
                                          "Tambah endpoint kesehatan", "Naikkan versi dependensi"};
  std::string source = app.value("repo", "") + "@" + (ref.empty() ? app.value("branch", "main") : ref);
  std::string sha = sha256Hex(source).substr(0, 40);
  // The first four hex digits choose the message: a commit starting 00ab gives 171 % 4 = 3, the
  // last one.
  size_t pick = static_cast<size_t>(std::stoul(sha.substr(0, 4), nullptr, 16)) % std::size(kMessages);
  return {.trigger = trigger,
          .build = true,
          .framework = "nextjs",
          .commitSHA = sha,
          .commitMessage = kMessages[pick]};
}

void Emulator::deployRoutes() {
  route("POST", R"(/v1/apps/([^/]+)/deployments)",
        [this](const httplib::Request& req, httplib::Response& res) {
          Json* app = findApp(req.matches[1]);
          if (!app) return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
          // An empty body counts as {}, so an app that needs no upload can be deployed without
          // sending anything.
          auto in = parseJSON(req.body.empty() ? "{}" : req.body);
          if (!in || !in->is_object()) {
            return refuseBadJSON(res);
          }
          std::string source = (*app)["source_type"];
          Launch how{.trigger = "cli"};
          // An upload takes precedence over the app's source type, so a GitHub app can be deployed
          // from one too.
          if (in->contains("upload_id")) {
            Json* upload = nullptr;
            for (auto& u : db_["uploads"])
              if (u["id"] == (*in)["upload_id"] && u["app_id"] == (*app)["id"]) upload = &u;
            if (!upload || upload->value("status", "") != "accepted") {
              return refuse(res, 422, "upload_not_ready", "Upload belum selesai atau ditolak.",
                            "The upload is not completed or was rejected.");
            }
            // A null detection leaves the framework empty, which `launch` turns into a failing
            // build; the request itself still succeeds, and the app keeps its earlier framework.
            Json detection = upload->value("detection", Json());
            how.build = true;
            how.framework = detection.is_object() ? detection.value("framework", "") : "";
            if (!how.framework.empty()) (*app)["framework"] = how.framework;
          } else if (source == "github") {
            how = githubLaunch(*app, in->value("ref", ""), "cli");
          } else if (source == "template") {
            how.build = true;
            how.framework = app->value("template", "");
          } else if (source == "image") {
            how.image = app->value("image", "");
          } else {
            return refuse(res, 422, "upload_required", "Aplikasi ini butuh upload untuk deploy.",
                          "This app needs an upload to deploy.");
          }
          Json d = launch(*app, how);
          save();
          reply(res, 201, d);
        });
  route("GET", R"(/v1/deployments/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    Json* d = findDeployment(req.matches[1]);
    if (!d)
      return refuse(res, 404, "deployment_not_found", "Deploy tidak ditemukan.", "Deployment not found.");
    reply(res, 200, deploymentNow(*d));
  });
  route("GET", R"(/v1/apps/([^/]+)/deployments)",
        [this](const httplib::Request& req, httplib::Response& res) {
          if (!findApp(req.matches[1]))
            return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
          Json items = Json::array();
          // `launch` appends, so walking backwards lists the newest first.
          for (auto it = db_["deployments"].rbegin(); it != db_["deployments"].rend(); ++it)
            if ((*it)["app_id"] == req.matches[1].str()) items.push_back(deploymentNow(*it));
          // The default is 20. Zero, a negative number or text that is not a number, which atoi
          // reads as 0, lifts the limit.
          int limit = req.has_param("limit") ? std::atoi(req.get_param_value("limit").c_str()) : 20;
          if (limit > 0 && static_cast<int>(items.size()) > limit)
            items.erase(items.begin() + limit, items.end());
          reply(res, 200, listOf(items));
        });
  // A rollback runs the image of a deployment that went live before, with today's settings.
  route("POST", R"(/v1/apps/([^/]+)/rollback)", [this](const httplib::Request& req, httplib::Response& res) {
    Json* app = findApp(req.matches[1]);
    if (!app) return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
    auto in = parseJSON(req.body);
    if (!in || !in->is_object() || !in->value("deployment_id", Json()).is_string()) {
      return refuseBadJSON(res);
    }
    Json* target = findDeployment((*in)["deployment_id"]);
    if (!target || (*target)["app_id"] != (*app)["id"])
      return refuse(res, 404, "deployment_not_found", "Deploy tidak ditemukan.", "Deployment not found.");
    // The check uses the computed status, as the stored record has none. `was` is a copy, so it
    // stays valid when `launch` appends to the list `target` points into.
    Json was = deploymentNow(*target);
    if ((was["status"] != "live" && was["status"] != "superseded") || !was.contains("image")) {
      return refuse(res, 422, "rollback_target_invalid", "Hanya deploy yang pernah live yang bisa dipakai.",
                    "Only deployments that went live can be used.");
    }
    Json d = launch(*app, {.trigger = "rollback", .image = was["image"], .rollbackOf = was["id"]});
    save();
    reply(res, 201, d);
  });
  // The build log as an event stream: the lines due so far after `after`, then more as they come.
  route("GET", R"(/v1/builds/([^/]+)/logs/stream)",
        [this](const httplib::Request& req, httplib::Response& res) {
          // A copy, because the stream outlives this handler and the list may change meanwhile.
          // Deployments without a build read as an empty id, which the route's pattern can't
          // match.
          Json found;
          for (const auto& d : db_["deployments"])
            if (d.value("build_id", "") == req.matches[1].str()) found = d;
          if (found.is_null())
            return refuse(res, 404, "build_not_found", "Build tidak ditemukan.", "Build not found.");
          int64_t after = req.has_param("after") ? std::atoll(req.get_param_value("after").c_str()) : 0;
          // The number of events to send before the stream breaks off: 2 lets two through and
          // drops the connection at the third, 0 sends none. Negative means no break. Keep-alives
          // don't count.
          int cutAfter = takeStreamCut(req.path);
          Timeline t = timelineOf(found, options_.speed);
          double speed = options_.speed;
          res.set_chunked_content_provider("text/event-stream", [this, found, after, t, speed, cutAfter](
                                                                    size_t, httplib::DataSink& sink) mutable {
            int sent = 0;
            const Millis started = found["started_ms"].get<Millis>();
            const Json& lines = found["lines"];
            Millis lastBeat = nowMillis();
            // The loop runs the whole stream within one call of the provider, so its counters can
            // be locals. Returning false aborts the connection; `done` followed by true ends it
            // properly.
            for (;;) {
              if (stopping_) return false;
              Millis age = nowMillis() - started;
              Json batch = Json::array();
              for (const auto& l : lines) {
                int64_t seq = l["seq"];
                // Must keep the pace of `timelineOf`, a quarter second per line. At speed 1 the
                // first line is due at 500 ms and the sixth at 1750, before the build ends at
                // 2000, so the last event can't miss a line.
                Millis due = t.building + static_cast<Millis>(250.0 * static_cast<double>(seq - 1) / speed);
                if (seq > after && due <= age) {
                  Json line = l;
                  line["time"] = rfc3339((started + due) / 1000);
                  batch.push_back(line);
                }
              }
              bool done = age >= t.deploying;
              // The closing event goes out even without new lines: a client that returns with
              // after=6 once the build is over gets an empty batch with `done` set.
              if (!batch.empty() || done) {
                after = batch.empty() ? after : batch.back()["seq"].get<int64_t>();
                Json event = {{"lines", batch},
                              {"next_seq", after},
                              {"done", done},
                              {"status", done ? "finished" : "building"}};
                std::string text = "event: logs\ndata: " + writeJSON(event, {0, false}) + "\n\n";
                if (cutAfter >= 0 && sent == cutAfter) return false;  // injected: the stream breaks off
                if (!sink.write(text.data(), text.size())) return false;
                ++sent;
                if (done) {
                  sink.done();
                  return true;
                }
              } else if (nowMillis() - lastBeat > 1000) {
                // A line starting with a colon is a comment that event-stream readers ignore. A
                // failed write here also ends the loop when the client has gone.
                if (!sink.write(": keep-alive\n\n", 14)) return false;
                lastBeat = nowMillis();
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
          });
        });
}

}  // namespace tavro::emulator
