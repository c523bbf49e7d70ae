#include "commands/gitignore_offer.hpp"

#include "base/glob.hpp"
#include "base/strings.hpp"
#include "commands/pick.hpp"
#include "frame/prompt.hpp"
#include "sys/files.hpp"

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

bool agreed(const std::string& answer) {
  std::string a = toLowerASCII(trimSpace(answer));
  return a == "y" || a == "ya" || a == "yes";
}

Error addToGitignore(app& a, const Context& ctx, const std::string& folder, const std::string& entry) {
  std::string path = sys::joinPath(folder, ".gitignore");
  std::string text;
  if (auto info = sys::lstatInfo(path)) {
    // Written only as a regular file of its own: never through a link or into a device.
    if (!info->isRegular) {
      a.note({"%s bukan file biasa; tidak diubah.", "%s is not a regular file; left as it is."}, path);
      return {};
    }
    auto old = sys::readFile(path, kGitignoreLimit, ctx);
    if (!old) return old.error();
    text = *old;
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  text += entry + "\n";
  if (Error e = sys::writeFileAtomic(path, text, 0644, ".gitignore.", ".tmp")) return e;
  a.note({"%s ditambahkan ke %s.", "%s added to %s."}, entry, path);
  return {};
}

}  // namespace

Error offerGitignore(app& a, const Context& ctx, const std::string& folder, const std::string& entry) {
  if (!canPick(a)) return {};
  auto top = workTreeTop(folder);
  if (!top || covered(ctx, folder, *top, entry)) return {};
  *a.env.Stderr << a.tf<std::string>({"Tambahkan %s ke .gitignore? [y/N] ", "Add %s to .gitignore? [y/N] "},
                                     entry);
  a.env.Stderr->flush();
  auto answer = readLine(ctx, *a.env.Stdin);
  if (!answer) return ctx.err() ? answer.error() : Error{};
  if (!agreed(*answer)) return {};
  if (Error e = addToGitignore(a, ctx, folder, entry)) {
    if (ctx.err()) return e;
    a.note({"%s tidak bisa ditambahkan ke .gitignore: %s", "%s could not be added to .gitignore: %s"}, entry,
           e.text());
  }
  return {};
}

}  // namespace tavro
