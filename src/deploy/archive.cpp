#include "deploy/archive.hpp"

#ifdef TAVRO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "base/zip_writer.hpp"
#include "deploy/incompressible.hpp"
#include "frame/errors.hpp"
#include "frame/output.hpp"
#include "sys/cleanup.hpp"
#include "sys/files.hpp"
#include "sys/sha256.hpp"

namespace tavro {
namespace {

constexpr int kLevel = 5;
// Files up to this size are read and compressed whole on a worker; larger ones are streamed.
constexpr int64_t kWholeFileMax = 4 << 20;
// Input bytes compressed ahead of the writer, at most (bounds the memory of the pipeline).
constexpr int64_t kAheadBytes = 8 << 20;
// Large files are split into chunks of this size, each compressed on its own.
constexpr int64_t kChunk = 1 << 20;
constexpr int64_t kDictionary = 32 << 10;

bool compressedWhole(const srcFile& f) {
  return f.size <= kWholeFileMax;
}

// A piece of work for the compression threads: a small file whole, or one chunk of a large file.
// Chunks are deflated with the 32 KiB before them as dictionary and end in a sync flush (the last in
// the final block), so their outputs joined in order form one deflate stream; the chunk size is
// fixed, so the bytes do not depend on the number of threads.
struct Task {
  size_t file;
  int64_t offset = 0;
  int64_t length = 0;
  bool whole = false;
  bool last = false;
};

// The compressed bytes of one task.
struct Packed {
  std::string data;
  uint32_t crc = 0;
  uint64_t size = 0;
  Error err;
  bool ready = false;
};

std::vector<Task> planTasks(const std::vector<srcFile>& files) {
  std::vector<Task> tasks;
  for (size_t i = 0; i < files.size(); ++i) {
    if (compressedWhole(files[i])) {
      tasks.push_back({i, 0, files[i].size, true, true});
      continue;
    }
    for (int64_t at = 0; at < files[i].size; at += kChunk) {
      int64_t len = std::min(kChunk, files[i].size - at);
      tasks.push_back({i, at, len, false, at + len >= files[i].size});
    }
  }
  return tasks;
}

// Reads a whole (small) file into `data`, whose memory is reused from file to file.
Error readWhole(const srcFile& f, std::string& data) {
  auto file = sys::openSameFile(f.abs, f.id);
  if (!file) return file.error();
  // One byte more than the walk saw, so that the end is found without growing the buffer.
  data.resize(static_cast<size_t>(std::max<int64_t>(f.size, 0)) + 1);
  size_t have = 0;
  for (;;) {
    if (have == data.size()) data.resize(data.size() * 2 + 4096);  // the file grew since the walk
    auto n = (*file)->read(data.data() + have, data.size() - have);
    if (!n) return n.error();
    if (*n == 0) break;
    have += *n;
  }
  data.resize(have);
  return {};
}

// Reads exactly [offset, offset + length) of a large file (with up to 32 KiB before it).
Result<std::string> readRange(const srcFile& f, int64_t offset, int64_t length) {
  auto file = sys::openSameFile(f.abs, f.id);
  if (!file) return fail(file.error());
  std::string data(static_cast<size_t>(length), '\0');
  size_t have = 0;
  while (have < data.size()) {
    auto n = (*file)->readAt(data.data() + have, data.size() - have, offset + static_cast<int64_t>(have));
    if (!n) return fail(n.error());
    if (*n == 0) return fail(sys::fileChangedError(f.abs));
    have += *n;
  }
  return data;
}

// Buffers a compression thread keeps from task to task.
struct Scratch {
  std::string in;
  std::string out;
};

Error compressError(const srcFile& f, const std::string& why) {
  return newError("compress " + f.abs + ": " + why);
}

uint32_t crcOf(const char* data, size_t len) {
#ifdef TAVRO_HAVE_LIBDEFLATE
  return static_cast<uint32_t>(libdeflate_crc32(0, data, len));
#else
  uLong crc = crc32(0L, Z_NULL, 0);
  while (len > 0) {
    uInt take = static_cast<uInt>(std::min<size_t>(len, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), take);
    data += take;
    len -= take;
  }
  return static_cast<uint32_t>(crc);
#endif
}

// Deflates whole files: libdeflate where it is built (about twice as fast for small files), zlib
// otherwise. Each gives the same bytes every time for the same input.
class WholeDeflater {
 public:
#ifdef TAVRO_HAVE_LIBDEFLATE
  WholeDeflater() : c_(libdeflate_alloc_compressor(kLevel)) {}
  ~WholeDeflater() {
    libdeflate_free_compressor(c_);
  }
  bool ready() const {
    return c_ != nullptr;
  }
  // The raw deflate stream of `raw` into `out`; false when it could not be made.
  bool deflateAll(const std::string& raw, std::string& out) {
    out.resize(libdeflate_deflate_compress_bound(c_, raw.size()));
    size_t n = libdeflate_deflate_compress(c_, raw.data(), raw.size(), out.data(), out.size());
    out.resize(n);
    return n != 0;  // cannot be 0 with room for the bound, and a silent empty entry would be wrong
  }

