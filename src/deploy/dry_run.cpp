/*
 * Shows what a deploy would do and stops there, as one JSON document or as text. dryRunUpload
 * collects a folder through the same collectForUpload call and pack options as an upload, or wraps
 * a single page in a Collected of one file, so that both kinds share the output code. Local checks
 * come first, then `announce`, then the output, which keeps a failed check from being preceded by
 * a listing. dryRunRemote needs no local files and reports from the app's details alone.
 */
#include "deploy/dry_run.hpp"

#include <algorithm>

#include "base/columns.hpp"
#include "base/strings.hpp"
#include "deploy/archive.hpp"
#include "deploy/ignore_offer.hpp"
#include "deploy/upload_flow.hpp"
#include "sys/files.hpp"

namespace tavro {
namespace {

const char* modeText(bool exec) {
  return exec ? "0755" : "0644";
}

// Only the English text has a plural form: 1 gives "1 file", while 0 and 2 give "0 files" and "2
// files".
std::string fileCount(const app& a, size_t n) {
  if (a.lang == Language::English) return std::to_string(n) + (n == 1 ? " file" : " files");
  return std::to_string(n) + " file";
}

// Right-aligns the sizes, which takes a first pass to find the widest. With size texts of 3 and 6
// characters the width is 6, so they get 5 and 2 spaces in front. Since no size is longer than
// `width`, the unsigned subtraction cannot wrap.
void printFiles(const app& a, const std::vector<srcFile>& files) {
  size_t width = 0;
  for (const auto& f : files) width = std::max(width, humanBytes(f.size).size());
  Writer& w = *a.env.Stdout;
  for (const auto& f : files) {
    std::string size = humanBytes(f.size);
    w << std::string(2 + width - size.size(), ' ') << size << "  " << terminalSafe(f.rel) << '\n';
  }
}

// Says so explicitly when nothing was ignored, because this list is printed on request. Each row
// holds a tab between path and rule, where alignColumns splits the columns.
void printIgnored(const app& a, const std::vector<IgnoredPath>& ignored) {
  Writer& w = *a.env.Stdout;
  if (ignored.empty()) {
    w << a.t({"Diabaikan: tidak ada", "Ignored: none"}) << '\n';
    return;
  }
  w << a.t({"Diabaikan:", "Ignored:"}) << '\n';
  std::string rows;
  for (const auto& i : ignored)
    rows += "  " + terminalSafe(i.rel) + (i.isDir ? "/" : "") + "\t" + i.source + "\n";
  w << alignColumns(rows);
}

void printUnused(const app& a, const std::vector<UnusedPattern>& unused) {
  if (unused.empty()) return;
  std::vector<std::string> named;
  // Each pattern is quoted with its line number, so that equal patterns on different lines can be
  // told apart.
  for (const auto& p : unused)
    named.push_back(a.tf<std::string, int>({"%s (baris %d)", "%s (line %d)"}, terminalSafe(p.text), p.line));
  a.say({"Baris .tavroignore yang tidak cocok dengan apa pun: %s",
         "Lines of .tavroignore that matched nothing: %s"},
        join(named, ", "));
}

void printSummary(const app& a, size_t files, int64_t bytes, const std::string& path) {
  a.say({"%s, %s dari %s (simulasi: tidak ada yang diunggah atau di-deploy)",
         "%s, %s from %s (dry run: nothing was uploaded or deployed)"},
        fileCount(a, files), humanBytes(bytes), path);
}

Json fileList(const std::vector<srcFile>& files) {
  Json list = Json::array();
  for (const auto& f : files) list.push_back({{"path", f.rel}, {"size", f.size}, {"mode", modeText(f.exec)}});
  return list;
}

// Adds up the sizes recorded at collection, before any compression, so the total is not the size
// of the archive.
int64_t totalSize(const std::vector<srcFile>& files) {
  int64_t total = 0;
  for (const auto& f : files) total += f.size;
  return total;
}

// Builds the same keys for a page and a folder; for a page the lists of left-out paths are simply
// empty. Starting from Json::array() keeps an empty list an array. Names go in as collected, while
// the text listing passes them through terminalSafe.
Json uploadDocument(const api::AppDetail& detail, bool page, const std::string& path, const Collected& c,
                    const std::vector<std::string>& secrets) {
  Json ignored = Json::array();
  for (const auto& i : c.ignored) ignored.push_back({{"path", i.rel}, {"dir", i.isDir}, {"rule", i.source}});
  Json unused = Json::array();
  for (const auto& p : c.unusedPatterns) unused.push_back({{"line", p.line}, {"pattern", p.text}});
  return Json{{"app", detail.Name},
              {"source", page ? "page" : "folder"},
              {"path", path},
              {"files", fileList(c.files)},
              {"file_count", c.files.size()},
              {"total_size", totalSize(c.files)},
              {"ignored", ignored},
              {"withheld", c.withheld},
              {"skipped_links", c.skipped},
              {"unused_patterns", unused},
              {"secret_looking", secrets}};
}

// What the listing shows for a single page: the page alone, as the upload would send it.
Collected pageCollection(const std::string& path, int64_t size) {
  Collected c;
  // The entry name is the base name alone, whatever folder the page lies in. The file id stays
  // empty because no walk took place, so this entry must not be given to checkOpenable, which
  // opens files by id.
  c.files.push_back({sys::baseName(path), path, size, false, {}});
  return c;
}

// Packing opens every file: one that cannot be opened would fail the deploy, so it fails the dry run
// with the same error.
Error checkOpenable(const Context& ctx, const std::vector<srcFile>& files) {
  for (const auto& f : files) {
    if (Error e = ctx.err()) return e;
    // Passes the id recorded by the walk, so the check concerns the file that was collected and
    // not just whatever now has that path.
    auto file = sys::openSameFile(f.abs, f.id);
    if (!file) return file.error();
  }
  return {};
}

}  // namespace

Error dryRunUpload(app& a, const Context& ctx, const api::AppDetail& detail, const std::string& path,
                   bool showIgnored, const std::function<void()>& announce) {
  auto shape = examineSource(path);
  if (!shape) return shape.error();
  // uploadPackOptions gets the address of this list, so it has to outlive the collecting and is
  // read only afterwards. For a page it stays empty.
  std::vector<std::string> secrets;
  Collected collected;
  if (shape->page) {
    collected = pageCollection(path, shape->size);
  } else {
    noteUnreadGitignore(a, path);
    auto found = collectForUpload(ctx, path, uploadPackOptions(a, ctx, &secrets));
    if (!found) return found.error();
    collected = std::move(*found);
    // Comes before the note on skipped links and before `announce`, so a file that cannot be
    // opened ends the run with neither of them shown.
    if (Error e = checkOpenable(ctx, collected.files)) return e;
    noteSkippedLinks(a, collected.skipped);
  }
  announce();
  auto handled = a.emit(uploadDocument(detail, shape->page, path, collected, secrets));
  if (!handled) return handled.error();
  // True means the document was the output, so the text listing is left out. The document holds
  // the ignored paths even without `showIgnored`, which affects the text only.
  if (*handled) return {};
  printFiles(a, collected.files);
  if (showIgnored) printIgnored(a, collected.ignored);
  for (const auto& rel : collected.withheld) {
    a.say({"Tidak pernah diunggah: %s (file konfigurasi tavro, berisi token)",
           "Never uploaded: %s (the tavro configuration file, which holds the token)"},
          terminalSafe(rel));
  }
  printUnused(a, collected.unusedPatterns);
  printSummary(a, collected.files.size(), totalSize(collected.files), path);
  return {};
}

Error dryRunRemote(app& a, const api::AppDetail& detail, const std::string& ref) {
  bool github = detail.SourceType == "github";
  // A given `ref` wins over the app's branch: an empty `ref` with branch `main` shows `main`. It
  // plays no part for an image.
  std::string chosenRef = firstNonEmpty({ref, detail.Branch});
  // Any source type other than "github" is reported as an image.
  Json doc = github
                 ? Json{{"app", detail.Name}, {"source", "github"}, {"repo", detail.Repo}, {"ref", chosenRef}}
                 : Json{{"app", detail.Name}, {"source", "image"}, {"image", detail.Image}};
  auto handled = a.emit(doc);
  if (!handled) return handled.error();
  if (*handled) return {};
  if (github) {
    a.say({"Akan deploy %s dari GitHub %s@%s (simulasi: tidak ada yang di-deploy)",
           "Would deploy %s from GitHub %s@%s (dry run: nothing was deployed)"},
          detail.Name, detail.Repo, chosenRef);
  } else {
    a.say({"Akan deploy ulang %s dari image %s (simulasi: tidak ada yang di-deploy)",
           "Would redeploy %s from the image %s (dry run: nothing was deployed)"},
          detail.Name, detail.Image);
  }
  return {};
}

}  // namespace tavro
