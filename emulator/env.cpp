// Environment variables of an app: the emulator decides which are secret (by their names) and masks
// them unless asked to reveal; a change with apply starts a configuration redeploy of the live app.
#include <algorithm>
#include <optional>
#include <regex>
#include <string_view>

#include "emulator/emulator.hpp"
#include "emulator/env_file_reader.hpp"
#include "emulator/http_util.hpp"

namespace tavro::emulator {
namespace {

// Answers the routes that list, set, delete and import an app's variables, which live as an array
// under the app's "env" key. Each handler finds the app, checks the whole request and only then
// edits the list, so a refused request leaves the variables as they were. PUT and import write
// through put(), and each successful change ends in changed(), which redeploys if asked, saves and
// replies. Stored values stay in clear; envFor() masks them in a copy on the way out.
constexpr const char* kMask = "••••••••";

// The words match anywhere in the key and in upper case only: MONKEY_NAME counts as secret because
// it contains KEY, while api_key does not.
bool secretName(const std::string& key) {
  for (const char* word : {"SECRET", "TOKEN", "PASSWORD", "KEY", "DATABASE_URL"})
    if (key.find(word) != std::string::npos) return true;
  return false;
}

// Sets one variable in the app's list, keeping the list's order for keys already there.
void put(Json& vars, const std::string& key, const std::string& value, const std::string& source) {
  // The whole entry is built anew, so an overwrite also replaces the old source and time and
  // decides again whether the variable is secret.
  Json entry = {{"key", key},
                {"value", value},
                {"is_secret", secretName(key)},
                {"source", source},
                {"updated_at", now()}};
  for (auto& v : vars) {
    if (v["key"] == key) {
      v = entry;
      return;
    }
  }
  vars.push_back(entry);
}

// One element of the details list in an error answer: where the problem is, what it is and the
// offending value.
Json invalid(const std::string& where, const std::string& message, const Json& value) {
  return Json{{"location", where}, {"message", message}, {"value", value}};
}

}  // namespace

Json Emulator::envFor(const Json& app, bool reveal) const {
  // This is a copy, so masking below cannot overwrite the stored values. The mask has a fixed
  // length and does not show how long a value is.
  Json vars = app.value("env", Json::array());
  if (!reveal)
    for (auto& v : vars)
      if (v["is_secret"] == true) v["value"] = kMask;
  return vars;
}

void Emulator::envRoutes() {
  // The answer of every change: the variables after it and the redeploy that applies it.
  auto changed = [this](Json& app, bool apply, httplib::Response& res) {
    Json result = {{"vars", envFor(app, false)}};
    if (apply) {
      // Null means the app has nothing live: the change is still stored and answered with 200,
      // only without a "deployment" member.
      Json d = redeployConfiguration(app);
      if (!d.is_null()) result["deployment"] = d;
    }
    // Saving comes after the redeploy, so that the saved state holds both the new variables and
    // the deployment started for them.
    save();
    reply(res, 200, result);
  };
  auto badBody = [](httplib::Response& res) { refuseBadJSON(res); };
  auto noApp = [](httplib::Response& res) {
    refuse(res, 404, "app_not_found", "Aplikasi tidak ditemukan.", "App not found.");
  };

  route("GET", R"(/v1/apps/([^/]+)/env)", [this, noApp](const httplib::Request& req, httplib::Response& res) {
    Json* app = findApp(req.matches[1]);
    if (!app) return noApp(res);
    reply(res, 200, listOf(envFor(*app, req.get_param_value("reveal") == "true")));
  });
  route(
      "PUT", R"(/v1/apps/([^/]+)/env)",
      [this, changed, badBody, noApp](const httplib::Request& req, httplib::Response& res) {
        Json* app = findApp(req.matches[1]);
        if (!app) return noApp(res);
        auto in = parseJSON(req.body);
        // A missing "vars" reads as null here and is refused like one of the wrong type.
        if (!in || !in->is_object() || !in->value("vars", Json()).is_array()) return badBody(res);
        Json problems = Json::array();
        for (const auto& v : (*in)["vars"]) {
          // A malformed entry ends the request with 400 at once, even after invalid keys were
          // found; invalid keys alone are collected, so that one 422 names them all.
          if (!v.is_object() || !v.value("key", Json()).is_string() || !v.value("value", Json()).is_string())
            return badBody(res);
          if (!validKey(v["key"]))
            problems.push_back(invalid("vars.key", "kunci tidak valid / invalid key", v["key"]));
        }
        if (!problems.empty())
          return refuse(res, 422, "invalid_input", "Data tidak valid.", "Invalid input.", problems);
        if (!app->contains("env")) (*app)["env"] = Json::array();
        // This merges: variables the request does not name stay. If a key comes twice, the later
        // value wins in the place of the first.
        for (const auto& v : (*in)["vars"]) put((*app)["env"], v["key"], v["value"], "user");
        changed(*app, in->value("apply", false) == true, res);
      });
  route("DELETE", R"(/v1/apps/([^/]+)/env)",
        [this, changed, noApp](const httplib::Request& req, httplib::Response& res) {
          Json* app = findApp(req.matches[1]);
          if (!app) return noApp(res);
          Json& vars = (*app)["env"];
          // An app that never had variables gets an empty array, so that the search and the erase
          // below work on a list.
          if (vars.is_null()) vars = Json::array();
          std::vector<std::string> keys;
          std::string list = req.get_param_value("key");
          // Splits at commas. "A,B" has size 3: the first pass takes "A" and moves start to 2, the
          // second takes "B" and moves it to 4, which ends the loop. Because of <=, an absent
          // parameter or a trailing comma yields an empty key, which is looked up like the others.
          for (size_t start = 0; start <= list.size();) {
            size_t comma = std::min(list.find(',', start), list.size());
            keys.push_back(list.substr(start, comma - start));
            start = comma + 1;
          }
          auto find = [&](const std::string& key) {
            return std::find_if(vars.begin(), vars.end(), [&](const Json& v) { return v["key"] == key; });
          };
          // Nothing is removed when one key is unknown.
          Json missing = Json::array();
          for (const auto& key : keys)
            if (find(key) == vars.end())
              missing.push_back(invalid("key", "variabel tidak ada / no such variable", key));
          if (!missing.empty())
            return refuse(res, 404, "env_not_found", "Variabel tidak ditemukan.", "Variable not found.",
                          missing);
          for (const auto& key : keys)
            if (auto it = find(key); it != vars.end()) vars.erase(it);
          changed(*app, req.get_param_value("apply") == "true", res);
        });
  route("POST", R"(/v1/apps/([^/]+)/env/import)",
        [this, changed, badBody, noApp](const httplib::Request& req, httplib::Response& res) {
          Json* app = findApp(req.matches[1]);
          if (!app) return noApp(res);
          auto in = parseJSON(req.body);
          if (!in || !in->is_object() || !in->value("content", Json()).is_string()) return badBody(res);
          std::string content = (*in)["content"];
          std::vector<std::pair<std::string, std::string>> pairs;
          Json problems = Json::array();
          // The reader only views the text, so content must outlive it.
          EnvFileReader reader{content};
          for (;;) {
            // Fresh for each entry: next() sets it for a bad line but does not clear it.
            std::string bad;
            auto pair = reader.next(bad);
            if (pair) {
              pairs.push_back(*pair);
              continue;
            }
            // next() returns nullopt for a bad line as well as at the end. Only an empty `bad`
            // with no text left ends the loop; otherwise the line is recorded and reading goes on,
            // so one answer can list several bad lines. For "A=1\n\nB-C=2\n" the problem is at
            // "content:3" with the value "B-C=2".
            if (bad.empty() && reader.at >= content.size()) break;
            problems.push_back(
                invalid("content:" + std::to_string(reader.line), "baris tidak valid / invalid line", bad));
          }
          if (!problems.empty())
            return refuse(res, 422, "invalid_input", "Data tidak valid.", "Invalid input.", problems);
          if (!app->contains("env")) (*app)["env"] = Json::array();
          for (const auto& [key, value] : pairs) put((*app)["env"], key, value, "user");
          changed(*app, in->value("apply", false) == true, res);
        });
}

}  // namespace tavro::emulator
