#include "deploy/ignore_offer.hpp"

#include "base/format.hpp"
#include "base/strings.hpp"
#include "deploy/archive.hpp"
#include "deploy/ignore.hpp"
#include "frame/prompt.hpp"
#include "sys/files.hpp"

namespace tavro {
namespace {

struct LeftOut {
  int files = 0;
  int64_t bytes = 0;
};

// Whether the rules leave the file out, or a folder on its way: a folder left out is not entered.
bool leftOutByRules(const std::vector<ignoreRule>& rules, const std::string& rel) {
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
    const std::string folder = rel.substr(0, slash);
    const size_t up = folder.rfind('/');
    if (ignored(rules, folder, true, up == std::string::npos ? "" : folder.substr(0, up))) return true;
  }
  const size_t up = rel.rfind('/');
  return ignored(rules, rel, false, up == std::string::npos ? "" : rel.substr(0, up));
}

void noteUnread(const app& a) {
  a.note(
      {"Catatan: .gitignore tidak dibaca saat deploy; yang dibaca .tavroignore. Buat dari .gitignore: cp "
       ".gitignore .tavroignore (PowerShell: Copy-Item .gitignore .tavroignore)",
       "Note: .gitignore is not read when deploying; .tavroignore is. Make one from it: cp .gitignore "
       ".tavroignore (PowerShell: Copy-Item .gitignore .tavroignore)"});
}

}  // namespace

void noteUnreadGitignore(const app& a, const std::string& folder) {
  if (sys::lstatInfo(sys::joinPath(folder, ".gitignore")) &&
      !sys::lstatInfo(sys::joinPath(folder, ".tavroignore")))
    noteUnread(a);
}

Error offerIgnoreFromGitignore(app& a, const Context& ctx, const std::string& folder) {
  const std::string gitignore = sys::joinPath(folder, ".gitignore");
  const std::string tavroignore = sys::joinPath(folder, ".tavroignore");
  auto info = sys::lstatInfo(gitignore);
  if (!info || sys::lstatInfo(tavroignore)) return {};
  // Its text is copied into a file that is uploaded: a .gitignore that is a link (a cloned
  // repository's, pointing at a key) is never read, only named.
  if (!info->isRegular || !canPick(a)) {
    noteUnread(a);
    return {};
  }
  auto text = sys::readFile(gitignore, kMaxIgnoreFileBytes, ctx);
  ParsedIgnore parsed = text ? parseIgnore(*text) : ParsedIgnore{};
  if (!text || parsed.err) {
    if (Error e = ctx.err()) return e;
    noteUnread(a);
    return {};
  }
  // What is uploaded now, and of it what the rules of .gitignore would leave out. A folder that
  // cannot be collected is left for packing to report.
  auto collected = collectForUpload(ctx, folder, PackOptions{});
  if (!collected) return ctx.err();
  LeftOut out;
  for (const auto& f : collected->files) {
    if (!leftOutByRules(parsed.rules, f.rel)) continue;
    ++out.files;
    out.bytes += f.size;
  }
  if (out.files == 0) return {};
  *a.env.Stderr << a.tf<int, std::string>(
      {"Folder ini punya .gitignore tanpa .tavroignore. .tavroignore dari .gitignore menyisihkan %d file "
       "(%s). "
       "Tulis .tavroignore? [y/N] ",
       "This folder has a .gitignore and no .tavroignore. A .tavroignore made from it leaves out %d files "
       "(%s). Write .tavroignore? [y/N] "},
      out.files, humanBytes(out.bytes));
  a.env.Stderr->flush();
  auto answer = readLine(ctx, *a.env.Stdin);
  if (!answer) return ctx.err() ? answer.error() : Error{};
  if (!saidYes(*answer)) return {};
  // Another program may have made one while the question waited: that one stays.
  if (sys::lstatInfo(tavroignore)) {
    a.note({"%s sudah ada; tidak diubah.", "%s exists already; left as it is."}, tavroignore);
    return {};
  }
  std::string body = "# Made by tavro from .gitignore\n" + *text;
  while (!body.empty() && body.back() == '\n') body.pop_back();
  if (Error e = sys::appendLine(tavroignore, body, 0644)) {
    if (Error stop = ctx.err()) return stop;
    a.note({"%s tidak bisa ditulis: %s", "%s could not be written: %s"}, tavroignore, e.text());
    return {};
  }
  a.note({"%s ditulis dari .gitignore.", "%s written from .gitignore."}, tavroignore);
  return {};
}

}  // namespace tavro
