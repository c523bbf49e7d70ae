// Environment variables of an app: the emulator decides which are secret (by their names) and masks
// them unless asked to reveal; a change with apply starts a configuration redeploy of the live app.
#include <algorithm>
#include <optional>
#include <regex>
#include <string_view>

#include "emulator/emulator.hpp"
#include "emulator/http_util.hpp"

namespace tavro::emulator {
namespace {

constexpr const char* kMask = "••••••••";

bool secretName(const std::string& key) {
  for (const char* word : {"SECRET", "TOKEN", "PASSWORD", "KEY", "DATABASE_URL"})
    if (key.find(word) != std::string::npos) return true;
  return false;
}

bool validKey(const std::string& key) {
  static const std::regex rule("^[A-Za-z_][A-Za-z0-9_]*$");
  return key.size() <= 256 && std::regex_match(key, rule);
}

// Sets one variable in the app's list, keeping the list's order for keys already there.
void put(Json& vars, const std::string& key, const std::string& value, const std::string& source) {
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

// Reads an env file entry by entry: KEY=VALUE after an optional "export ", the value bare (up to
// the line end or a " #" comment), in single quotes (as it is) or in double quotes (with the escapes
// \\ \" \n \r \t \$); a quoted value may span lines. Blank lines and "#" lines are passed over.
struct EnvFileReader {
  std::string_view text;
  size_t at = 0;
  size_t line = 0;  // the line the current entry starts on, from 1

  // The next line's text without its line end; the reader moves past it.
  std::string_view nextLine() {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string_view l = text.substr(at, end - at);
    at = end + 1;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
  }

  // A quoted value that starts after `quote` at `rest`; the lines it spans are consumed.
  std::optional<std::string> quotedValue(std::string_view rest, char quote) {
    std::string value;
    for (;;) {
      for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == quote) return afterQuote(rest.substr(i + 1)) ? std::optional(value) : std::nullopt;
        if (c == '\\' && quote == '"' && i + 1 < rest.size()) {
          char e = rest[++i];
          const std::string_view from = "nrt\"\\$", to = "\n\r\t\"\\$";
          auto k = from.find(e);
          if (k == std::string_view::npos) value += '\\';
          value += k == std::string_view::npos ? e : to[k];
          continue;
        }
        value += c;
      }
      if (at >= text.size()) return std::nullopt;  // never closed
      value += '\n';
      rest = nextLine();
    }
  }

  // After a closing quote only blanks or a comment may follow.
  static bool afterQuote(std::string_view rest) {
    size_t k = rest.find_first_not_of(" \t\r");
    return k == std::string_view::npos || rest[k] == '#';
  }

  static std::string bareValue(std::string_view rest) {
    for (size_t i = 1; i < rest.size(); ++i)
      if (rest[i] == '#' && (rest[i - 1] == ' ' || rest[i - 1] == '\t')) rest = rest.substr(0, i);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    return std::string(rest);
  }

  // The next entry; nullopt with `bad` set for a line that is not one; nullopt at the end.
  std::optional<std::pair<std::string, std::string>> next(std::string& bad) {
    while (at < text.size()) {
      ++line;
      size_t first = at;
      std::string_view l = nextLine();
      size_t lead = l.find_first_not_of(" \t");
      if (lead == std::string_view::npos || l[lead] == '#') continue;
      if (l.starts_with("export ")) l.remove_prefix(7);
      auto eq = l.find('=');
      std::string key = eq == std::string_view::npos ? "" : std::string(l.substr(0, eq));
      while (!key.empty() && key.back() == ' ') key.pop_back();
      if (eq == std::string_view::npos || !validKey(key)) {
        bad = std::string(text.substr(first, l.size()));
        return std::nullopt;
      }
      std::string_view rest = l.substr(eq + 1);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      size_t before = at;
      std::optional<std::string> value = !rest.empty() && (rest.front() == '"' || rest.front() == '\'')
                                             ? quotedValue(rest.substr(1), rest.front())
                                             : bareValue(rest);
      if (!value) {
        bad = std::string(l);
        at = text.size();  // an open quote swallows the rest: nothing after it is read
        return std::nullopt;
      }
      // The lines a quoted value spanned.
      std::string_view spanned = text.substr(before, std::min(at, text.size()) - before);
      line += static_cast<size_t>(std::count(spanned.begin(), spanned.end(), '\n'));
      return std::make_pair(key, *value);
    }
    return std::nullopt;
  }
};

Json invalid(const std::string& where, const std::string& message, const Json& value) {
  return Json{{"location", where}, {"message", message}, {"value", value}};
}

}  // namespace

Json Emulator::envFor(const Json& app, bool reveal) const {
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
      Json d = redeployConfiguration(app);
      if (!d.is_null()) result["deployment"] = d;
    }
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
        if (!in || !in->is_object() || !in->value("vars", Json()).is_array()) return badBody(res);
        Json problems = Json::array();
        for (const auto& v : (*in)["vars"]) {
          if (!v.is_object() || !v.value("key", Json()).is_string() || !v.value("value", Json()).is_string())
            return badBody(res);
          if (!validKey(v["key"]))
            problems.push_back(invalid("vars.key", "kunci tidak valid / invalid key", v["key"]));
        }
        if (!problems.empty())
          return refuse(res, 422, "invalid_input", "Data tidak valid.", "Invalid input.", problems);
        if (!app->contains("env")) (*app)["env"] = Json::array();
        for (const auto& v : (*in)["vars"]) put((*app)["env"], v["key"], v["value"], "user");
        changed(*app, in->value("apply", false) == true, res);
      });
  route("DELETE", R"(/v1/apps/([^/]+)/env)",
        [this, changed, noApp](const httplib::Request& req, httplib::Response& res) {
          Json* app = findApp(req.matches[1]);
          if (!app) return noApp(res);
          Json& vars = (*app)["env"];
          if (vars.is_null()) vars = Json::array();
          std::vector<std::string> keys;
          std::string list = req.get_param_value("key");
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
          EnvFileReader reader{content};
          for (;;) {
            std::string bad;
            auto pair = reader.next(bad);
            if (pair) {
              pairs.push_back(*pair);
              continue;
            }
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
