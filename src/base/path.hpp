// Path arithmetic, pure: no file system is asked. Both systems' rules live here, chosen by a style,
// so that the Windows rules are tested on every build; sys/files.hpp applies the native one.
#pragma once

#include <string>
#include <string_view>

namespace tavro::path {

// POSIX: "/" separates, "/" is the root. Windows: "\" and "/" both separate; a root is a drive
// ("C:\") or a share ("\\server\share\"); names compare without regard to (ASCII) case.
enum class Style { Posix, Windows };

bool isSeparator(char c, Style style);
// Where the root of an absolute path ends ("/" is 1, "C:\" 3, "\\server\share\" its length); 0 when
// the path is relative (on Windows "\x" and "C:x" too: the drive or the folder is missing).
size_t rootLength(std::string_view p, Style style);
bool isAbsolute(std::string_view p, Style style);
// Joined with the style's separator ("/", or "\"), neither doubled nor dropped.
std::string join(std::string_view a, std::string_view b, Style style);
// The folder holding the last element ("." for a bare name; a root is its own parent).
std::string parent(const std::string& p, Style style);
// The last element (a root is its own last element).
std::string base(const std::string& p, Style style);
// Whether the clean absolute `p` is `root` or lies under it, by whole elements.
bool within(const std::string& p, const std::string& root, Style style);
// `p` made absolute against `cwd` (absolute itself) and cleaned of ".", ".." and repeated
// separators. On Windows a path rooted without a drive ("\x") is taken on cwd's drive or share, and
// "C:x" in cwd when cwd is on C: (on another drive the system's own folder for that drive is asked
// for by the caller; here it stands as "C:\x").
std::string absolute(const std::string& p, const std::string& cwd, Style style);
// `p` as a program started in `cwd` reads it, not cleaned: itself when absolute, else joined to
// `cwd`; on Windows a path rooted without a drive ("\x") or with a drive and no root ("C:x") is
// taken as `absolute` takes it.
std::string resolve(const std::string& p, const std::string& cwd, Style style);

}  // namespace tavro::path
