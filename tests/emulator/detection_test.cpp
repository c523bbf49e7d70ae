/*
 * Runs detect() over small in-memory folders and checks the framework and start command it
 * reports. Each table row maps file names to contents, and folder() turns that map into the
 * UploadFiles that detect() takes, so nothing is read from disk. The loop then expects either a
 * null result or an object whose two fields match the row exactly.
 */
#include "emulator/detection.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tavro::emulator {
namespace {

UploadFiles folder(const std::map<std::string, std::string>& files) {
  UploadFiles f;
  // Names go in sorted by the map, whatever order a row lists them in: the django row gives
  // manage.py, requirements.txt, shop/wsgi.py.
  for (const auto& [name, content] : files) f.names.push_back(name);
  // The map is captured by value because the returned object outlives the reference passed in. A
  // missing name gives nullopt, while a file that is there but empty, such as server.js in several
  // rows, gives an empty string.
  f.read = [files](const std::string& name) -> std::optional<std::string> {
    auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  return f;
}

// The detection follows what the folder holds, and the start command it shows names a script or
// a file that is there.
TEST(Detection, FollowsWhatTheFolderHolds) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    // start is compared only when framework is set; the static rows expect it to be an empty
    // string.
    std::string framework, start;  // framework empty: nothing recognised
  } cases[] = {
      {"node with a start script",
       {{"package.json", R"({"scripts":{"start":"node srv/main.js"}})"}, {"srv/main.js", ""}},
       "node",
       "npm start"},
      {"plain node", {{"package.json", R"({"name":"x"})"}, {"server.js", ""}}, "node", "node server.js"},
      {"node index.js", {{"package.json", "{"}, {"index.js", ""}}, "node", "node index.js"},
      // The entry file alone, as the hint names it; beside an index.html a script is the page's.
      {"server.js alone", {{"server.js", ""}}, "node", "node server.js"},
      {"a page and its script", {{"index.html", ""}, {"index.js", ""}}, "static", ""},
      {"package.json with nothing to start", {{"package.json", "{}"}, {"lib/util.js", ""}}, "", ""},
      {"next.js",
       {{"package.json", R"({"scripts":{"start":"next start"}})"}, {"next.config.mjs", ""}},
       "nextjs",
       "npm start"},
      {"flask",
       {{"requirements.txt", "Flask==3.0\ngunicorn\n"}, {"app.py", ""}},
       "flask",
       "gunicorn app:app --bind 0.0.0.0:8000"},
      {"flask in wsgi.py",
       {{"requirements.txt", "flask>=2 ; python_version > '3'\n"}, {"wsgi.py", ""}},
       "flask",
       "gunicorn wsgi:app --bind 0.0.0.0:8000"},
      {"fastapi",
       {{"requirements.txt", "fastapi[all]\nuvicorn\n"}, {"main.py", ""}},
       "fastapi",
       "uvicorn main:app --host 0.0.0.0 --port 8000"},
      {"fastapi without its file", {{"requirements.txt", "fastapi\n"}, {"worker.py", ""}}, "", ""},
      {"django",
       {{"requirements.txt", "# web\nDjango~=5.0\n"}, {"manage.py", ""}, {"shop/wsgi.py", ""}},
       "django",
       "gunicorn shop.wsgi --bind 0.0.0.0:8000"},
      {"requirements of nothing known", {{"requirements.txt", "numpy\n"}, {"main.py", ""}}, "", ""},
      {"laravel",
       {{"composer.json", "{}"}, {"artisan", ""}},
       "laravel",
       "php artisan serve --host 0.0.0.0 --port 8000"},
      {"static", {{"index.html", ""}}, "static", ""},
      {"a python folder with a page falls back to static",
       {{"requirements.txt", "requests\n"}, {"index.html", ""}},
       "static",
       ""},
      {"nothing", {{"readme.txt", ""}}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json d = detect(folder(c.files));
    // A row with no framework must give null, not an object with empty fields, and the field
    // checks below are skipped for it.
    if (c.framework.empty()) {
      EXPECT_TRUE(d.is_null()) << d.dump();
      continue;
    }
    // ASSERT leaves the whole test, so the rows after a non-object result are not run; a mismatch
    // in the EXPECT lines lets the loop go on.
    ASSERT_TRUE(d.is_object());
    EXPECT_EQ(d["framework"], c.framework);
    EXPECT_EQ(d["start_command"], c.start);
  }
}

}  // namespace
}  // namespace tavro::emulator
