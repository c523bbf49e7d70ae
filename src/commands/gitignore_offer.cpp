#include "commands/gitignore_offer.hpp"

#include "base/glob.hpp"
#include "base/strings.hpp"
#include "frame/prompt.hpp"
#include "sys/files.hpp"
#include "sys/process.hpp"

namespace tavro {
namespace {

constexpr int64_t kGitignoreLimit = 1 << 20;

bool exists(const std::string& path) {
  return static_cast<bool>(sys::lstatInfo(path));
}

// The top of the git work tree holding `folder`, or nothing.
std::optional<std::string> workTreeTop(const std::string& folder) {
  for (std::string dir = folder;;) {
    if (exists(sys::joinPath(dir, ".git"))) return dir;
    std::string up = sys::parentDir(dir);
    if (up == dir || up.empty()) return std::nullopt;
    dir = up;
  }
}

// Whether a line of a .gitignore ignores `name` (a file or folder directly in that .gitignore's folder).
bool ignores(std::string line, const std::string& name) {
  line = trimSpace(line);
  if (line.empty() || line[0] == '#' || line[0] == '!') return false;
  if (line[0] == '/') line.erase(0, 1);
  if (!line.empty() && line.back() == '/') line.pop_back();
  std::string bare = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
  auto matched = globMatch(line, bare);
  return matched && *matched;
}

bool covered(const Context& ctx, const std::string& folder, const std::string& top,
             const std::string& entry) {
  std::string relative = entry;
  for (std::string dir = folder;;) {
    auto text = sys::readFile(sys::joinPath(dir, ".gitignore"), kGitignoreLimit, ctx);
    if (text) {
      for (const auto& line : split(*text, "\n"))
        if (ignores(line, relative) || ignores(line, entry)) return true;
    }
    if (dir == top) return false;
    relative = sys::baseName(dir) + "/" + relative;
    dir = sys::parentDir(dir);
  }
}

// What git itself says of `entry` in `folder`: whether it would leave it out of a commit (every
// rule, negations, folders-only, the user's global excludes). Nothing when git cannot say: not
// installed, or no repository it recognises. It reads no index, so no monitor hook of the
// repository's configuration runs.
std::optional<bool> gitIgnores(app& a, const Context& ctx, const std::string& folder,
                               const std::string& entry) {
  auto git = sys::findProgram("git", a.env.Getenv("PATH"), a.env.Getenv("PATHEXT"));
  if (!git) return std::nullopt;
  sys::ChildSpec spec;
  spec.program = *git;
  spec.args = {"-c", "core.fsmonitor=false", "check-ignore", "-q", "--no-index", "--", entry};
  spec.dir = folder;
  spec.silent = true;
  // What git needs to find the user's own excludes, and nothing that could prompt.
  for (const char* name : {"PATH", "HOME", "XDG_CONFIG_HOME", "USERPROFILE", "HOMEDRIVE", "HOMEPATH",
                           "APPDATA", "LOCALAPPDATA", "SYSTEMROOT", "TMPDIR", "TEMP", "TMP"}) {
    if (std::string value = a.env.Getenv(name); !value.empty())
      spec.environment.push_back(name + ("=" + value));
  }
  spec.environment.push_back("GIT_TERMINAL_PROMPT=0");
  auto code = sys::runChild(ctx, spec);
  if (!code || (*code != 0 && *code != 1)) return std::nullopt;
  return *code == 0;
}

// Appended in place, in one write: the file keeps its mode, owner and links, and a line another
// program adds at the same time stays.
Error addToGitignore(app& a, const std::string& folder, const std::string& entry) {
  std::string path = sys::joinPath(folder, ".gitignore");
  if (auto info = sys::lstatInfo(path); info && !info->isRegular) {
    // Written only as a regular file of its own: never through a link or into a device.
    a.note({"%s bukan file biasa; tidak diubah.", "%s is not a regular file; left as it is."}, path);
    return {};
  }
  if (Error e = sys::appendLine(path, entry, 0644)) return e;
  a.note({"%s ditambahkan ke %s.", "%s added to %s."}, entry, path);
  return {};
}

}  // namespace

Error offerGitignore(app& a, const Context& ctx, const std::string& folder, const std::string& entry) {
  if (!canPick(a)) return {};
  auto top = workTreeTop(folder);
  if (!top) return {};
  auto ignoredByGit = gitIgnores(a, ctx, folder, entry);
  if (ctx.err()) return ctx.err();
  if (ignoredByGit ? *ignoredByGit : covered(ctx, folder, *top, entry)) return {};
  *a.env.Stderr << a.tf<std::string>({"Tambahkan %s ke .gitignore? [y/N] ", "Add %s to .gitignore? [y/N] "},
                                     entry);
  a.env.Stderr->flush();
  auto answer = readLine(ctx, *a.env.Stdin);
  if (!answer) return ctx.err() ? answer.error() : Error{};
  if (!saidYes(*answer)) return {};
  if (Error e = addToGitignore(a, folder, entry)) {
    if (ctx.err()) return e;
    a.note({"%s tidak bisa ditambahkan ke .gitignore: %s", "%s could not be added to .gitignore: %s"}, entry,
           e.text());
  }
  return {};
}

}  // namespace tavro