 private:
  libdeflate_compressor* c_;
#else
  bool ready() const {
    return true;
  }
  bool deflateAll(const std::string& raw, std::string& out) {
    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.resize(deflateBound(&z, static_cast<uLong>(raw.size())) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int done = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return done == Z_STREAM_END;
  }
#endif
};

Packed compressWhole(WholeDeflater& deflater, const srcFile& f, Scratch& scratch) {
  Packed result;
  if (!deflater.ready()) {
    result.err = compressError(f, "out of memory");
    return result;
  }
  if (Error e = readWhole(f, scratch.in)) {
    result.err = e;
    return result;
  }
  const std::string& raw = scratch.in;
  result.size = raw.size();
  result.crc = crcOf(raw.data(), raw.size());
  if (looksIncompressible(raw, 0)) {
    appendStoredBlocks(result.data, raw, true);
    return result;
  }
  if (!deflater.deflateAll(raw, scratch.out)) {
    result.err = compressError(f, "deflate failed");
    return result;
  }
  result.data.assign(scratch.out.data(), scratch.out.size());  // held until written: exactly its size
  return result;
}

Packed compressChunk(const srcFile& f, const Task& t) {
  Packed result;
  const int64_t dictStart = std::max<int64_t>(0, t.offset - kDictionary);
  auto raw = readRange(f, dictStart, t.offset + t.length - dictStart);
  if (!raw) {
    result.err = raw.error();
    return result;
  }
  const size_t dictLen = static_cast<size_t>(t.offset - dictStart);
  const char* data = raw->data() + dictLen;
  const size_t len = raw->size() - dictLen;
  result.size = len;
  result.crc = crcOf(data, len);
  if (looksIncompressible(*raw, dictLen)) {
    appendStoredBlocks(result.data, std::string_view(data, len), t.last);
    return result;
  }
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    result.err = compressError(f, "out of memory");
    return result;
  }
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  if (dictLen > 0 && deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(raw->data()),
                                          static_cast<uInt>(dictLen)) != Z_OK) {
    result.err = compressError(f, "cannot set the dictionary");
    return result;
  }
  result.data.resize(deflateBound(&z, len) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(len);
  z.next_out = reinterpret_cast<Bytef*>(result.data.data());
  z.avail_out = static_cast<uInt>(result.data.size());
  const int done = deflate(&z, t.last ? Z_FINISH : Z_SYNC_FLUSH);
  if (done != (t.last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) {
    result.err = compressError(f, z.msg ? z.msg : "deflate failed");
    return result;
  }
  result.data.resize(result.data.size() - z.avail_out);
  return result;
}

class Pipeline {
 public:
  Pipeline(const std::vector<srcFile>& files, const std::vector<Task>& tasks, int workers)
      : files_(files), tasks_(tasks), packed_(tasks.size()) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Pipeline() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // The compressed task `i`, once ready; the writer asks in order.
  Packed& wait(size_t i) {
    std::unique_lock lock(m_);
    writerAt_ = i;
    cv_.notify_all();
    cv_.wait(lock, [&] { return packed_[i].ready; });
    return packed_[i];
  }

  void release(size_t i) {
    {
      std::lock_guard lock(m_);
      ahead_ -= tasks_[i].length;
      std::string().swap(packed_[i].data);
    }
    cv_.notify_all();
  }

 private:
  void work() {
    WholeDeflater deflater;
    Scratch scratch;
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] {
          return stop_ || next_ >= tasks_.size() || ahead_ + tasks_[next_].length <= kAheadBytes ||
                 next_ <= writerAt_;
        });
        if (stop_ || next_ >= tasks_.size()) break;
        i = next_++;
        ahead_ += tasks_[i].length;
      }
      const Task& t = tasks_[i];
      Packed result =
          t.whole ? compressWhole(deflater, files_[t.file], scratch) : compressChunk(files_[t.file], t);
      {
        std::lock_guard lock(m_);
        result.ready = true;
        packed_[i] = std::move(result);
      }
      cv_.notify_all();
    }
  }

  const std::vector<srcFile>& files_;
  const std::vector<Task>& tasks_;
  std::vector<Packed> packed_;
  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable cv_;
  size_t next_ = 0;
  size_t writerAt_ = 0;
  int64_t ahead_ = 0;
  bool stop_ = false;
};

}  // namespace

