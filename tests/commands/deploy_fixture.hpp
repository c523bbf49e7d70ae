// The fixture of the deploy and watch command tests: a signed-in run, an upload app "web", and the
// answers of an upload, a started deployment, its polls and its build log.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/api_env.hpp"

namespace tavro::deploytest {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::Answer;
using testing::ApiEnv;

const std::string kApp = "33333333-3333-4333-8333-333333333333";
const std::string kOrg = "11111111-1111-4111-8111-111111111111";

inline std::string appDetail(const std::string& source, const std::string& extra = "") {
  return R"({"id":")" + kApp + R"(","org_id":")" + kOrg + R"(","name":"web","source_type":")" + source +
         R"(","url":"https://web.test")" + extra + "}";
}

inline Answer events(std::vector<std::string> chunks, bool cut = false) {
  Answer a;
  a.contentType = "text/event-stream";
  for (auto& c : chunks) a.chunks.emplace_back(c, milliseconds(0));
  a.cut = cut;
  return a;
}

inline std::string logsEvent(const std::string& lines, int64_t next, bool done) {
  return "event: logs\ndata: {\"lines\":[" + lines + "],\"next_seq\":" + std::to_string(next) +
         ",\"done\":" + (done ? "true" : "false") + "}\n\n";
}

inline std::string line(int seq, const std::string& stage, const std::string& text) {
  return R"({"seq":)" + std::to_string(seq) + R"(,"stage":")" + stage + R"(","line":")" + text + R"("})";
}

struct Deploy : ApiEnv {
  Deploy() { signIn(kOrg, "acme"); }
  void uploadFlow(const std::string& complete = R"({"upload_id":"up1","status":"ok"})") {
    server.on("POST", "/v1/apps/" + kApp + "/uploads",
              Answer::json(200, R"({"upload_id":"up1","url":"/storage/up1"})"));
    server.on("PUT", "/storage/up1", Answer::json(200, ""));
    server.on("POST", "/v1/orgs/" + kOrg + "/uploads/up1/complete", Answer::json(200, complete));
  }
  void started(const std::string& deployment = R"({"id":"d1","status":"queued"})") {
    server.on("POST", "/v1/apps/" + kApp + "/deployments", Answer::json(201, deployment));
  }
  void polls(std::vector<std::string> statuses, const std::string& extra = "") {
    for (const auto& s : statuses)
      server.on(
          "GET", "/v1/deployments/d1",
          Answer::json(200, R"({"id":"d1","status":")" + s + R"(","url":"https://live.test")" + extra + "}"));
  }
  size_t temporaries() const {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(env.tmp().join("tmp")))
      n += e.path().filename().string().starts_with("ferro-upload-");
    return n;
  }
  std::string body(const std::string& method, const std::string& path) const {
    for (const auto& r : server.requests())
      if (r.method == method && r.target == path) return r.body;
    return "<none>";
  }
};

const std::string kD1 = "d1aaaaaa-0000-4000-8000-000000000001";
const std::string kD2 = "d1bbbbbb-0000-4000-8000-000000000002";

inline std::string deployment(const std::string& id, const std::string& status) {
  return R"({"id":")" + id + R"(","status":")" + status + R"(","build_id":"b1","url":"https://web.test"})";
}

struct Watch : Deploy {
  Watch() { get("/v1/apps/" + kApp, appDetail("upload")); }
  // The history the command reads (newest first), the deployment itself, then its build log.
  void history(const std::vector<std::string>& ids) {
    std::string list;
    for (const auto& id : ids) list += (list.empty() ? "" : ",") + deployment(id, "live");
    get("/v1/apps/" + kApp + "/deployments", R"({"items":[)" + list + "]}");
  }
  void buildLog() {
    server.on(
        "GET", "/v1/builds/b1/logs/stream",
        events({logsEvent(line(1, "build", "npm ci") + "," + line(2, "build", "npm run build"), 2, true)}));
  }
};

}  // namespace tavro::deploytest
