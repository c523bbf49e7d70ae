/*
 * Builds the application's command tree and checks the manual pages that manPages makes from it.
 * The first test walks the tree for the expected page names, has groff render each page, and looks
 * for fixed pieces of roff in the deploy page. The second walks the tree again for texts left the
 * same in both languages, then compares known lines of the English and Indonesian pages. No
 * command is run.
 */
#include "man_pages.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "base/uuid.hpp"
#include "base/version.hpp"
#include "frame/app.hpp"
#include "support/temp_dir.hpp"

namespace tavro {
namespace {

// Adds the page name of c and of what lies below it: the command path with hyphens for spaces, so
// "tavro apps create" gives "tavro-apps-create". The early return for a hidden command or "help"
// drops its subcommands too. manPages must leave out the same ones, because the two sets are
// compared for equality.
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
  // groff writes its warnings to stderr, which popen does not capture, so 2>&1 sends them into the
  // pipe. With -z the formatted page is not printed, which leaves only complaints to read.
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
  // GTEST_SKIP returns from the test, so on Windows the rest is compiled but not run.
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
      // Each language has its own folder, since both use the same page names.
      std::string file = dir.write(lang + "/" + page.name + ".1", page.text);
      EXPECT_EQ(groffWarnings(file), "") << page.name;
    }
    // Equality catches a command without a page as well as a page without a command.
    EXPECT_EQ(names, commands);
    // Fixed names guard against both sets falling short in the same way, for example if the tree
    // lost its subcommands.
    EXPECT_TRUE(names.count("tavro-deploy") && names.count("tavro-apps-create") && names.count("tavro"));
  }
  auto deploy = manPages(root, "en", "2026-12-16");
  auto it =
      std::find_if(deploy.begin(), deploy.end(), [](const ManPage& p) { return p.name == "tavro-deploy"; });
  // Must stop the test here, because the loop below dereferences the iterator.
  ASSERT_NE(it, deploy.end());
  // These are pieces of roff source: a literal hyphen is written \-, and \& is a zero-width
  // character that keeps a leading dot from being read as a request.
  for (const std::string& part : std::vector<std::string>{
           ".TH TAVRO\\-DEPLOY 1 \"2026-12-16\" \"tavro " + std::string(kVersion) + "\"",
           ".SH SYNOPSIS\n.B tavro deploy [flags]\n", "\\fB\\-\\-dry\\-run\\fR\n",
           "\\fB\\-d\\fR, \\fB\\-\\-dir\\fR \\fIfolder\\fR\n", ".SH GLOBAL OPTIONS\n",
           ".SH EXAMPLES\n.nf\ntavro deploy\n", ".SH EXIT STATUS\n0 success; 1 failure; 2 usage error; 130",
           ".B TAVROHUB_DEBUG\n", ".I \\&.tavroignore\n", ".SH SEE ALSO\n\\fBtavro\\fR(1)\n"})
    EXPECT_NE(it->text.find(part), std::string::npos) << part << "\n" << it->text;
}

// Texts a command or flag declares in the same words in both languages: a pasted Indonesian text.
void collectUntranslated(const cli::Command& c, std::vector<std::string>& out) {
  if (c.hidden || c.name() == "help") return;
  for (const cli::Text* text : {&c.shortDesc, &c.longDesc})
    if (!text->empty() && text->en == text->id) out.push_back(text->id);
  // Unlike the descriptions above, flag texts have no check for being empty: a visible flag with
  // no usage in either language is reported as an empty string.
  for (const cli::Flag* f : c.localFlags())
    if (!f->hidden() && f->usage().en == f->usage().id) out.push_back(f->usage().id);
  for (const cli::Command* sub : c.commands()) collectUntranslated(*sub, out);
}

// Each text is declared in both languages beside its command or flag, so the English pages are
// English throughout and the Indonesian ones Indonesian.
TEST(ManPages, EachPageIsInItsOwnLanguage) {
  app a(withDefaults(Env{}), std::make_shared<KeySource>(newUUIDv4()));
  cli::Command root = a.rootCmd();
  std::vector<std::string> untranslated;
  collectUntranslated(root, untranslated);
  // Comparing with an empty list makes a failure print the texts concerned.
  EXPECT_EQ(untranslated, std::vector<std::string>{});

  // A missing page gives a text that holds none of the pieces searched for, so the check fails and
  // its output names the page.
  auto page = [](const std::vector<ManPage>& pages, const std::string& name) {
    for (const auto& p : pages)
      if (p.name == name) return p.text;
    return std::string("no page " + name);
  };
  auto en = manPages(root, "en", "2026-12-16"), id = manPages(root, "id", "2026-12-16");
  // Placeholders are translated along with the prose, KEY=VALUE to KUNCI=NILAI, while command and
  // flag names stay the same.
  struct Case {
    const char *page, *english, *indonesian;
  } cases[]{
      {"tavro-env-set", ".B tavro env set KEY=VALUE... [flags]\n",
       ".B tavro env set KUNCI=NILAI... [flag]\n"},
      {"tavro-logs", ".B tavro logs [app] [flags]\n", ".B tavro logs [aplikasi] [flag]\n"},
      {"tavro-apps", ".B tavro apps \\fIcommand\\fR\n", ".B tavro apps \\fIperintah\\fR\n"},
      {"tavro-env-run", ".B tavro env run [flags] -- COMMAND [ARG...]\n", "PERINTAH [ARG...]"},
      {"tavro-db-connect", "<name> [flags] [-- PSQL-ARG...]", "<nama> [flag] [-- ARG-PSQL...]"},
      {"tavro-env-pull", "tavro\\-env\\-pull \\- Write the application's variables to a local .env file\n",
       "tavro\\-env\\-pull \\- Tulis variabel aplikasi ke file .env lokal (pull)\n"},
      {"tavro-logs", "\\fB\\-\\-since\\fR \\fIduration\\fR\nStart from this duration ago",
       "\\fB\\-\\-since\\fR \\fIdurasi\\fR\nMulai dari durasi lalu"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(page(en, c.page).find(c.english), std::string::npos) << c.english << "\n" << page(en, c.page);
    EXPECT_NE(page(id, c.page).find(c.indonesian), std::string::npos) << c.indonesian << "\n"
                                                                      << page(id, c.page);
  }
}

}  // namespace
}  // namespace tavro
