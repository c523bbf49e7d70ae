// The upload archive: a reproducible zip of the collected files, written once while hashed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "deploy/collect.hpp"

namespace tavro {

struct zipResult {
  std::string Path;  // the temporary archive; the caller deletes it
  int64_t Size = 0;
  std::string SHA256;
  int Files = 0;
  int64_t RawBytes = 0;
  std::vector<std::string> Skipped;
};

// The distinct error by which the archive builder knows the size limit stopped the writer.
const Error& errZipTooBig();

// Forwards bytes until the next write would pass `max`.
class limitWriter {
 public:
  using Sink = std::function<Error(const char*, size_t)>;
  limitWriter(Sink w, int64_t max) : w_(std::move(w)), max_(max) {}
  Error write(const char* data, size_t n);
  int64_t written() const { return n_; }

 private:
  Sink w_;
  int64_t n_ = 0;
  int64_t max_;
};

using PackProgress = std::function<void(int files, int totalFiles, int64_t bytes, int64_t totalBytes)>;

struct PackOptions {
  int maxFiles = kMaxFiles;
  int64_t maxZipBytes = kMaxZipBytes;
  int64_t maxRawBytes = kMaxRawBytes;
  std::string tempDir = "/tmp";
  int workers = 0;                     // compression threads; 0: one per core
  std::vector<std::string> neverPack;  // files never packed (see collectFiles)
  // Called with what was collected, before anything is packed.
  std::function<void(const Collected&)> beforePacking;
  // Called after each file is packed: files and bytes done, of how many.
  PackProgress progress;
};

// Writes the whole archive of `files`, in order, to `sink`.
Error writeZip(const Context& ctx, const std::function<Error(const char*, size_t)>& sink,
               const std::vector<srcFile>& files, int workers = 0, const PackProgress& progress = {});

// Collects what an upload of `folder` holds, with the options' limits and exclusions; an empty
// collection is an error. Calls `beforePacking` on success.
Result<Collected> collectForUpload(const Context& ctx, const std::string& folder, const PackOptions& options);

// Collects, packs to "ferro-upload-*.zip" in the temporary folder and hashes. On error no
// temporary file remains.
Result<zipResult> buildZip(const Context& ctx, const std::string& folder, const PackOptions& options);

}  // namespace tavro