const Error& errZipTooBig() {
  static const Error e = newError("zip too big");
  return e;
}

Error limitWriter::write(const char* data, size_t n) {
  if (n_ + static_cast<int64_t>(n) > max_) return errZipTooBig();
  if (Error e = w_(data, n)) return e;
  n_ += static_cast<int64_t>(n);
  return {};
}

Error writeZip(const Context& ctx, const std::function<Error(const char*, size_t)>& sink,
               const std::vector<srcFile>& files, int workers, const PackProgress& progress) {
  int64_t totalBytes = 0, bytesDone = 0;
  for (const auto& f : files) totalBytes += f.size;
  if (workers <= 0) workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::vector<Task> tasks = planTasks(files);
  ZipWriter zip(sink);
  Pipeline pipeline(files, tasks, workers);
  size_t next = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (Error e = ctx.err()) return e;
    const srcFile& f = files[i];
    bool begun = false;
    uint32_t crc = 0;
    uint64_t total = 0;
    for (; next < tasks.size() && tasks[next].file == i; ++next) {
      Packed& p = pipeline.wait(next);
      if (p.err) return p.err;
      if (!begun) {
        if (Error e = zip.begin(f.rel, f.exec)) return e;
        begun = true;
      }
      if (Error e = zip.data(p.data.data(), p.data.size())) return e;
      crc = static_cast<uint32_t>(crc32_combine(crc, p.crc, static_cast<z_off_t>(p.size)));
      total += p.size;
      pipeline.release(next);
    }
    if (Error e = zip.end(crc, total)) return e;
    bytesDone += static_cast<int64_t>(total);
    // A file that changed size since it was listed moves the total with it: the progress ends at
    // what was really packed, never past it.
    totalBytes += static_cast<int64_t>(total) - f.size;
    if (progress) progress(static_cast<int>(i + 1), static_cast<int>(files.size()), bytesDone, totalBytes);
  }
  return zip.finish();
}

Result<Collected> collectForUpload(const Context& ctx, const std::string& folder,
                                   const PackOptions& options) {
  auto collected = collectFiles(ctx, folder, options.maxFiles, options.maxRawBytes, options.neverPack);
  if (!collected) return collected;
  if (collected->files.empty()) {
    return fail(
        withHint(errf({"tidak ada file untuk diunggah di %s", "there are no files to upload in %s"}, folder),
                 {"Periksa folder (--dir) dan aturan .tavroignore.",
                  "Check the folder (--dir) and the .tavroignore rules."}));
  }
  if (options.beforePacking) options.beforePacking(*collected);
  return collected;
}

Result<zipResult> buildZip(const Context& ctx, const std::string& folder, const PackOptions& options) {
  auto collected = collectForUpload(ctx, folder, options);
  if (!collected) return fail(collected.error());
  zipResult result;
  result.Files = static_cast<int>(collected->files.size());
  for (const auto& f : collected->files) result.RawBytes += f.size;
  result.Skipped = collected->skipped;

  auto file = sys::createTemp(options.tempDir, "ferro-upload-", ".zip");
  if (!file) return fail(file.error());
  std::string path = (*file)->path();
  // The whole project, readable by its owner: removed even when a second Ctrl-C ends the process.
  sys::removeOnForcedExit(path);
  sys::Sha256 digest;
  limitWriter limited(
      [&](const char* data, size_t n) -> Error {
        if (Error e = (*file)->write(data, n)) return e;
        digest.update(data, n);
        return {};
      },
      options.maxZipBytes);
  Error err = writeZip(
      ctx, [&](const char* d, size_t n) { return limited.write(d, n); }, collected->files, options.workers,
      options.progress);
  if (!err) err = (*file)->close();
  if (err) {
    file->reset();
    (void)sys::removeFile(path);  // the failure that got us here is the one to report
    if (err.is(errZipTooBig())) {
      return fail(withLimitHint(
          errf({"zip lebih dari %s (batas upload)", "the zip is larger than %s (the upload limit)"},
               humanBytes(options.maxZipBytes))));
    }
    return fail(err);
  }
  result.Path = path;
  result.Size = limited.written();
  result.SHA256 = digest.hex();
  return result;
}

}  // namespace tavro
