/*
 * Carries out the file operations with POSIX calls and turns a failing errno into a FileError.
 * Where the type or identity of an opened file matters, it is checked on the descriptor, so the
 * entry checked is the one read or written. Content is written through one loop that finishes
 * short writes. Whole replacement goes through a temporary file that is renamed at the end, while
 * createTemp hands its descriptor to an object on which the caller calls write and then close;
 * removing that file is a separate step.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/strings.hpp"
#include "sys/cleanup.hpp"
#include "sys/files.hpp"

namespace tavro::sys {
namespace {

Error fileError(const char* op, const std::string& path, int code) {
  return makeError<FileError>(op, path, code);
}

// "Permission denied" becomes "permission denied" to follow the colon in text(); a word starting
// with two capitals is taken for an abbreviation and kept.
std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
    s[0] += 'a' - 'A';
  return s;
}

// Closes on scope exit unless released.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// write() may take less than it is given: if it takes 4 of 10 bytes, the view drops those 4 and
// the loop offers the other 6. After a failure, what was already written stays in the file.
Error writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// An inode number is unique only within its device, so both are needed.
FileId idOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

FileError::FileError(std::string op, std::string path, int code)
    : op_(std::move(op)), path_(std::move(path)), reason_(lowerFirst(std::strerror(code))), code_(code) {
  // The kinds NotRegular and Changed have no code here; they come only from the constructor that
  // takes a kind.
  kind_ = code == ENOENT                    ? Kind::NotExist
          : code == EACCES || code == EPERM ? Kind::Permission
          : code == E2BIG                   ? Kind::TooLarge
                                            : Kind::Other;
}

namespace {

// Owns the descriptor from construction on, so nobody else may close it. read() and rewind() work
// on the descriptor's position, which pread() in readAt() leaves alone.
class PosixFile : public ReadableFile {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }
  Result<size_t> read(char* buf, size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      // One successful call is enough to return, so the count can be below `n`; callers that need
      // more must call again until they get 0, the end of the file.
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return fail(fileError("read", path_, errno));
    }
  }
  Result<size_t> readAt(char* buf, size_t n, int64_t offset) override {
    for (;;) {
      ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return fail(fileError("read", path_, errno));
    }
  }
  Error rewind() override {
    if (::lseek(fd_, 0, SEEK_SET) < 0) return fileError("seek", path_, errno);
    return {};
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

Result<std::unique_ptr<ReadableFile>> openForReading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fileError("open", path, errno));
  return std::make_unique<PosixFile>(fd, path);
}

Result<std::unique_ptr<ReadableFile>> openSameFile(const std::string& path, const FileId& expected) {
  // O_NOFOLLOW makes a link in the last element fail with ELOOP. O_NONBLOCK keeps a FIFO put in
  // the file's place from blocking the open, so that the type check below can refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == ELOOP) return fail(fileChangedError(path));
  if (fd < 0) return fail(fileError("open", path, errno));
  // Takes the descriptor before the checks, so that each return below closes it.
  auto file = std::make_unique<PosixFile>(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(fileError("stat", path, errno));
  // Only identity is compared: a file rewritten in place keeps its inode and passes.
  if (!S_ISREG(st.st_mode) || idOf(st) != expected) return fail(fileChangedError(path));
  return file;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  // A path that cannot be examined matches nothing, not even itself.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && idOf(sa) == idOf(sb);
}

Result<std::string> readFile(const std::string& path, int64_t maxBytes, const Context& ctx) {
  // Non-blocking, so that opening a named pipe without a writer returns at once.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(fileError("open", path, errno));
  FdGuard guard{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(fileError("stat", path, errno));
  // open() accepts a folder for reading, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) return fail(fileError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(notRegularFileError(path));
  // Checked before the reserve below, so a huge file costs no memory.
  if (st.st_size > maxBytes) return fail(fileTooLargeError(path, maxBytes));
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    // Asked before each block of up to 65536 bytes, and again after an interrupted read, since
    // `continue` comes back here.
    if (Error e = ctx.err()) return fail(e);
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fileError("read", path, errno));
    }
    if (n == 0) break;
    // The file may have grown since it was looked at.
    if (static_cast<int64_t>(data.size()) + n > maxBytes) return fail(fileTooLargeError(path, maxBytes));
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

// Works upwards until a folder exists, then creates on the way back: for /a/b/c with only /a
// present, it makes /a/b and then /a/b/c.
Error mkdirAll(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fileError("mkdir", path, ENOTDIR);
  }
  std::string parent = parentDir(path);
  // At the top a path is its own parent; without this test the recursion would not end.
  if (parent != path) {
    if (Error e = mkdirAll(parent, mode)) return e;
  }
  // EEXIST is accepted because another program may create the folder after the stat above.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return fileError("mkdir", path, errno);
  return {};
}

Error writeFile(const std::string& path, std::string_view data, unsigned mode) {
  // O_TRUNC empties the file before the first write, so a failure can leave it short. `mode`
  // counts only when the file is created.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fileError("open", path, errno);
  Error e = writeAll(fd, data, path);
  // The descriptor is closed in either case, but an earlier write error is the one reported.
  if (::close(fd) != 0 && !e) e = fileError("close", path, errno);
  return e;
}

Error appendLine(const std::string& path, std::string_view line, unsigned mode) {
  // O_NONBLOCK: a FIFO in the file's place is opened without waiting for a reader, then refused.
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return fileError("open", path, errno);
  struct stat st {};
  Error e;
  if (::fstat(fd, &st) != 0) {
    e = fileError("stat", path, errno);
  } else if (!S_ISREG(st.st_mode)) {
    e = notRegularFileError(path);
  } else {
    std::string text;
    // Starting as a line end means that an empty file, or a failed read of the last byte, adds no
    // extra one.
    char last = '\n';
    // A file holding "a" gets "\nb\n" for the line "b"; one holding "a\n" gets just "b\n".
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') text += '\n';
    text.append(line);
    text += '\n';
    // The line and its ends are passed together, since separate writes would let another program's
    // append land between them.
    e = writeAll(fd, text, path);
  }
  if (::close(fd) != 0 && !e) e = fileError("close", path, errno);
  return e;
}

Error writeFileAtomic(const std::string& path, std::string_view data, unsigned mode,
                      const std::string& tempPrefix, const std::string& tempSuffix) {
  // The temporary file shares the target's folder because rename() cannot cross file systems.
  std::string pattern = joinPath(parentDir(path), tempPrefix + "XXXXXX" + tempSuffix);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemps() fills in the X's inside the buffer, which must therefore be writable and end in a
  // null; the suffix length tells it where they stop.
  int fd = ::mkstemps(name.data(), static_cast<int>(tempSuffix.size()));
  if (fd < 0) return fileError("open", pattern, errno);
  std::string temp(name.data());
  bool committed = false;
  // Holds references, so it sees `committed` as it stands on leaving the function: each return
  // before the rename succeeds removes the temporary file.
  struct TempCleanup {
    const std::string& temp;
    const bool& committed;
    ~TempCleanup() {
      if (!committed) ::unlink(temp.c_str());
    }
  } cleanup{temp, committed};
  Error e;
  // mkstemps() creates the file with 0600; fchmod() sets the exact mode, untouched by the umask.
  if (::fchmod(fd, mode) != 0) e = fileError("chmod", temp, errno);
  if (!e) e = writeAll(fd, data, temp);
  // Flushed before the rename, or a crash could leave the target's name on a file whose data never
  // reached the disk.
  if (!e && ::fsync(fd) != 0) e = fileError("sync", temp, errno);
  if (::close(fd) != 0 && !e) e = fileError("close", temp, errno);
  if (e) return e;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // The operation carries the first name, so the text reads "rename <temp> <path>: <reason>".
    return makeError<FileError>("rename " + temp, path, errno);
  }
  committed = true;
  return {};
}

namespace {

FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  info.id = idOf(st);
  info.isDir = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.isSymlink = S_ISLNK(st.st_mode);
  // 0644 & 0111 is 0, so not executable; 0750 & 0111 is 0110, so executable.
  info.exec = (st.st_mode & 0111) != 0;
  info.size = st.st_size;
  return info;
}

// The destructor closes a file still open but cannot report a failure, so callers who need to know
// the data was accepted must call close(). Neither one removes the file.
class PosixWritable : public WritableFile {
 public:
  PosixWritable(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixWritable() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Error write(const char* data, size_t n) override { return writeAll(fd_, std::string_view(data, n), path_); }
  Error close() override {
    int fd = fd_;
    // Cleared before the close, so that the destructor never closes the same number again, even
    // after a failure.
    fd_ = -1;
    if (::close(fd) != 0) return fileError("close", path_, errno);
    return {};
  }
  const std::string& path() const override { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

Result<FileInfo> lstatInfo(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(fileError("lstat", path, errno));
  return infoOf(st);
}

Result<FileInfo> statInfo(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(fileError("stat", path, errno));
  return infoOf(st);
}

bool isUnusableName(std::string_view) {
  return false;
}

Result<std::vector<std::string>> listDir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return fail(fileError("open", path, errno));
  std::vector<std::string> names;
  // readdir() returns null both at the end and on failure; only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  // Saved at once, since closedir() may change errno.
  int err = errno;
  ::closedir(dir);
  if (err) return fail(fileError("readdirent", path, err));
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> realPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return fail(fileError("lstat", path, errno));
  return std::string(buf);
}

Result<std::string> readLink(const std::string& path) {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n < 0) return fail(fileError("readlink", path, errno));
  // readlink() adds no terminating null; its count sets the length.
  buf.resize(static_cast<size_t>(n));
  return buf;
}

Result<std::unique_ptr<WritableFile>> createTemp(const std::string& dir, const std::string& prefix,
                                                 const std::string& suffix) {
  std::string pattern = joinPath(dir, prefix + "XXXXXX" + suffix);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return fail(fileError("open", pattern, errno));
  // `name` now holds the real name, with the random part filled in.
  return std::unique_ptr<WritableFile>(std::make_unique<PosixWritable>(fd, name.data()));
}

Error removeFile(const std::string& path) {
  // errno is saved before forgetRemoval() can change it; the path is forgotten even when the
  // unlink fails.
  int failed = ::unlink(path.c_str()) != 0 ? errno : 0;
  forgetRemoval(path);
  if (failed) return fileError("remove", path, failed);
  return {};
}

bool isPrivateFile(const std::string& path) {
  struct stat st {};
  // Mode 0644 passes, while 0664 fails on the group's write bit. lstat() judges a link itself, so
  // one is refused whatever it points to.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  // stat() follows links, so a link to a missing target counts as not existing.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string currentDir() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return buf.data();
    // Only a buffer that is too small is retried, at 8192 bytes, then 16384 and so on; other
    // failures give an empty string, which absolutePath() takes as an error.
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> absolutePath(const std::string& path) {
  // An absolute path never asks for the working folder, so it still works when that folder has
  // been deleted.
  if (tavro::path::isAbsolute(path, kPathStyle)) return tavro::path::absolute(path, "/", kPathStyle);
  std::string cwd = currentDir();
  // ENOENT stands in when errno is 0, so the error does not carry a code that means success.
  if (cwd.empty()) return fail(fileError("getwd", ".", errno ? errno : ENOENT));
  return tavro::path::absolute(path, cwd, kPathStyle);
}

}  // namespace tavro::sys
