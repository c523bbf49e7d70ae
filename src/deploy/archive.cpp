#include "deploy/archive.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/format.hpp"
#include "base/sha256.hpp"
#include "base/strings.hpp"
#include "base/zip_writer.hpp"
#include "frame/errors.hpp"
#include "frame/output.hpp"
#include "sys/files.hpp"

namespace tavro {
namespace {

constexpr int kLevel = 5;
// Files up to this size are read and compressed whole on a worker; larger ones are streamed.
constexpr int64_t kWholeFileMax = 4 << 20;
// Input bytes compressed ahead of the writer, at most (bounds the memory of the pipeline).
constexpr int64_t kAheadBytes = 16 << 20;
constexpr size_t kStreamChunk = 256 << 10;

bool compressedWhole(const srcFile& f) {
  return f.size <= kWholeFileMax;
}

Result<std::string> readWhole(const srcFile& f) {
  auto file = sys::openForReading(f.abs);
  if (!file) return fail(file.error());
  std::string data(static_cast<size_t>(std::max<int64_t>(f.size, 0)), '\0');
  size_t have = 0;
  for (;;) {
    if (have == data.size()) data.resize(data.size() * 2 + 4096);  // the file grew since the walk
    auto n = (*file)->read(data.data() + have, data.size() - have);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    have += *n;
  }
  data.resize(have);
  return data;
}

// One entry compressed ahead of the writer.
struct Packed {
  std::string data;
  uint32_t crc = 0;
  uint64_t size = 0;
  Error err;
  bool ready = false;
};

class Pipeline {
 public:
  Pipeline(const std::vector<srcFile>& files, int workers) : files_(files), packed_(files.size()) {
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

  // The compressed entry `i`, once ready; the writer calls this in order.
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
      ahead_ -= files_[i].size;
      std::string().swap(packed_[i].data);
    }
    cv_.notify_all();
  }

 private:
  void work() {
    libdeflate_compressor* c = libdeflate_alloc_compressor(kLevel);
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] {
          return stop_ || next_ >= files_.size() || !compressedWhole(files_[next_]) ||
                 ahead_ + files_[next_].size <= kAheadBytes || next_ <= writerAt_;
        });
        if (stop_ || next_ >= files_.size()) break;
        i = next_++;
        if (!compressedWhole(files_[i])) continue;  // the writer streams it
        ahead_ += files_[i].size;
      }
      Packed result;
      auto raw = readWhole(files_[i]);
      if (!raw) {
        result.err = raw.error();
      } else {
        result.size = raw->size();
        result.crc = static_cast<uint32_t>(libdeflate_crc32(0, raw->data(), raw->size()));
        result.data.resize(libdeflate_deflate_compress_bound(c, raw->size()));
        size_t n =
            libdeflate_deflate_compress(c, raw->data(), raw->size(), result.data.data(), result.data.size());
        result.data.resize(n);
      }
      {
        std::lock_guard lock(m_);
        result.ready = true;
        packed_[i] = std::move(result);
      }
      cv_.notify_all();
    }
    libdeflate_free_compressor(c);
  }

  const std::vector<srcFile>& files_;
  std::vector<Packed> packed_;
  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable cv_;
  size_t next_ = 0;
  size_t writerAt_ = 0;
  int64_t ahead_ = 0;
  bool stop_ = false;
};

