// Files and folders on Windows: wide-character paths (long ones in the "\\?\" form), handles opened
// with sharing so that other programs are not locked out, reparse points judged like links.
#include <windows.h>

#include <sddl.h>  // after windows.h, whose types it uses

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "base/strings.hpp"
#include "sys/cleanup.hpp"
#include "sys/files.hpp"
#include "sys/wide_win32.hpp"

namespace tavro::sys {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error fileError(const char* op, const std::string& path, DWORD code) {
  return makeError<FileError>(op, path, static_cast<int>(code));
}

Error lastError(const char* op, const std::string& path) {
  return fileError(op, path, GetLastError());
}

// Closes on scope exit unless released.
struct HandleGuard {
  HANDLE h;
  ~HandleGuard() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  HANDLE release() { return std::exchange(h, INVALID_HANDLE_VALUE); }
};

// Opens an existing entry; folders need backup semantics to be opened at all.
HANDLE openExisting(const std::string& path, DWORD access, bool followLinks) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(widePath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

FileId idOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

FileInfo infoOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileInfo out;
  out.id = idOf(info);
  out.isSymlink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  out.isDir = !out.isSymlink && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.isRegular = !out.isSymlink && !out.isDir;
  out.exec = false;  // Windows keeps no execute bits: every entry is stored 0644
  out.size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  return out;
}

Result<BY_HANDLE_FILE_INFORMATION> handleInfo(HANDLE h, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return fail(lastError("stat", path));
  return info;
}

Result<FileInfo> entryInfo(const std::string& path, bool followLinks) {
  HandleGuard h{openExisting(path, FILE_READ_ATTRIBUTES, followLinks)};
  if (h.h == INVALID_HANDLE_VALUE) return fail(lastError(followLinks ? "stat" : "lstat", path));
  auto info = handleInfo(h.h, path);
  if (!info) return fail(info.error());
  return infoOf(*info);
}

Error writeAll(HANDLE h, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr)) return lastError("write", path);
    data.remove_prefix(written);
  }
  return {};
}

std::string randomDigits() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::to_string(gen() % 1000000000000ULL);
}

// A new file that did not exist before, named `prefix` + random + `suffix` in `dir`.
// The SID of the user the process runs as, in its text form; empty when it cannot be read.
std::wstring currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buf(size);
  std::wstring out;
  if (size && GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) {
      out = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return out;
}

// An access list for files only their user may read (mode 0600) and folders only their user may
// enter (0700): a protected list, so nothing is inherited from the parent, with one entry giving the
// current user full access; a folder passes that entry on to what is created in it.
class OwnerOnly {
 public:
  explicit OwnerOnly(bool folder = false) {
    std::wstring user = currentUserSid();
    if (user.empty()) return;
    std::wstring sddl = std::wstring(folder ? L"D:P(A;OICI;FA;;;" : L"D:P(A;;FA;;;") + user + L")";
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_, nullptr);
    attrs_.nLength = sizeof attrs_;
    attrs_.lpSecurityDescriptor = sd_;
    attrs_.bInheritHandle = FALSE;
  }
  ~OwnerOnly() {
    if (sd_) LocalFree(sd_);
  }
  SECURITY_ATTRIBUTES* attributes() { return sd_ ? &attrs_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
  SECURITY_ATTRIBUTES attrs_{};
};

Result<std::pair<HANDLE, std::string>> createUnique(const std::string& dir, const std::string& prefix,
                                                    const std::string& suffix, DWORD flags,
                                                    SECURITY_ATTRIBUTES* security = nullptr) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string path = joinPath(dir, prefix + randomDigits() + suffix);
    HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, security,
                           CREATE_NEW, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) return std::pair{h, path};
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
      return fail(lastError("open", path));
  }
  return fail(fileError("open", joinPath(dir, prefix + "*" + suffix), ERROR_FILE_EXISTS));
}

class WindowsFile : public ReadableFile {
 public:
  WindowsFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~WindowsFile() override { CloseHandle(h_); }
  Result<size_t> read(char* buf, size_t n) override {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    if (!ReadFile(h_, buf, want, &got, nullptr)) return fail(lastError("read", path_));
    return static_cast<size_t>(got);
  }
  // Positional reads move the handle's position too; the packer reads a file by position only.
  Result<size_t> readAt(char* buf, size_t n, int64_t offset) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    if (!ReadFile(h_, buf, want, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return size_t{0};
      return fail(lastError("read", path_));
    }
    return static_cast<size_t>(got);
  }
  Error rewind() override {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h_, zero, nullptr, FILE_BEGIN)) return lastError("seek", path_);
    return {};
  }

 private:
  HANDLE h_;
  std::string path_;
};

class WindowsWritable : public WritableFile {
 public:
  WindowsWritable(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~WindowsWritable() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Error write(const char* data, size_t n) override { return writeAll(h_, std::string_view(data, n), path_); }
  Error close() override {
    HANDLE h = std::exchange(h_, INVALID_HANDLE_VALUE);
    if (!CloseHandle(h)) return lastError("close", path_);
    return {};
  }
  const std::string& path() const override { return path_; }

 private:
  HANDLE h_;
  std::string path_;
};

}  // namespace

