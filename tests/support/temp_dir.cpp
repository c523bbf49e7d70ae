/*
 * Gives a test its own folder with helpers to fill and inspect it, along with functions that even
 * out how platforms treat permissions, links and error texts. Paths are kept as UTF-8 strings and
 * become filesystem paths through fsPath at the point of use. The constructor makes the folder
 * under a fresh name or throws, and the destructor removes the whole tree.
 */
#include "support/temp_dir.hpp"

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>

#include "sys/wide_win32.hpp"
#endif

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tavro::testing {

namespace {

// The tests' paths are UTF-8, as the program's are; Windows' narrow file calls would read them in
// the ANSI code page.
std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Called in the Windows branch alone, so elsewhere the attribute prevents a warning about an
// unused function.
[[maybe_unused]] std::string utf8Of(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

TempDir::TempDir() {
#ifdef _WIN32
  std::mt19937_64 gen{std::random_device{}()};
  auto base = std::filesystem::temp_directory_path();
  for (int tries = 0; path_.empty() && tries < 100; ++tries) {
    auto candidate = base / ("tavro-test-" + std::to_string(gen() % 1000000000000ULL));
    // create_directory returns false for a folder that already exists, so a name in use leads to
    // another try instead of a shared folder.
    if (std::filesystem::create_directory(candidate)) path_ = utf8Of(candidate);
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one, which gives /tmp/tavro-test-XXXXXX.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavro-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer with a closing
  // zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
#endif
}

TempDir::~TempDir() {
  // The error code keeps remove_all from throwing out of a destructor; a folder that cannot be
  // removed stays behind.
  std::error_code ec;
  std::filesystem::remove_all(fsPath(path_), ec);
}

std::string TempDir::join(const std::string& rel) const {
#ifdef _WIN32
  std::string out = path_ + "\\" + rel;
  for (auto& c : out)
    if (c == '/') c = '\\';
  return out;
#else
  return path_ + "/" + rel;
#endif
}

std::string TempDir::write(const std::string& rel, const std::string& content) const {
  std::string full = join(rel);
  std::filesystem::create_directories(fsPath(full).parent_path());
  // Binary mode stops Windows from turning "\n" into "\r\n", which exact comparisons would notice.
  // The unnamed stream closes at the end of this statement, so the content is written out before
  // the path is returned.
  std::ofstream(fsPath(full), std::ios::binary) << content;
  return full;
}

std::string TempDir::read(const std::string& rel) const {
  return readWhole(join(rel));
}

bool TempDir::exists(const std::string& rel) const {
  return std::filesystem::exists(fsPath(join(rel)));
}

// Returns 0 when the path cannot be examined, a value that matches none of the modes the tests
// expect.
unsigned modeOf(const std::string& path) {
#ifdef _WIN32
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring wide = fsPath(path).wstring();
  // dacl points into the block returned through sd, so it is not freed by itself, and sd has to
  // live until the loop is done.
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd) != ERROR_SUCCESS)
    return 0;
  PSID everyone = nullptr, users = nullptr, authenticated = nullptr;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY, nt = SECURITY_NT_AUTHORITY;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                           &users);
  AllocateAndInitializeSid(&nt, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0, 0, 0, 0, &authenticated);
  bool shared = dacl == nullptr;  // no list at all lets everybody in
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    // Entries of other types, such as those that deny access, do not count as letting a group in.
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
      continue;
    // The identifier is stored inside the entry itself, and SidStart is its first part.
    PSID sid = &ace->SidStart;
    shared = shared || EqualSid(sid, everyone) || EqualSid(sid, users) || EqualSid(sid, authenticated);
  }
  FreeSid(everyone);
  FreeSid(users);
  FreeSid(authenticated);
  LocalFree(sd);
  bool folder = std::filesystem::is_directory(fsPath(path));
  return folder ? (shared ? 0755 : 0700) : (shared ? 0644 : 0600);
#else
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  // Drops the file type bits: a regular file's 0100600 becomes 0600.
  return st.st_mode & 07777;
#endif
}

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty needs exists as well.
std::string readWhole(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool makeSymlink(const std::string& target, const std::string& link, bool folder) {
  std::error_code ec;
  // Windows has separate kinds of link for files and folders, so the caller has to say which one
  // it wants.
  if (folder)
    std::filesystem::create_directory_symlink(fsPath(target), fsPath(link), ec);
  else
    std::filesystem::create_symlink(fsPath(target), fsPath(link), ec);
  return !ec;
}

std::string missingFileText() {
#ifdef _WIN32
  return sys::windowsErrorText(ERROR_FILE_NOT_FOUND);
#else
  return "no such file or directory";
#endif
}

}  // namespace tavro::testing