// A large file: read, deflated and checksummed in pieces on the writer's own thread.
Error streamEntry(const srcFile& f, ZipWriter& zip) {
  auto file = sys::openForReading(f.abs);
  if (!file) return file.error();
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return newError("deflate: init");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, deflateEnd);
  std::vector<char> in(kStreamChunk), out(kStreamChunk);
  uint32_t crc = 0;
  uint64_t total = 0;
  for (bool last = false; !last;) {
    auto n = (*file)->read(in.data(), in.size());
    if (!n) return n.error();
    last = *n == 0;
    crc = static_cast<uint32_t>(libdeflate_crc32(crc, in.data(), *n));
    total += *n;
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(*n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      size_t have = out.size() - z.avail_out;
      if (have > 0) {
        if (Error e = zip.data(out.data(), have)) return e;
      }
    } while (z.avail_out == 0);
  }
  return zip.end(crc, total);
}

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
               const std::vector<srcFile>& files, int workers) {
  if (workers <= 0) workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ZipWriter zip(sink);
  Pipeline pipeline(files, workers);
  for (size_t i = 0; i < files.size(); ++i) {
    if (Error e = ctx.err()) return e;
    const srcFile& f = files[i];
    if (!compressedWhole(f)) {
      if (Error e = zip.begin(f.rel, f.exec)) return e;
      if (Error e = streamEntry(f, zip)) return e;
      continue;
    }
    Packed& p = pipeline.wait(i);
    if (p.err) return p.err;
    if (Error e = zip.begin(f.rel, f.exec)) return e;
    if (Error e = zip.data(p.data.data(), p.data.size())) return e;
    if (Error e = zip.end(p.crc, p.size)) return e;
    pipeline.release(i);
  }
  return zip.finish();
}

Result<zipResult> buildZip(const Context& ctx, const std::string& folder, const PackOptions& options) {
  auto collected = collectFiles(ctx, folder, options.maxFiles, options.maxRawBytes);
  if (!collected) return fail(collected.error());
  if (collected->files.empty()) {
    return fail(
        withHint(errf({"tidak ada file untuk diunggah di %s", "there are no files to upload in %s"}, folder),
                 {"Periksa folder (--dir) dan aturan .tavroignore.",
                  "Check the folder (--dir) and the .tavroignore rules."}));
  }
  zipResult result;
  result.Files = static_cast<int>(collected->files.size());
  for (const auto& f : collected->files) result.RawBytes += f.size;
  result.Skipped = collected->skipped;

  auto file = sys::createTemp(options.tempDir, "ferro-upload-", ".zip");
  if (!file) return fail(file.error());
  std::string path = (*file)->path();
  Sha256 digest;
  limitWriter limited(
      [&](const char* data, size_t n) -> Error {
        if (Error e = (*file)->write(data, n)) return e;
        digest.update(data, n);
        return {};
      },
      options.maxZipBytes);
  Error err = writeZip(
      ctx, [&](const char* d, size_t n) { return limited.write(d, n); }, collected->files, options.workers);
  if (!err) err = (*file)->close();
  if (err) {
    file->reset();
    sys::removeFile(path);
    if (err.is(errZipTooBig())) {
      return fail(limitErrorText(
          format("zip lebih dari %s (batas upload)", humanBytes(options.maxZipBytes)),
          format("the zip is larger than %s (the upload limit)", humanBytes(options.maxZipBytes))));
    }
    return fail(err);
  }
  result.Path = path;
  result.Size = limited.written();
  result.SHA256 = digest.hex();
  return result;
}

std::string uploadName(const std::string& folder) {
  std::string p = folder;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  std::string out;
  std::string_view rest = last;
  while (!rest.empty()) {
    Rune r = decodeRune(rest);
    char32_t c = r.valid ? r.value : 0xFFFD;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_';
    out += keep ? static_cast<char>(c) : '-';
    rest.remove_prefix(r.width);
  }
  size_t first = out.find_first_not_of(".-");
  out = first == std::string::npos ? "" : out.substr(first, out.find_last_not_of(".-") - first + 1);
  if (out.size() > 100) out.resize(100);
  if (out.empty()) out = "source";
  return out + ".zip";
}

bool isHomeOrRoot(const std::string& path, const std::string& home) {
  if (sys::parentDir(path) == path) return true;
  if (home.empty()) return false;
  auto cleanHome = sys::absolutePath(home);
  return cleanHome && *cleanHome == path;
}

}  // namespace tavro