FileError::FileError(std::string op, std::string path, int code)
    : op_(std::move(op)),
      path_(std::move(path)),
      reason_(windowsErrorText(static_cast<DWORD>(code))),
      code_(code) {
  kind_ = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Kind::NotExist
          : code == ERROR_ACCESS_DENIED                                ? Kind::Permission
                                                                       : Kind::Other;
}

Result<std::unique_ptr<ReadableFile>> openForReading(const std::string& path) {
  HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(lastError("open", path));
  return std::make_unique<WindowsFile>(h, path);
}

Result<std::unique_ptr<ReadableFile>> openSameFile(const std::string& path, const FileId& expected) {
  HandleGuard h{openExisting(path, GENERIC_READ, false)};
  if (h.h == INVALID_HANDLE_VALUE) return fail(lastError("open", path));
  auto info = handleInfo(h.h, path);
  if (!info) return fail(info.error());
  FileInfo now = infoOf(*info);
  if (!now.isRegular || now.id != expected) return fail(fileChangedError(path));
  return std::make_unique<WindowsFile>(h.release(), path);
}

bool sameFile(const std::string& a, const std::string& b) {
  auto ia = entryInfo(a, true);
  auto ib = entryInfo(b, true);
  return ia && ib && ia->id == ib->id;
}

