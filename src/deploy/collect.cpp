/*
 * Walks a project folder and gathers the files an upload would hold, along with what was left out
 * and why. collectFiles loads the ignore rules, resolves the root and hands both to a Walker,
 * whose walk and visit call each other down the tree and fill one shared Collected. The first
 * error ends the walk, and what was gathered so far is dropped. After a complete walk, the
 * .tavroignore rules not marked as hit become the unused patterns, and the files are sorted.
 */
#include "deploy/collect.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "deploy/ignore.hpp"
#include "frame/errors.hpp"
#include "frame/output.hpp"
#include "sys/files.hpp"

namespace tavro {
namespace {

// The hint works because visit applies the rules before it enters a folder: an ignored folder is
// not listed, so failing to read it cannot stop the walk.
Error readError(const std::string& path, const Error& cause) {
  std::string why = cause.text();
  return withHint(errf({"tidak bisa membaca %s: %s", "cannot read %s: %s"}, path, why),
                  {"Tambahkan ke .tavroignore bila tidak perlu diunggah.",
                   "Add it to .tavroignore if it need not be uploaded."});
}

// Built with an aggregate initializer, so the order of the first five fields matters. `rules` is a
// reference and must outlive the walker; `hits` takes its size from it, one flag per rule.
struct Walker {
  const Context& ctx;
  const std::vector<ignoreRule>& rules;
  std::string root;
  int maxFiles;
  int64_t maxRawBytes;
  std::vector<sys::FileId> neverPack;
  std::vector<bool> hits = std::vector<bool>(rules.size());  // which rules matched something
  Collected out;
  int64_t total = 0;

  // Visits the entries of one folder (platform path `dir`, rule path `relDir`), depth first.
  Error walk(const std::string& dir, const std::string& relDir) {
    auto names = sys::listDir(dir);
    if (!names) return readError(dir, names.error());
    for (const auto& name : *names) {
      if (Error e = ctx.err()) return e;
      if (Error e = visit(sys::joinPath(dir, name), relDir.empty() ? name : relDir + "/" + name, dir))
        return e;
    }
    return {};
  }

  Error visit(const std::string& path, const std::string& rel, const std::string& folder) {
    // Opening such a name would reach another file or a device (CON): it is not looked at.
    if (sys::isUnusableName(sys::baseName(path))) {
      // The entry's type is unknown here, so the rules are tried for a file and for a folder, and
      // either match leaves it out.
      if (ignored(rules, rel, false, folder) || ignored(rules, rel, true, folder)) return {};
      return withHint(errf({"nama file yang tidak diizinkan sistem ini tidak didukung: %s",
                            "file names this system does not allow are not supported: %s"},
                           rel),
                      {"Ganti nama file itu atau tambahkan ke .tavroignore.",
                       "Rename the file or add it to .tavroignore."});
    }
    auto info = sys::lstatInfo(path);
    if (!info) return info.error();
    std::string content = path;
    // A link to a file inside the root is packed as that file: `rel` stays the link's own path,
    // while size, exec bit and id come from the target. Links to folders are not entered, so a
    // link to a parent folder cannot make the walk loop.
    if (info->isSymlink) {
      Inside in = resolveInside(root, path);
      if (!in.inside) {
        if (!ignored(rules, rel, false, folder)) out.skipped.push_back(rel);
        return {};
      }
      auto target = sys::statInfo(in.target);
      if (!target) return target.error();
      if (target->isDir) {
        if (!ignored(rules, rel, true, folder)) out.skipped.push_back(rel);
        return {};
      }
      info = target;
      content = in.target;
    }
    // An ignored folder is recorded once and not entered, so with `build/` followed by
    // `!build/keep.txt` the second line never gets to see keep.txt.
    if (const ignoreRule* rule = decidingRule(rules, rel, info->isDir, folder, &hits);
        rule && !rule->negate) {
      out.ignored.push_back({rel, info->isDir, rule->source()});
      return {};
    }
    if (info->isDir) return walk(path, rel);
    if (!info->isRegular) return {};
    // Compared as files, not names: it may be reached through a link or under another name.
    if (std::find(neverPack.begin(), neverPack.end(), info->id) != neverPack.end()) {
      // This check does not depend on the rules, so a `!` line cannot bring such a file back; one
      // that the rules ignore is listed in `ignored` instead.
      out.withheld.push_back(rel);
      return {};
    }
    if (rel.find('\\') != std::string::npos) {
      return withHint(
          errf({"nama file berisi \\ tidak didukung: %s", "file names containing \\ are not supported: %s"},
               rel),
          {"Ganti nama file itu atau tambahkan ke .tavroignore.",
           "Rename the file or add it to .tavroignore."});
    }
    out.files.push_back({rel, content, info->size, info->exec, info->id});
    total += info->size;
    // The new file is already counted: a limit of 3 accepts three files and fails at the fourth.
    // The byte limit below likewise accepts a total equal to it.
    if (static_cast<int64_t>(out.files.size()) > maxFiles) {
      return withLimitHint(errf({"folder berisi lebih dari %d file (batas upload)",
                                 "the folder has more than %d files (the upload limit)"},
                                maxFiles));
    }
    if (total > maxRawBytes) {
      return withLimitHint(errf(
          {"isi folder lebih dari %s (batas upload)", "the folder holds more than %s (the upload limit)"},
          humanBytes(maxRawBytes)));
    }
    return {};
  }
};

}  // namespace

Error withLimitHint(const Error& e) {
  return withHint(
      e, {"Tambahkan folder yang tidak perlu diunggah (mis. dist, build, data) ke file .tavroignore.",
          "Add folders that need not be uploaded (e.g. dist, build, data) to a .tavroignore file."});
}

Inside resolveInside(const std::string& root, const std::string& linkPath) {
  auto target = sys::realPath(linkPath);
  // A link that cannot be resolved counts as outside, so visit skips it instead of failing.
  if (!target) return {};
  const std::string& t = *target;
  return {t, sys::isWithin(t, root)};
}

Result<Collected> collectFiles(const Context& ctx, const std::string& folder, int maxFiles,
                               int64_t maxRawBytes, const std::vector<std::string>& neverPack) {
  auto rules = rulesFor(folder, ctx);
  if (!rules) return fail(rules.error());
  auto root = sys::realPath(folder);
  if (!root) return fail(root.error());
  if (Error e = ctx.err()) return fail(e);
  Walker w{ctx, *rules, *root, maxFiles, maxRawBytes};
  // Must be filled before the walk, which compares these ids with those of the files it meets.
  for (const auto& path : neverPack)
    if (auto info = sys::statInfo(path); info && info->isRegular) w.neverPack.push_back(info->id);
  if (Error e = w.walk(*root, "")) return fail(e);
  // Default rules have no line number and are not reported as unused.
  for (size_t i = 0; i < rules->size(); ++i)
    if ((*rules)[i].line > 0 && !w.hits[i])
      w.out.unusedPatterns.push_back({(*rules)[i].line, (*rules)[i].text});
  // Makes the result independent of the order in which folders were listed. Bytewise, `a.txt`
  // comes before `a/b`, since `.` is 0x2E and `/` is 0x2F.
  std::sort(w.out.files.begin(), w.out.files.end(),
            [](const srcFile& a, const srcFile& b) { return a.rel < b.rel; });
  return std::move(w.out);
}

}  // namespace tavro
