// Application logs. A live deployment writes a start line and then a request line every two seconds
// (scaled by --speed) from one instance; the lines follow from the deployments' times, so history
// and the live stream always agree and nothing runs in the background.
#include <chrono>
#include <thread>

#include "base/sha256.hpp"
#include "base/time.hpp"
#include "emulator/emulator.hpp"
#include "emulator/http_util.hpp"

namespace tavro::emulator {
namespace {

// Answers an app's log routes by computing the lines on request from the times its deployments
// went live; no line is stored. logLines() turns a window that excludes its start and includes its
// end into lines, and both routes filter these by q. The history route asks once, up to now. The
// stream asks again and again, each window starting where the last one ended, so that lines are
// neither lost nor sent twice.
constexpr int kDefaultLimit = 500;
// Caps both the limit a client may ask for and how far back logLines() looks.
constexpr int kMaxLines = 5000;

// The instance name of a deployment: app, a piece of the deployment ID, a piece of its hash.
std::string podOf(const std::string& app, const std::string& deploymentID) {
  // Both pieces derive from the ID alone, so all lines of a deployment carry the same instance
  // name.
  return app + "-" + deploymentID.substr(0, 5) + "-" + sha256Hex(deploymentID).substr(0, 5);
}

// The text depends only on k, the line's number within its deployment, and the port, so asking
// again gives the same line. For k = 20 the path is kPaths[2] and the time 2 + 3, giving "GET
// /api/items/42 200 5ms".
Json lineAt(const std::string& app, const std::string& deploymentID, Millis at, int64_t k, int port) {
  static const char* const kPaths[] = {"/",       "/api/items", "/api/items/42",
                                       "/health", "/api/cart",  "/favicon.ico"};
  Json line = {{"time", rfc3339Millis(at)}};
  std::string stream = "stdout";
  // Tested before k % 9, which is also 0 for the start line.
  if (k == 0) {
    line["message"] = "Server siap di port " + std::to_string(port);
  } else if (k % 9 == 0) {
    stream = "stderr";
    line["message"] = "warn: permintaan lambat (1.2s) GET /api/items";
  } else {
    const char* path = kPaths[k % std::size(kPaths)];
    int status = std::string(path) == "/favicon.ico" ? 404 : 200;
    line["message"] =
        std::string("GET ") + path + " " + std::to_string(status) + " " + std::to_string(2 + k % 17) + "ms";
  }
  line["pod"] = podOf(app, deploymentID);
  line["stream"] = stream;
  line["deployment_id"] = deploymentID;
  return line;
}

}  // namespace

Json Emulator::logLines(const std::string& appID, int64_t after, int64_t until) {
  Json* app = findApp(appID);
  Json lines = Json::array();
  if (!app) return lines;
  // Speed 1 gives a line every 2000 ms, speed 10 every 200 ms. The floor of 1 keeps very high
  // speeds from making this 0, by which the code below divides.
  const Millis interval = std::max<Millis>(1, static_cast<Millis>(2000 / options_.speed));
  // Bounds the work when the caller asks from time 0: at speed 1 the window reaches back 5000 ×
  // 2000 ms, under three hours. As q is applied later, a search does not find older lines either.
  after = std::max(after, until - interval * kMaxLines);
  // Each deployment serves from when it went live until the next one did.
  std::vector<std::pair<Millis, std::string>> periods;
  for (const auto& d : db_["deployments"]) {
    if (d["app_id"] != appID) continue;
    // Deployments that never go live are left out. One that goes live after `until` may stay in:
    // it yields no lines yet.
    if (Millis live = liveSinceMs(d); live >= 0) periods.emplace_back(live, d["id"]);
  }
  std::sort(periods.begin(), periods.end());
  for (size_t i = 0; i < periods.size(); ++i) {
    Millis from = periods[i].first;
    // A line due exactly at a changeover belongs to the new deployment. The last period has no
    // successor, and until + 1 lets a line at `until` itself through.
    Millis to = i + 1 < periods.size() ? periods[i + 1].first : until + 1;
    // The number of the first line later than `after`. With from = 10000, after = 15000 and an
    // interval of 2000 it is 5000 / 2000 + 1 = 3, the line at 16000. If after equals from, k is 1,
    // as the start line was in the window before.
    int64_t k = after < from ? 0 : (after - from) / interval + 1;
    for (Millis at = from + k * interval; at < to && at <= until; at = from + ++k * interval)
      if (at > after) lines.push_back(lineAt((*app)["name"], periods[i].second, at, k, (*app)["port"]));
  }
  return lines;
}

void Emulator::logRoutes() {
  route("GET", R"(/v1/apps/([^/]+)/logs)", [this](const httplib::Request& req, httplib::Response& res) {
    if (!findApp(req.matches[1]))
      return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
    Millis after = 0;
    if (req.has_param("since")) {
      auto since = parseRFC3339(req.get_param_value("since"));
      if (!since) {
        return refuse(res, 422, "invalid_input", "Data tidak valid.", "Invalid input.",
                      Json::array({Json{{"location", "since"},
                                        {"message", "waktu RFC 3339 / an RFC 3339 time"},
                                        {"value", req.get_param_value("since")}}}));
      }
      // The window excludes its start, so one millisecond is taken off to include a line written
      // exactly at `since`: 10.5 s becomes 10499, and a line at 10500 is returned.
      after = since->unixSeconds() * 1000 + since->nanos() / 1000000 - 1;
    }
    int limit = req.has_param("limit") ? std::atoi(req.get_param_value("limit").c_str()) : kDefaultLimit;
    // atoi gives 0 for text that is no number, so that too falls back to the default, as does a
    // negative limit.
    if (limit <= 0) limit = kDefaultLimit;
    limit = std::min(limit, kMaxLines);
    std::string q = req.get_param_value("q");
    Json matching = Json::array();
    // Filtering comes before the limit, which therefore counts matching lines. An empty q is found
    // in every message.
    for (auto& line : logLines(req.matches[1], after, nowMillis()))
      if (line["message"].get<std::string>().find(q) != std::string::npos)
        matching.push_back(std::move(line));
    // Drops from the front, so the newest lines remain, still oldest first: of 1200 matches with
    // limit 500, the first 700 go.
    if (static_cast<int>(matching.size()) > limit) matching.erase(matching.begin(), matching.end() - limit);
    reply(res, 200, listOf(matching));
  });
  // New lines as they are written, with a keep-alive comment every second.
  route("GET", R"(/v1/apps/([^/]+)/logs/stream)",
        [this](const httplib::Request& req, httplib::Response& res) {
          if (!findApp(req.matches[1]))
            return refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
          std::string appID = req.matches[1], q = req.get_param_value("q");
          int cutAfter = takeStreamCut(req.path);
          Millis start = nowMillis();
          // The provider runs after this handler has returned, so it holds its own copies. `last`
          // starts at the time of the request: earlier lines are left to the history route.
          res.set_chunked_content_provider("text/event-stream", [this, appID, q, cutAfter, last = start](
                                                                    size_t, httplib::DataSink& sink) mutable {
            int sent = 0;
            Millis lastBeat = nowMillis();
            for (;;) {
              if (stopping_) return false;
              Millis until = nowMillis();
              Json lines;
              {
                // Held only while the lines are computed. Writing and sleeping happen without it,
                // so a slow client does not block other users of the lock.
                std::lock_guard lock(mutex_);
                if (!findApp(appID)) return false;  // the app was deleted
                lines = logLines(appID, last, until);
              }
              // Must be the `until` just queried, not a new clock reading, or lines due in between
              // would be skipped.
              last = until;
              for (const auto& line : lines) {
                if (line["message"].get<std::string>().find(q) == std::string::npos) continue;
                // Only matching lines count. With cut=2 two events go out, and the stream breaks
                // when a third is due.
                if (cutAfter >= 0 && sent == cutAfter) return false;  // injected: the stream breaks off
                std::string text = "event: log\ndata: " + writeJSON(line, {0, false}) + "\n\n";
                if (!sink.write(text.data(), text.size())) return false;
                ++sent;
              }
              if (nowMillis() - lastBeat >= 1000) {
                // The failed write also ends the loop for a client that has gone while no line
                // matches its q.
                if (!sink.write(": keep-alive\n\n", 14)) return false;
                lastBeat = nowMillis();
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
          });
        });
}

}  // namespace tavro::emulator
