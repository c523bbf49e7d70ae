// Files and folders: the only file-system calls of the program live behind this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/path.hpp"

namespace tavro::sys {

// The rules of this system's paths (base/path.hpp holds both).
#ifdef _WIN32
inline constexpr path::Style kPathStyle = path::Style::Windows;
#else
inline constexpr path::Style kPathStyle = path::Style::Posix;
#endif

// A failed file-system call, written as "<op> <path>: <reason>".
class FileError : public ErrorPayload {
 public:
  enum class Kind { NotExist, Permission, NotRegular, TooLarge, Changed, Other };
  FileError(std::string op, std::string path, int code);
  // A failure the system does not name: `reason` is its text.
  FileError(std::string op, std::string path, Kind kind, std::string reason);
  std::string text() const override;
  Kind kind() const { return kind_; }
  int code() const { return code_; }

 private:
  std::string op_, path_, reason_;
  int code_ = 0;
  Kind kind_;
};

bool isNotExist(const Error& e);
bool isTooLarge(const Error& e);
// "read P: the file changed while it was packed".
Error fileChangedError(const std::string& path);
// "read P: not a regular file".
Error notRegularFileError(const std::string& path);
// "read P: larger than 1 MB, the limit for this file".
Error fileTooLargeError(const std::string& path, int64_t maxBytes);

// Which file an entry is (device and inode, or volume and file index): the same for every path
// that leads to it.
struct FileId {
  uint64_t device = 0;
  uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

struct FileInfo {
  FileId id;
  bool isDir = false;
  bool isRegular = false;
  bool isSymlink = false;
  bool exec = false;  // any execute bit set
  int64_t size = 0;
};
// The entry itself (a link is not followed) or what it points to.
Result<FileInfo> lstatInfo(const std::string& path);
Result<FileInfo> statInfo(const std::string& path);
// The names in a folder ("." and ".." left out), in byte order.
Result<std::vector<std::string>> listDir(const std::string& path);
// Whether the system cannot open an entry by this name (a folder listing can still hold one, made
// by another system or through a raw path): on Windows the reserved device names (CON, NUL, COM1,
// …, with any extension), names ending in a dot or a space, and the characters <>:"|?* and
// controls. Nothing on POSIX systems.
bool isUnusableName(std::string_view name);
// The path with every symbolic link resolved, absolute and clean.
Result<std::string> realPath(const std::string& path);
// Where a symbolic link points, as the link holds it (on Windows: the path it resolves to).
Result<std::string> readLink(const std::string& path);
// A new file "<dir>/<prefix><random><suffix>", opened for writing.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Error write(const char* data, size_t n) = 0;
  virtual Error close() = 0;
  virtual const std::string& path() const = 0;
};
Result<std::unique_ptr<WritableFile>> createTemp(const std::string& dir, const std::string& prefix,
                                                 const std::string& suffix);
// Removes a file (and forgets it for removal on a forced exit, see sys/cleanup.hpp).
Error removeFile(const std::string& path);

// A file open for reading, read from its start again with rewind().
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual Result<size_t> read(char* buf, size_t n) = 0;
  // Up to `n` bytes from `offset`, without moving the read position.
  virtual Result<size_t> readAt(char* buf, size_t n, int64_t offset) = 0;
  virtual Error rewind() = 0;
};
Result<std::unique_ptr<ReadableFile>> openForReading(const std::string& path);
// Opens an entry that a folder walk saw as the regular file `expected`, without following a link
// in its last element. A file that is now another one (replaced, or swapped for a link) is the
// error "the file changed while it was packed".
Result<std::unique_ptr<ReadableFile>> openSameFile(const std::string& path, const FileId& expected);
// True when both paths lead to the same file or folder.
bool sameFile(const std::string& a, const std::string& b);
bool isPermission(const Error& e);

// Reads a whole file of at most `maxBytes` bytes. Links are followed; anything that is not a
// regular file then (a device, a pipe, a socket) is refused without blocking on it, a folder with
// the system's "is a directory". Cancelling `ctx` ends the read.
Result<std::string> readFile(const std::string& path, int64_t maxBytes, const Context& ctx);
// Creates the folder and any missing parents with `mode` (before the umask).
Error mkdirAll(const std::string& path, unsigned mode);
// Writes in place, creating the file with `mode` when it is missing.
Error writeFile(const std::string& path, std::string_view data, unsigned mode);
// Adds `line` and a line end at the end of the file in one append, after a line end of its own
// when the file's last line has none; the file keeps its identity (mode, owner, links), and what
// another program appends at the same time stays. Creates the file with `mode` when it is missing;
// a link, a folder, a FIFO or a device is refused, never written through.
Error appendLine(const std::string& path, std::string_view line, unsigned mode);
// Replaces `path` whole: a new file named `tempPrefix` + random + `tempSuffix` in the same folder,
// mode set, data written and flushed, then renamed over the target. The temporary file is
// removed on every failure.
Error writeFileAtomic(const std::string& path, std::string_view data, unsigned mode,
                      const std::string& tempPrefix, const std::string& tempSuffix);
// Whether the entry is a regular file (not a link) of the user running the program that nobody else
// may write: one that can be trusted as this user's own cache. On Windows, where the user's folders
// are private by their permissions, any regular file.
bool isPrivateFile(const std::string& path);
// True when the path exists and is not a folder.
bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
std::string currentDir();
// `path` made absolute against the working folder and cleaned of "." and "..": on Windows a path
// rooted without a drive ("\\x") is taken on the working folder's drive, as Windows programs do.
Result<std::string> absolutePath(const std::string& path);
// Joined with the platform's separator ("/"; "\\" on Windows, where "/" is also read as one).
std::string joinPath(std::string_view a, std::string_view b);
std::string parentDir(const std::string& path);
// The last element of a path.
std::string baseName(const std::string& path);
// "/x" here; "C:\\x" or "\\\\server\\share" on Windows.
bool isAbsolutePath(std::string_view path);
// A path the user gave, read against the run's working folder `dir` as the system reads it (on
// Windows "\\projects\\site" is on `dir`'s drive); other relative paths are joined uncleaned, so
// links keep their meaning.
std::string resolvePath(const std::string& dir, const std::string& path);
// Whether the clean absolute `path` is `root` or lies under it (on Windows compared without case).
bool isWithin(const std::string& path, const std::string& root);

}  // namespace tavro::sys
