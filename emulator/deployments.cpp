// Deployments: queued, building (a build log in stages), deploying, live; the status follows from the
// time since the deployment started, scaled by --speed, so nothing runs in the background. A later
// live deployment supersedes an earlier one; a build with nothing recognised in its upload fails.
#include <chrono>
#include <thread>

#include "base/uuid.hpp"
#include "emulator/emulator.hpp"
#include "emulator/http_util.hpp"

namespace tavro::emulator {
namespace {

using Millis = int64_t;

Millis nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Timeline {
  Millis building, deploying, live;  // offsets from the start
};

Timeline timelineOf(const Json& d, double speed) {
  auto scaled = [speed](double seconds) { return static_cast<Millis>(seconds * 1000 / speed); };
  size_t lines = d.value("lines", Json::array()).size();
  Millis building = scaled(0.5);
  Millis deploying = d.contains("build_id") ? building + scaled(0.25 * static_cast<double>(lines)) : building;
  return {building, deploying, deploying + scaled(1.0)};
}

Json buildLines(const std::string& framework, bool fails) {
  Json lines = Json::array();
  auto add = [&](const std::string& stage, const std::string& text) {
    lines.push_back({{"seq", lines.size() + 1}, {"stage", stage}, {"line", text}});
  };
  add("prepare", "Menyiapkan sumber…");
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

}  // namespace

Json Emulator::deploymentNow(const Json& d) {
  Json out = d;
  out.erase("lines");
  out.erase("started_ms");
  out.erase("fails");
  Timeline t = timelineOf(d, options_.speed);
  Millis age = nowMillis() - d["started_ms"].get<Millis>();
  bool fails = d.value("fails", false);
  std::string status = age < t.building    ? "queued"
                       : age < t.deploying ? "building"
                       : fails             ? "failed"
                       : age < t.live      ? "deploying"
                                           : "live";
  if (status == "failed") {
    out["error"] = {{"code", "build_failed"},
                    {"message", "Build gagal: tidak ada framework yang dikenali."},
                    {"message_en", "The build failed: no framework was recognised."},
                    {"hint", "Tambahkan index.html, package.json, requirements.txt, atau composer.json."},
                    {"hint_en", "Add an index.html, package.json, requirements.txt or composer.json."}};
  }
  if (status == "live") {
    // A later deployment of the same app that is live too supersedes this one.
    for (const auto& other : db_["deployments"]) {
      if (other["app_id"] != d["app_id"] ||
          other["started_ms"].get<Millis>() <= d["started_ms"].get<Millis>())
        continue;
      Timeline ot = timelineOf(other, options_.speed);
      if (!other.value("fails", false) && nowMillis() - other["started_ms"].get<Millis>() >= ot.live)
        status = "superseded";
    }
  }
  out["status"] = status;
  if (status == "live" || status == "superseded")
    out["url"] = "http://" + d["app_name"].get<std::string>() + ".apps.localhost";
  out.erase("app_name");
  return out;
}

void Emulator::deployRoutes() {
  route("POST", R"(/v1/apps/([^/]+)/deployments)",
        [this](const httplib::Request& req, httplib::Response& res) {
          Json* app = findApp(req.matches[1]);
          if (!app) return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
          auto in = parseJSON(req.body.empty() ? "{}" : req.body);
          if (!in || !in->is_object()) {
            return refuse(res, 400, "invalid_json", "Isi permintaan bukan JSON yang valid.",
                          "The request body is not valid JSON.");
          }
          Json d = {{"id", newUUIDv4()}, {"app_id", (*app)["id"]}, {"app_name", (*app)["name"]},
                    {"trigger", "cli"},  {"created_at", now()},    {"started_ms", nowMillis()}};
          std::string source = (*app)["source_type"];
          if (in->contains("upload_id")) {
            Json* upload = nullptr;
            for (auto& u : db_["uploads"])
              if (u["id"] == (*in)["upload_id"] && u["app_id"] == (*app)["id"]) upload = &u;
            if (!upload || upload->value("status", "") != "accepted") {
              return refuse(res, 422, "upload_not_ready", "Upload belum selesai atau ditolak.",
                            "The upload is not completed or was rejected.");
            }
            Json detection = upload->value("detection", Json());
            std::string framework = detection.is_object() ? detection.value("framework", "") : "";
            d["build_id"] = newUUIDv4();
            d["fails"] = framework.empty();
            d["lines"] = buildLines(framework, framework.empty());
            if (!framework.empty()) (*app)["framework"] = framework;
          } else if (source == "github") {
            d["build_id"] = newUUIDv4();
            d["fails"] = false;
            d["lines"] = buildLines("github", false);
          } else if (source == "image") {
            d["image"] = app->value("image", "");
            d["fails"] = false;
          } else {
            return refuse(res, 422, "upload_required", "Aplikasi ini butuh upload untuk deploy.",
                          "This app needs an upload to deploy.");
          }
          db_["deployments"].push_back(d);
          save();
          reply(res, 201, deploymentNow(d));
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
          for (auto it = db_["deployments"].rbegin(); it != db_["deployments"].rend(); ++it)
            if ((*it)["app_id"] == req.matches[1].str()) items.push_back(deploymentNow(*it));
          int limit = req.has_param("limit") ? std::atoi(req.get_param_value("limit").c_str()) : 0;
          if (limit > 0 && static_cast<int>(items.size()) > limit)
            items.erase(items.begin() + limit, items.end());
          reply(res, 200, listOf(items));
        });
  // The build log as an event stream: the lines due so far after `after`, then more as they come.
  route("GET", R"(/v1/builds/([^/]+)/logs/stream)",
        [this](const httplib::Request& req, httplib::Response& res) {
          Json found;
          for (const auto& d : db_["deployments"])
            if (d.value("build_id", "") == req.matches[1].str()) found = d;
          if (found.is_null())
            return refuse(res, 404, "build_not_found", "Build tidak ditemukan.", "Build not found.");
          int64_t after = req.has_param("after") ? std::atoll(req.get_param_value("after").c_str()) : 0;
          int cutAfter = -1;
          for (auto& f : options_.faults) {
            if (f.count > 0 && f.cutAfter >= 0 && f.method == "GET" && req.path.starts_with(f.pathPrefix)) {
              --f.count;
              cutAfter = f.cutAfter;
              break;
            }
          }
          Timeline t = timelineOf(found, options_.speed);
          double speed = options_.speed;
          res.set_chunked_content_provider("text/event-stream", [found, after, t, speed, cutAfter](
                                                                    size_t, httplib::DataSink& sink) mutable {
            int sent = 0;
            const Millis started = found["started_ms"].get<Millis>();
            const Json& lines = found["lines"];
            Millis lastBeat = nowMillis();
            for (;;) {
              Millis age = nowMillis() - started;
              Json batch = Json::array();
              for (const auto& l : lines) {
                int64_t seq = l["seq"];
                Millis due = t.building + static_cast<Millis>(250.0 * static_cast<double>(seq - 1) / speed);
                if (seq > after && due <= age) batch.push_back(l);
              }
              bool done = age >= t.deploying;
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
                if (!sink.write(": keep-alive\n\n", 14)) return false;
                lastBeat = nowMillis();
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
          });
        });
}

}  // namespace tavro::emulator
