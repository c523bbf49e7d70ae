// A whole-command test against the test server: TestEnv pointed at a TestServer.
#pragma once

#include <string>

#include "support/test_env.hpp"
#include "support/test_server.hpp"

namespace tavro::testing {

struct ApiEnv {
  TestServer server;
  TestEnv env;

  ApiEnv() { env.vars["TAVROHUB_API_URL"] = server.url(); }
  // Stores a token (and a default organization) in the configuration file.
  void signIn(const std::string& orgID = "", const std::string& orgSlug = "") {
    std::string json = R"({"token":"tavro_pat_stored")";
    if (!orgID.empty()) json += R"(,"org_id":")" + orgID + "\"";
    if (!orgSlug.empty()) json += R"(,"org_slug":")" + orgSlug + "\"";
    env.tmp().write("config/tavrohub/config.json", json + "}");
  }
  std::string config() const { return readWhole(env.configFile()); }
  void get(const std::string& path, const std::string& body, int status = 200) {
    server.on("GET", path, Answer::json(status, body));
  }
  void times(int n, const std::string& method, const std::string& path, const Answer& answer) {
    server.times(n, method, path, answer);
  }
  RunResult run(const std::vector<std::string>& args) { return env.run(args); }
};

}  // namespace tavro::testing
