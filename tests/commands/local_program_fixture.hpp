// The fixture of the env run and db connect tests: a signed-in run whose PATH holds only stand-ins
// for `tool` and `psql`.
#pragma once

#include <filesystem>
#include <string>

#include "support/api_env.hpp"

namespace tavro::localtest {

namespace fs = std::filesystem;
using testing::ApiEnv;
using testing::readWhole;

const std::string kApp = "33333333-3333-4333-8333-333333333333";
const std::string kOrg = "11111111-1111-4111-8111-111111111111";
const std::string kDB = "55555555-5555-4555-8555-555555555555";
#ifdef _WIN32
const std::string kExe = ".exe";
#else
const std::string kExe = "";
#endif

// A run whose PATH holds only stand-ins for `tool` and `psql`, which record what they were given.
struct Local : ApiEnv {
  Local() {
    signIn(kOrg, "acme");
    fs::create_directories(env.tmp().join("bin"));
    for (const char* name : {"tool", "psql"})
      fs::copy_file(TAVRO_STANDIN, env.tmp().join("bin/" + std::string(name) + kExe));
    env.vars["PATH"] = env.tmp().join("bin");
    env.vars["STANDIN_OUT"] = env.tmp().join("seen.txt");
  }
  void appVars(const std::string& items) { get("/v1/apps/" + kApp + "/env", R"({"items":[)" + items + "]}"); }
  std::string seen() const { return readWhole(env.tmp().join("seen.txt")); }
};

}  // namespace tavro::localtest
