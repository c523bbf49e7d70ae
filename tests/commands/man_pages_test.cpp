#include "commands/man_pages.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "base/uuid.hpp"
#include "frame/app.hpp"
#include "support/temp_dir.hpp"

namespace tavro {
namespace {

void collectPaths(const cli::Command& c, std::set<std::string>& out) {
  if (c.hidden || c.name() == "help") return;
  std::string name = c.commandPath();
  std::replace(name.begin(), name.end(), ' ', '-');
  out.insert(name);
  for (const cli::Command* sub : c.commands()) collectPaths(*sub, out);
}

// What groff says of a page, warnings all on; nothing when it renders cleanly.
std::string groffWarnings(const std::string& file) {
  std::string out;
  FILE* p = popen(("groff -ww -k -mandoc -Tutf8 -z " + file + " 2>&1").c_str(), "r");
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// A page for the root and for every command a user can run or group, in both languages, each of
// which renders without a warning.
TEST(ManPages, EveryCommandHasAPageThatRendersCleanly) {
#ifdef _WIN32
  GTEST_SKIP() << "groff renders the pages on the build machine";
#endif
  app a(withDefaults(Env{}), std::make_shared<KeySource>(newUUIDv4()));
  cli::Command root = a.rootCmd();
  std::set<std::string> commands;
  collectPaths(root, commands);
  testing::TempDir dir;
  for (const std::string lang : {"en", "id"}) {
    SCOPED_TRACE(lang);
    auto pages = manPages(root, lang, "2026-12-16");
    std::set<std::string> names;
    for (const auto& page : pages) {
      names.insert(page.name);
      std::string file = dir.write(lang + "/" + page.name + ".1", page.text);
      EXPECT_EQ(groffWarnings(file), "") << page.name;
    }
    EXPECT_EQ(names, commands);
    EXPECT_TRUE(names.count("tavro-deploy") && names.count("tavro-apps-create") && names.count("tavro"));
  }
  auto deploy = manPages(root, "en", "2026-12-16");
  auto it =
      std::find_if(deploy.begin(), deploy.end(), [](const ManPage& p) { return p.name == "tavro-deploy"; });
  ASSERT_NE(it, deploy.end());
  for (const char* part :
       {".TH TAVRO\\-DEPLOY 1 \"2026-12-16\" \"tavro v0.1.15\"", ".SH SYNOPSIS\n.B tavro deploy [flags]\n",
        "\\fB\\-\\-dry\\-run\\fR\n", "\\fB\\-d\\fR, \\fB\\-\\-dir\\fR \\fIfolder\\fR\n",
        ".SH GLOBAL OPTIONS\n", ".SH EXAMPLES\n.nf\ntavro deploy\n",
        ".SH EXIT STATUS\n0 success; 1 failure; 2 usage error; 130", ".B TAVROHUB_DEBUG\n",
        ".I \\&.tavroignore\n", ".SH SEE ALSO\n\\fBtavro\\fR(1)\n"})
    EXPECT_NE(it->text.find(part), std::string::npos) << part << "\n" << it->text;
}

}  // namespace
}  // namespace tavro
