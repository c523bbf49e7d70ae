// Files and folders: the only file-system calls of the program live behind this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tavro::sys {

// A failed file-system call, written as "<op> <path>: <reason>".
class FileError : public ErrorPayload {
 public:
  enum class Kind { NotExist, Permission, Other };
  FileError(std::string op, std::string path, int code);
  std::string text() const override;
  Kind kind() const { return kind_; }
  int code() const { return code_; }

 private:
  std::string op_, path_;
  int code_;
  Kind kind_;
};

bool isNotExist(const Error& e);

struct FileInfo {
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
// The path with every symbolic link resolved, absolute and clean.
Result<std::string> realPath(const std::string& path);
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
bool isPermission(const Error& e);

Result<std::string> readFile(const std::string& path);
// Creates the folder and any missing parents with `mode` (before the umask).
Error mkdirAll(const std::string& path, unsigned mode);
// Writes in place, creating the file with `mode` when it is missing.
Error writeFile(const std::string& path, std::string_view data, unsigned mode);
// Replaces `path` whole: a new file named `tempPrefix` + random + `tempSuffix` in the same folder,
// mode set, data written and flushed, then renamed over the target. The temporary file is
// removed on every failure.
Error writeFileAtomic(const std::string& path, std::string_view data, unsigned mode,
                      const std::string& tempPrefix, const std::string& tempSuffix);
// True when the path exists and is not a folder.
bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
std::string currentDir();
// `path` made absolute against the working folder and cleaned of "." and "..".
Result<std::string> absolutePath(const std::string& path);
std::string joinPath(std::string_view a, std::string_view b);
std::string parentDir(const std::string& path);

}  // namespace tavro::sys
