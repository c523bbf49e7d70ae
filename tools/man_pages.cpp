/*
 * Walks a command tree depth first and builds one roff page for each command it visits. manPages
 * picks a label table for the language, collect recurses through the tree, and page joins the
 * sections of a single command into one string. Roff sees a request such as .SH only at the start
 * of a line, so the text before each one has to end in a newline. Free text goes through escaped,
 * while command and flag names go through option. Only the two constant label tables outlive a
 * call.
 */
#include "man_pages.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "base/version.hpp"
#include "cli/usage.hpp"
#include "commands/environment_variables.hpp"

namespace tavro {
namespace {

struct Labels {
  // labelsFor fills these by position and they share one type, so two swapped entries would still
  // compile and show up only as wrong headings.
  const char *name, *synopsis, *description, *commands, *options, *global, *examples, *exit, *environment,
      *files, *seeAlso, *exitText, *childExitText;
  std::vector<std::pair<const char*, const char*>> paths;
  cli::Language language;
  const char* commandWord;  // the placeholder of a subcommand in the synopsis
  // The synopsis's words in the page's language, where the use lines hold English ones.
  std::vector<std::pair<const char*, const char*>> synopsisWords;
};

// Each pair is applied by splitting at the first word and joining with the second, which replaces
// every occurrence: "<app> [flags]" becomes "<aplikasi> [flag]" with the Indonesian pairs. A later
// pair works on the result of the earlier ones.
std::string synopsisLine(const cli::Command& c, const Labels& l) {
  std::string line = cli::useLine(c, l.language);
  for (const auto& [from, to] : l.synopsisWords) line = join(split(line, from), to);
  return line;
}

// The tables are built once and returned by reference. Any value other than "id" gets the English
// one.
const Labels& labelsFor(const std::string& lang) {
  static const Labels en{
      "NAME",
      "SYNOPSIS",
      "DESCRIPTION",
      "COMMANDS",
      "OPTIONS",
      "GLOBAL OPTIONS",
      "EXAMPLES",
      "EXIT STATUS",
      "ENVIRONMENT",
      "FILES",
      "SEE ALSO",
      "0 success; 1 failure; 2 usage error; 130 interrupted (Ctrl-C).",
      "The exit status of the program it runs; 1 when tavro itself fails, 2 for a usage error.",
      {{"$XDG_CONFIG_HOME/tavrohub/config.json", "The configuration file (token, organization), mode 0600."},
       {".tavro/app.json", "The app a project folder is linked to (tavro link)."},
       {".tavroignore", "Patterns of files a deploy leaves out."},
       {"$XDG_CACHE_HOME/tavro/", "Names kept a minute for shell completion."}},
      cli::Language::English,
      "command",
      {}};
  static const Labels id{
      "NAMA",
      "RINGKASAN",
      "DESKRIPSI",
      "PERINTAH",
      "OPSI",
      "OPSI GLOBAL",
      "CONTOH",
      "STATUS KELUAR",
      "LINGKUNGAN",
      "BERKAS",
      "LIHAT JUGA",
      "0 berhasil; 1 gagal; 2 salah pakai; 130 dihentikan (Ctrl-C).",
      "Kode keluar program yang dijalankan; 1 bila tavro sendiri gagal, 2 bila salah pakai.",
      {{"$XDG_CONFIG_HOME/tavrohub/config.json", "File konfigurasi (token, organisasi), mode 0600."},
       {".tavro/app.json", "Aplikasi yang terhubung ke folder proyek (tavro link)."},
       {".tavroignore", "Pola file yang tidak ikut di-deploy."},
       {"$XDG_CACHE_HOME/tavro/", "Nama yang disimpan semenit untuk pelengkapan shell."}},
      cli::Language::Indonesian,
      "perintah",
      {{"[flags]", "[flag]"}, {"<app>", "<aplikasi>"}, {"[app]", "[aplikasi]"}}};
  return lang == "id" ? id : en;
}

// Text as roff reads it literally: backslashes escaped, a leading "." or "'" made harmless.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\\' ? std::string("\\e") : std::string(1, c);
  // Added after the loop, so that the backslash of "\&" is not escaped in turn. Only the first
  // character of the whole text is checked, so text of several lines has to be split before it
  // comes here.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// Roff may print a bare "-" as a typographic hyphen, which breaks searching and copying;
// "--dry-run" becomes "\-\-dry\-run". Backslashes are passed through unchanged.
std::string option(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// "tavro env run" gives "tavro-env-run". The same result names the page and every reference to it,
// so the two stay in step.
std::string pageName(const cli::Command& c) {
  std::string name = c.commandPath();
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// Paragraphs as filled text; a paragraph with indented lines keeps its lines as they are.
std::string paragraphs(const std::string& text) {
  std::string out;
  for (const auto& para : split(trimRightSpace(text), "\n\n")) {
    auto lines = split(para, "\n");
    // One line indented by two spaces is enough to switch off filling for its whole paragraph;
    // otherwise roff would run the lines together.
    bool keep =
        std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("  "); });
    out += ".PP\n";
    if (keep) out += ".nf\n";
    for (const auto& l : lines) out += escaped(l) + "\n";
    if (keep) out += ".fi\n";
  }
  return out;
}

// Takes the vector by value, so sorting leaves the caller's order alone. The result is empty when
// there are no flags or all are hidden, and page relies on that to drop the heading.
std::string flagList(std::vector<cli::Flag*> flags, const Labels& l) {
  std::sort(flags.begin(), flags.end(), [](cli::Flag* a, cli::Flag* b) { return a->name() < b->name(); });
  std::string out;
  for (cli::Flag* f : flags) {
    if (f->hidden()) continue;
    auto [valueName, usage] = cli::unquoteUsage(*f, f->usage().in(l.language));
    out += ".TP\n";
    // A flag "org" with shorthand "o" and value name "name" gives "\fB\-o\fR, \fB\-\-org\fR
    // \fIname\fR"; a boolean flag ends after its own name.
    if (f->shorthand()) out += "\\fB" + option(std::string("-") + f->shorthand()) + "\\fR, ";
    out += "\\fB" + option("--" + f->name()) + "\\fR";
    if (!f->isBool()) out += " \\fI" + escaped(valueName) + "\\fR";
    out += "\n" + escaped(usage) + "\n";
  }
  return out;
}

// Both page and collect filter with this, so a subcommand named in a page also gets a page of its
// own.
bool listed(const cli::Command& c) {
  return !c.hidden && c.name() != "help";
}

std::string page(const cli::Command& c, const Labels& l, const std::string& date) {
  std::string name = pageName(c);
  std::string upper = name;
  // The cast matters because std::toupper is undefined for negative char values.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string out = ".TH " + option(upper) + " 1 \"" + date + "\" \"tavro " + kVersion + "\" \"tavro\"\n";
  // Tools such as whatis and apropos read this line and expect the "name \- description" form.
  out += ".SH " + std::string(l.name) + "\n" + option(name) + " \\- " + escaped(c.shortDesc.in(l.language)) +
         "\n";
  out += ".SH " + std::string(l.synopsis) + "\n";
  if (c.runnable()) out += ".B " + escaped(synopsisLine(c, l)) + "\n";
  std::vector<const cli::Command*> subs;
  for (const cli::Command* sub : c.commands())
    if (listed(*sub)) subs.push_back(sub);
  // The break is needed only when a use line stands above it; a command that merely groups others
  // starts with this line.
  if (!subs.empty())
    out += (c.runnable() ? ".br\n" : "") + std::string(".B ") + escaped(c.commandPath()) + " \\fI" +
           l.commandWord + "\\fR\n";
  out += ".SH " + std::string(l.description) + "\n" +
         paragraphs((c.longDesc.empty() ? c.shortDesc : c.longDesc).in(l.language));
  if (!subs.empty()) {
    out += ".SH " + std::string(l.commands) + "\n";
    for (const cli::Command* sub : subs)
      out +=
          ".TP\n\\fB" + option(pageName(*sub)) + "\\fR(1)\n" + escaped(sub->shortDesc.in(l.language)) + "\n";
  }
  // Rendered before their headings are written, so that an empty list leaves no bare section.
  std::string own = flagList(c.localFlags(), l), inherited = flagList(c.inheritedFlags(), l);
  if (!own.empty()) out += ".SH " + std::string(l.options) + "\n" + own;
  if (!inherited.empty()) out += ".SH " + std::string(l.global) + "\n" + inherited;
  if (!c.example.empty()) {
    out += ".SH " + std::string(l.examples) + "\n.nf\n";
    // The lines are unfilled, so indentation in the example's source text would otherwise show on
    // the page.
    for (const auto& line : split(c.example, "\n")) out += escaped(trimSpace(line)) + "\n";
    out += ".fi\n";
  }
  // Matched by full command path: renaming either command without changing this gives its page the
  // general exit text.
  bool runsAProgram = c.commandPath() == "tavro env run" || c.commandPath() == "tavro db connect";
  out += ".SH " + std::string(l.exit) + "\n" + (runsAProgram ? l.childExitText : l.exitText) + "\n";
  out += ".SH " + std::string(l.environment) + "\n";
  for (const auto& v : environmentVariables())
    out += ".TP\n.B " + escaped(v.names) + "\n" + escaped(v.meaning.in(l.language)) + "\n";
  out += ".SH " + std::string(l.files) + "\n";
  for (const auto& [path, text] : l.paths) out += ".TP\n.I " + escaped(path) + "\n" + escaped(text) + "\n";
  // The parent comes first, then the listed subcommands; siblings are not included.
  std::vector<std::string> related;
  if (c.parent()) related.push_back("\\fB" + option(pageName(*c.parent())) + "\\fR(1)");
  for (const cli::Command* sub : subs) related.push_back("\\fB" + option(pageName(*sub)) + "\\fR(1)");
  if (!related.empty()) out += ".SH " + std::string(l.seeAlso) + "\n" + join(related, ", ") + "\n";
  return out;
}

// Adds a command's page before those of its subcommands. Nothing below an unlisted command is
// reached, even if it would be listed itself.
void collect(const cli::Command& c, const Labels& l, const std::string& date, std::vector<ManPage>& out) {
  out.push_back({pageName(c), page(c, l, date)});
  for (const cli::Command* sub : c.commands())
    if (listed(*sub)) collect(*sub, l, date, out);
}

}  // namespace

// The root is not put through listed, so the result holds at least its page.
std::vector<ManPage> manPages(const cli::Command& root, const std::string& lang, const std::string& date) {
  std::vector<ManPage> pages;
  collect(root, labelsFor(lang), date, pages);
  return pages;
}

}  // namespace tavro