Result<std::string> readFile(const std::string& path, int64_t maxBytes, const Context& ctx) {
  HandleGuard h{openExisting(path, GENERIC_READ, true)};
  if (h.h == INVALID_HANDLE_VALUE) return fail(lastError("open", path));
  // Devices, pipes and the console are refused before any read could block on them.
  if (GetFileType(h.h) != FILE_TYPE_DISK) return fail(notRegularFileError(path));
  auto info = handleInfo(h.h, path);
  if (!info) return fail(info.error());
  if (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return fail(makeError<FileError>("read", path, FileError::Kind::Other, "is a directory"));
  FileInfo what = infoOf(*info);
  if (what.size > maxBytes) return fail(fileTooLargeError(path, maxBytes));
  std::string data;
  data.reserve(static_cast<size_t>(what.size));
  char buf[65536];
  for (;;) {
    if (Error e = ctx.err()) return fail(e);
    DWORD n = 0;
    if (!ReadFile(h.h, buf, sizeof buf, &n, nullptr)) return fail(lastError("read", path));
    if (n == 0) break;
    if (static_cast<int64_t>(data.size()) + n > maxBytes) return fail(fileTooLargeError(path, maxBytes));
    data.append(buf, n);
  }
  return data;
}

// A mode without group and other bits (the configuration folder's 0700) gives the folders it
// creates an owner-only access list; other modes keep what the parent passes on.
Error mkdirAll(const std::string& path, unsigned mode) {
  DWORD attrs = GetFileAttributesW(widePath(path).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return fileError("mkdir", path, ERROR_DIRECTORY);
  }
  std::string parent = parentDir(path);
  if (parent != path) {
    if (Error e = mkdirAll(parent, mode)) return e;
  }
  OwnerOnly ownerOnly(true);
  SECURITY_ATTRIBUTES* security = (mode & 077) == 0 ? ownerOnly.attributes() : nullptr;
  if (!CreateDirectoryW(widePath(path).c_str(), security) && GetLastError() != ERROR_ALREADY_EXISTS)
    return lastError("mkdir", path);
  return {};
}

// Modes do not apply: the per-user folders' access lists already keep other users out.
Error writeFile(const std::string& path, std::string_view data, unsigned) {
  HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("open", path);
  Error e = writeAll(h, data, path);
  if (!CloseHandle(h) && !e) e = lastError("close", path);
  return e;
}

Error appendLine(const std::string& path, std::string_view line, unsigned) {
  // Appending access only: every write lands at the end, whatever another program wrote meanwhile.
  HandleGuard h{CreateFileW(widePath(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (h.h == INVALID_HANDLE_VALUE) return lastError("open", path);
  auto info = handleInfo(h.h, path);
  if (!info) return info.error();
  if (GetFileType(h.h) != FILE_TYPE_DISK || !infoOf(*info).isRegular) return notRegularFileError(path);
  std::string text;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h.h, &size) && size.QuadPart > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xffffffff);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    if (ReadFile(h.h, &last, 1, &got, &at) && got == 1 && last != '\n') text += '\n';
  }
  text.append(line);
  text += '\n';
  Error e = writeAll(h.h, text, path);
  if (!CloseHandle(h.release()) && !e) e = lastError("close", path);
  return e;
}

// A mode without group and other bits (the configuration file's 0600) becomes an owner-only access
// list on the new file, whatever the folder would have passed on; other modes keep the folder's.
Error writeFileAtomic(const std::string& path, std::string_view data, unsigned mode,
                      const std::string& tempPrefix, const std::string& tempSuffix) {
  OwnerOnly ownerOnly;
  SECURITY_ATTRIBUTES* security = (mode & 077) == 0 ? ownerOnly.attributes() : nullptr;
  auto made = createUnique(parentDir(path), tempPrefix, tempSuffix, FILE_ATTRIBUTE_NORMAL, security);
  if (!made) return made.error();
  auto [h, temp] = *made;
  Error e = writeAll(h, data, temp);
  if (!e && !FlushFileBuffers(h)) e = lastError("sync", temp);
  if (!CloseHandle(h) && !e) e = lastError("close", temp);
  if (!e && !MoveFileExW(widePath(temp).c_str(), widePath(path).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    e = makeError<FileError>("rename " + temp, path, static_cast<int>(GetLastError()));
  }
  if (e) DeleteFileW(widePath(temp).c_str());
  return e;
}

Result<FileInfo> lstatInfo(const std::string& path) {
  return entryInfo(path, false);
}

Result<FileInfo> statInfo(const std::string& path) {
  return entryInfo(path, true);
}

bool isUnusableName(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return true;
  for (unsigned char c : name)
    if (c < 0x20 || std::string_view(R"(<>:"|?*)").find(static_cast<char>(c)) != std::string_view::npos)
      return true;
  // A device name stays one with an extension ("nul.txt") and with spaces before it.
  std::string stem = toLowerASCII(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* device : {"con", "prn", "aux", "nul"})
    if (stem == device) return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

Result<std::vector<std::string>> listDir(const std::string& path) {
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileExW(widePath(joinPath(path, "*")).c_str(), FindExInfoBasic, &found,
                              FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return fail(lastError("open", path));
  std::vector<std::string> names;
  do {
    std::string name = fromWide(found.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileW(h, &found));
  DWORD err = GetLastError();
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) return fail(fileError("readdirent", path, err));
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> realPath(const std::string& path) {
  HandleGuard h{openExisting(path, FILE_READ_ATTRIBUTES, true)};
  if (h.h == INVALID_HANDLE_VALUE) return fail(lastError("lstat", path));
  std::wstring buf(512, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h.h, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // Too small a buffer: the size it needs, or (wine) no size and "more data".
    if (n == 0 && GetLastError() == ERROR_MORE_DATA) {
      if (buf.size() < 65536) {
        buf.resize(buf.size() * 2);
        continue;
      }
      // Wine gives no final name for paths past 260 characters: the clean full path stands in.
      return absolutePath(path);
    }
    if (n == 0) return fail(lastError("lstat", path));
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  if (buf.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + fromWide(std::wstring_view(buf).substr(8));
  if (buf.starts_with(L"\\\\?\\")) return fromWide(std::wstring_view(buf).substr(4));
  return fromWide(buf);
}

Result<std::string> readLink(const std::string& path) {
  // What a reparse point holds takes a raw device call to read; where it leads says the same to a user.
  return realPath(path);
}

Result<std::unique_ptr<WritableFile>> createTemp(const std::string& dir, const std::string& prefix,
                                                 const std::string& suffix) {
  auto made = createUnique(dir, prefix, suffix, FILE_ATTRIBUTE_TEMPORARY);
  if (!made) return fail(made.error());
  return std::unique_ptr<WritableFile>(std::make_unique<WindowsWritable>(made->first, made->second));
}

Error removeFile(const std::string& path) {
  DWORD failed = DeleteFileW(widePath(path).c_str()) ? 0 : GetLastError();
  forgetRemoval(path);
  if (failed) return fileError("remove", path, failed);
  return {};
}

bool isPrivateFile(const std::string& path) {
  auto info = lstatInfo(path);
  return info && info->isRegular && !info->isSymlink;
}

bool fileExists(const std::string& path) {
  DWORD attrs = GetFileAttributesW(widePath(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool isDirectory(const std::string& path) {
  DWORD attrs = GetFileAttributesW(widePath(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::string currentDir() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  n = GetCurrentDirectoryW(n, buf.data());
  buf.resize(n);
  return fromWide(buf);
}

Result<std::string> absolutePath(const std::string& path) {
  std::string cwd = currentDir();
  if (cwd.empty()) return fail(lastError("getwd", "."));
  // "C:x" on a drive other than the working folder's: the system keeps each drive's own folder.
  bool otherDrive = path.size() >= 2 && path[1] == ':' && !tavro::path::isAbsolute(path, kPathStyle) &&
                    !(cwd.size() >= 2 && cwd[1] == ':' && (cwd[0] | 0x20) == (path[0] | 0x20));
  if (otherDrive) {
    std::wstring w = toWide(path);
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    std::wstring out(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, out.data(), nullptr);
    out.resize(n);
    return tavro::path::absolute(fromWide(out), cwd, kPathStyle);
  }
  return tavro::path::absolute(path, cwd, kPathStyle);
}

}  // namespace tavro::sys
