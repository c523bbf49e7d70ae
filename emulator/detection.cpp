/*
 * Guesses from an upload's file names, and from the contents of two manifests, which framework it
 * uses and how to build and start it. `detect` tries the kinds in a fixed order and returns the
 * first record it gets; the helpers return null when their files don't suffice, which passes the
 * upload on to the next kind. A null from `detect` itself means nothing was recognised. The two
 * texts tell users what would have been, so they must change along with the rules.
 */
#include "emulator/detection.hpp"

#include <algorithm>
#include <cctype>

#include "base/strings.hpp"

namespace tavro::emulator {

const char* const kRecognisedID =
    "Yang dikenali: index.html (situs statis); package.json dengan skrip start, atau server.js, index.js, "
    "atau app.js (Node.js); requirements.txt dengan Flask, Django, atau FastAPI beserta file aplikasinya "
    "(app.py, main.py, wsgi.py, atau manage.py); composer.json dengan artisan (Laravel).";
const char* const kRecognisedEN =
    "Recognised: index.html (a static site); package.json with a start script, or server.js, index.js or "
    "app.js (Node.js); requirements.txt naming Flask, Django or FastAPI with the app's file (app.py, "
    "main.py, "
    "wsgi.py or manage.py); composer.json with artisan (Laravel).";

namespace {

// Matches the whole path, so "sub/index.html" does not count as "index.html".
bool has(const UploadFiles& f, const std::string& name) {
  return std::find(f.names.begin(), f.names.end(), name) != f.names.end();
}

// The order of `names` is the order of preference, not that of the upload.
std::optional<std::string> firstPresent(const UploadFiles& f, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (has(f, name)) return std::string(name);
  return std::nullopt;
}

Json record(const std::string& framework, const std::string& language, const std::string& build,
            const std::string& start, int port) {
  return Json{{"framework", framework}, {"language", language},   {"strategy", framework},
              {"build_command", build}, {"start_command", start}, {"port", port},
              {"root_dir", ""},         {"notes", Json::array()}};
}

// The package names a requirements file lists, lower-cased, without versions, extras or markers.
std::vector<std::string> requirements(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : split(text, "\n")) {
    size_t stop = 0;
    // Stops at the first character a name can't contain: "Flask[async]==3.0" gives "flask", and a
    // comment or blank line gives nothing. The cast is needed because isalnum is undefined for
    // negative values.
    while (stop < line.size() && (std::isalnum(static_cast<unsigned char>(line[stop])) || line[stop] == '-' ||
                                  line[stop] == '_' || line[stop] == '.'))
      ++stop;
    if (stop > 0) out.push_back(toLowerASCII(line.substr(0, stop)));
  }
  return out;
}

Json node(const UploadFiles& f) {
  auto manifest = f.read("package.json");
  // A missing, unreadable or malformed manifest just means no scripts, so the entry files below
  // can still decide.
  auto parsed = manifest ? parseJSON(*manifest) : Result<Json>(Json());
  Json scripts = parsed && parsed->is_object() ? parsed->value("scripts", Json::object()) : Json::object();
  bool startScript = scripts.is_object() && scripts.value("start", Json()).is_string();
  bool buildScript = scripts.is_object() && scripts.value("build", Json()).is_string();
  std::string language = has(f, "tsconfig.json") ? "typescript" : "javascript";
  std::string build = buildScript ? "npm run build" : "";
  // A Next.js configuration comes before the start script, since such projects usually have one
  // too and would otherwise be taken for plain Node.
  if (has(f, "next.config.js") || has(f, "next.config.mjs") || has(f, "next.config.ts"))
    return record("nextjs", language, "npm run build", startScript ? "npm start" : "npx next start", 3000);
  if (startScript) return record("node", language, build, "npm start", 3000);
  if (auto entry = firstPresent(f, {"server.js", "index.js", "app.js"}))
    return record("node", language, build, "node " + *entry, 3000);
  return Json();
}

Json python(const UploadFiles& f) {
  auto listed = requirements(f.read("requirements.txt").value_or(""));
  auto names = [&](const char* package) {
    return std::find(listed.begin(), listed.end(), package) != listed.end();
  };
  // Each framework needs both its package and a file to start, or the next one is tried. With
  // Flask and FastAPI both listed and a main.py, Flask wins.
  if (names("django") && has(f, "manage.py")) {
    for (const auto& name : f.names) {
      auto slash = name.find('/');
      // Only a wsgi.py exactly one folder down matches: "toko/wsgi.py" gives toko.wsgi, while
      // "a/b/wsgi.py" leaves "/b/wsgi.py" and is passed over.
      if (slash != std::string::npos && name.substr(slash) == "/wsgi.py")
        return record("django", "python", "",
                      "gunicorn " + name.substr(0, slash) + ".wsgi --bind 0.0.0.0:8000", 8000);
    }
  }
  if (names("flask")) {
    if (auto entry = firstPresent(f, {"app.py", "wsgi.py", "main.py"})) {
      // Drops the ".py": main.py becomes main:app.
      std::string module = entry->substr(0, entry->size() - 3);
      return record("flask", "python", "", "gunicorn " + module + ":app --bind 0.0.0.0:8000", 8000);
    }
  }
  if (names("fastapi")) {
    if (auto entry = firstPresent(f, {"main.py", "app.py"})) {
      std::string module = entry->substr(0, entry->size() - 3);
      return record("fastapi", "python", "", "uvicorn " + module + ":app --host 0.0.0.0 --port 8000", 8000);
    }
  }
  return Json();
}

}  // namespace

Json detect(const UploadFiles& f) {
  if (has(f, "package.json")) {
    // A package.json that gives no way to start is not the end: a Laravel project may carry one
    // for its assets and is still recognised below.
    if (Json found = node(f); !found.is_null()) return found;
  }
  if (has(f, "requirements.txt")) {
    if (Json found = python(f); !found.is_null()) return found;
  }
  if (has(f, "composer.json") && has(f, "artisan"))
    return record("laravel", "php", "composer install", "php artisan serve --host 0.0.0.0 --port 8000", 8000);
  // A Node program without a package.json (a lone server.js): the entry file alone says so, where
  // no index.html makes the folder a static site.
  if (!has(f, "index.html")) {
    if (Json found = node(f); !found.is_null()) return found;
  }
  if (has(f, "index.html")) {
    Json d = record("static", "html", "", "", 8080);
    d["notes"] = Json::array({"Disajikan apa adanya / Served as is"});
    return d;
  }
  return Json();
}

}  // namespace tavro::emulator
