/*
 * Works on path text alone: `rootLength` decides how much of a path is root, and `isAbsolute`,
 * `parent`, `base` and `absolute` build on that length. `absolute` first completes a relative path
 * from `cwd`, then splits what follows the root into elements and rebuilds it. `resolve` hands the
 * two half-rooted Windows forms to `absolute` and otherwise joins without cleaning. `within`
 * compares text only, so both its paths must be cleaned beforehand.
 */
#include "base/path.hpp"

#include <algorithm>
#include <vector>

#include "base/strings.hpp"

namespace tavro::path {
namespace {

char separator(Style style) {
  return style == Style::Windows ? '\\' : '/';
}

std::string_view separators(Style style) {
  return style == Style::Windows ? "/\\" : "/";
}

// "C:" at the start.
bool hasDrive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// Folds slashes as well as case, so "C:/Work" and "c:\work" compare equal; bytes outside ASCII
// stay as they are.
std::string lowerWindows(std::string s) {
  for (auto& c : s) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The root written with the style's separator and ending in one.
std::string cleanRoot(std::string_view root, Style style) {
  std::string head(root);
  for (auto& c : head)
    if (isSeparator(c, style)) c = separator(style);
  // A share root may arrive without its last separator; without this one the first element would
  // fuse with the share's name.
  if (head.empty() || head.back() != separator(style)) head += separator(style);
  return head;
}

}  // namespace

bool isSeparator(char c, Style style) {
  return c == '/' || (style == Style::Windows && c == '\\');
}

size_t rootLength(std::string_view p, Style style) {
  if (style == Style::Posix) return p.starts_with('/') ? 1 : 0;
  if (p.size() >= 3 && hasDrive(p) && isSeparator(p[2], style)) return 3;
  if (p.size() >= 2 && isSeparator(p[0], style) && isSeparator(p[1], style)) {
    // For "\\srv\share\x" the server ends at 5 and the share at 11, giving 12; a share with
    // nothing after it is root as a whole.
    size_t server = p.find_first_of("/\\", 2);
    if (server == std::string_view::npos) return p.size();
    size_t share = p.find_first_of("/\\", server + 1);
    return share == std::string_view::npos ? p.size() : share + 1;
  }
  return 0;
}

bool isAbsolute(std::string_view p, Style style) {
  return rootLength(p, style) > 0;
}

std::string join(std::string_view a, std::string_view b, Style style) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  // `b` loses its leading separators below, so "/a" and "//b" give "/a/b"; a rooted `b` does not
  // replace `a`.
  if (!isSeparator(out.back(), style)) out += separator(style);
  while (!b.empty() && isSeparator(b.front(), style)) b.remove_prefix(1);
  out += b;
  return out;
}

std::string parent(const std::string& p, Style style) {
  size_t root = rootLength(p, style);
  std::string s = p;
  while (s.size() > std::max<size_t>(root, 1) && isSeparator(s.back(), style)) s.pop_back();
  auto sep = s.find_last_of(separators(style));
  if (sep == std::string::npos) return ".";
  // The last separator belongs to the root here: "/a" gives "/" and "C:\x" gives "C:\", not a bare
  // "C:".
  if (sep + 1 <= root) return s.substr(0, root);
  return s.substr(0, sep);
}

std::string base(const std::string& p, Style style) {
  size_t root = rootLength(p, style);
  std::string s = p;
  while (s.size() > std::max<size_t>(root, 1) && isSeparator(s.back(), style)) s.pop_back();
  if (root > 0 && s.size() <= root) return s;  // a root is its own last element
  auto sep = s.find_last_of(separators(style));
  return sep == std::string::npos ? s : s.substr(sep + 1);
}

bool within(const std::string& p, const std::string& root, Style style) {
  if (style == Style::Posix) {
    if (p == root) return true;
    // The added separator keeps "/ab" from counting as under "/a"; "/" has its own already, and
    // "//" would match nothing clean.
    return p.starts_with(root == "/" ? root : root + "/");
  }
  // Names are compared as the file system compares them: without regard to (ASCII) case.
  std::string a = lowerWindows(p), r = lowerWindows(root);
  if (a == r) return true;
  if (!r.ends_with('\\')) r += '\\';
  return a.starts_with(r);
}

std::string resolve(const std::string& p, const std::string& cwd, Style style) {
  if (isAbsolute(p, style)) return p;
  if (style == Style::Windows && ((!p.empty() && isSeparator(p[0], style)) || hasDrive(p)))
    return absolute(p, cwd, style);
  return join(cwd, p, style);
}

std::string absolute(const std::string& p, const std::string& cwd, Style style) {
  std::string full = p;
  if (!isAbsolute(p, style)) {
    if (style == Style::Windows && !p.empty() && isSeparator(p[0], style)) {
      // "\x" with `cwd` "C:\work" becomes "C:\x".
      full = cwd.substr(0, rootLength(cwd, style)) + p.substr(1);  // rooted on cwd's drive or share
    } else if (style == Style::Windows && hasDrive(p)) {
      // Setting bit 0x20 lowers an ASCII letter, and `hasDrive` has made sure both are letters.
      bool sameDrive = hasDrive(cwd) && (cwd[0] | 0x20) == (p[0] | 0x20);
      full = sameDrive ? join(cwd, p.substr(2), style) : p.substr(0, 2) + "\\" + p.substr(2);
    } else {
      full = join(cwd, p, style);
    }
  }
  size_t root = rootLength(full, style);
  std::vector<std::string> kept;
  std::string part;
  // Ends one element. Empty ones and "." vanish, which also collapses repeated separators; ".."
  // drops the element before it, or nothing at the root, so "/../a" gives "/a".
  auto flush = [&] {
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!part.empty() && part != ".") {
      kept.push_back(part);
    }
    part.clear();
  };
  // Starting after the root keeps ".." from removing a drive or share name.
  for (size_t i = root; i < full.size(); ++i) {
    if (isSeparator(full[i], style))
      flush();
    else
      part += full[i];
  }
  // The last element has no separator behind it to trigger this.
  flush();
  // The qualified name is needed: plain `join` would find the two-path function of this namespace.
  return cleanRoot(std::string_view(full).substr(0, root), style) +
         ::tavro::join(kept, std::string(1, separator(style)));
}

}  // namespace tavro::path
