// Walking a project folder: the files to upload, under the ignore rules and the upload limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "sys/files.hpp"

namespace tavro {

struct srcFile {
  std::string rel;  // "/"-separated path inside the project: the entry name
  std::string abs;  // where the content is read (a followed link's target)
  int64_t size = 0;
  bool exec = false;
  sys::FileId id;  // the file the walk saw at `abs`; packing reads only that file
};

// A path the ignore rules left out (a folder is one entry: it is not entered), and the rule.
struct IgnoredPath {
  std::string rel;
  bool isDir = false;
  std::string source;  // ".tavroignore:LINE", or a default rule's pattern
};

// A line of .tavroignore that matched nothing.
struct UnusedPattern {
  int line = 0;
  std::string text;  // as written, without surrounding white space
};

struct Collected {
  std::vector<srcFile> files;         // sorted by rel, bytewise
  std::vector<std::string> skipped;   // links to folders, outside the root, or nowhere; in walk order
  std::vector<std::string> withheld;  // files never packed (the client's own configuration), in walk order
  std::vector<IgnoredPath> ignored;   // in walk order
  std::vector<UnusedPattern> unusedPatterns;  // in line order
};

inline constexpr int kMaxFiles = 50000;
inline constexpr int64_t kMaxRawBytes = 1LL << 30;
inline constexpr int64_t kMaxZipBytes = 200LL << 20;

// `neverPack`: files left out wherever they are found, whatever the rules say (the configuration
// file holds the token); those that do not exist are passed over.
Result<Collected> collectFiles(const Context& ctx, const std::string& folder, int maxFiles,
                               int64_t maxRawBytes, const std::vector<std::string>& neverPack = {});

struct Inside {
  std::string target;
  bool inside = false;
};
// Whether the link at `linkPath` resolves to a path inside `root` (the resolved root).
Inside resolveInside(const std::string& root, const std::string& linkPath);

// The error with the upload-limit hint.
Error withLimitHint(const Error& e);

}  // namespace tavro
