#include "support/temp_dir.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tavro::testing {

TempDir::TempDir() {
#ifdef _WIN32
  std::mt19937_64 gen{std::random_device{}()};
  auto base = std::filesystem::temp_directory_path();
  for (int tries = 0; path_.empty() && tries < 100; ++tries) {
    auto candidate = base / ("tavro-test-" + std::to_string(gen() % 1000000000000ULL));
    if (std::filesystem::create_directory(candidate)) path_ = candidate.string();
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
  for (auto& c : path_)
    if (c == '\\') c = '/';
#else
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavro-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& rel, const std::string& content) const {
  std::string full = join(rel);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string TempDir::read(const std::string& rel) const {
  return readWhole(join(rel));
}

bool TempDir::exists(const std::string& rel) const {
  return std::filesystem::exists(join(rel));
}

unsigned modeOf(const std::string& path) {
#ifdef _WIN32
  // Windows keeps access lists, not permission bits: only whether the file is read-only shows.
  struct _stat64 info {};
  if (_stat64(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
#else
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
#endif
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace tavro::testing
