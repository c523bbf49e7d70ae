// The upload archive's round trip: files with names, sizes, contents and modes the input chooses go
// through the zip writer (with 1 to 3 compression threads), and a small reader written here, apart
// from the writer, finds every entry again: the same names in the same order, sizes, CRCs, modes
// and bytes, and the central directory agrees with the local headers and data descriptors.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "deploy/archive.hpp"
#include "sys/files.hpp"

namespace {

struct Input {
  std::string name, content;
  bool exec;
};

uint32_t u32(const std::string& z, size_t at) {
  if (at + 4 > z.size()) std::abort();
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(z[at + static_cast<size_t>(i)]);
  return v;
}
uint16_t u16(const std::string& z, size_t at) {
  if (at + 2 > z.size()) std::abort();
  return static_cast<uint16_t>(static_cast<unsigned char>(z[at]) | static_cast<unsigned char>(z[at + 1])
                                                                       << 8);
}
void expect(bool ok) {
  if (!ok) std::abort();
}

// Raw deflate data from `at`: the bytes it inflates to and how many compressed bytes it took.
std::pair<std::string, size_t> inflateAt(const std::string& z, size_t at) {
  z_stream s{};
  expect(inflateInit2(&s, -15) == Z_OK);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data() + at));
  s.avail_in = static_cast<uInt>(z.size() - at);
  std::string out;
  char buf[16384];
  int rc;
  do {
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    expect(rc == Z_OK || rc == Z_STREAM_END);
    out.append(buf, sizeof buf - s.avail_out);
  } while (rc != Z_STREAM_END);
  size_t used = s.total_in;
  inflateEnd(&s);
  return {out, used};
}

void readBack(const std::string& z, const std::vector<Input>& files) {
  expect(z.size() >= 22);
  size_t eocd = z.size() - 22;
  expect(u32(z, eocd) == 0x06054b50 && u16(z, eocd + 20) == 0);
  expect(u16(z, eocd + 8) == files.size() && u16(z, eocd + 10) == files.size());
  size_t cd = u32(z, eocd + 16), cdSize = u32(z, eocd + 12);
  expect(cd + cdSize == eocd);
  for (const Input& f : files) {
    expect(u32(z, cd) == 0x02014b50 && u16(z, cd + 10) == 8);
    uint16_t flags = u16(z, cd + 8);
    uint32_t crc = u32(z, cd + 16), csize = u32(z, cd + 20), usize = u32(z, cd + 24);
    size_t nameLen = u16(z, cd + 28), extraLen = u16(z, cd + 30), commentLen = u16(z, cd + 32);
    uint32_t external = u32(z, cd + 38);
    size_t local = u32(z, cd + 42);
    expect(cd + 46 + nameLen <= z.size() && z.compare(cd + 46, nameLen, f.name) == 0);
    expect(external >> 16 == (f.exec ? 0100755u : 0100644u));
    uint32_t wantCRC = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(f.content.data()), static_cast<uInt>(f.content.size())));
    expect(crc == wantCRC && usize == f.content.size());

    expect(u32(z, local) == 0x04034b50 && u16(z, local + 6) == flags && u16(z, local + 8) == 8);
    size_t localName = u16(z, local + 26), localExtra = u16(z, local + 28);
    expect(localName == nameLen && z.compare(local + 30, nameLen, f.name) == 0);
    size_t dataAt = local + 30 + localName + localExtra;
    auto [bytes, used] = inflateAt(z, dataAt);
    expect(used == csize && bytes == f.content);
    size_t descriptor = dataAt + used;
    expect(u32(z, descriptor) == 0x08074b50 && u32(z, descriptor + 4) == crc &&
           u32(z, descriptor + 8) == csize && u32(z, descriptor + 12) == usize);
    cd += 46 + nameLen + extraLen + commentLen;
  }
  expect(cd == eocd);
}

// A folder of this process's own for the files the writer reads.
const std::string& workDir() {
  // Never destroyed: the exit handler that removes the folder runs after static destructors.
  static const std::string& dir =
      *new std::string((access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                       std::string("/tavro-fuzz-zip-") + std::to_string(getpid()));
  static const bool made = [] {
    if (tavro::sys::mkdirAll(dir, 0700)) std::abort();
    std::atexit([] { std::filesystem::remove_all(dir); });
    return true;
  }();
  (void)made;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  int workers = in.ConsumeIntegralInRange(1, 3);
  std::vector<Input> inputs;
  std::vector<tavro::srcFile> files;
  while (in.remaining_bytes() > 0 && inputs.size() < 8) {
    Input f;
    f.name = in.ConsumeRandomLengthString(64);
    if (f.name.empty()) f.name = "x";
    f.exec = in.ConsumeBool();
    // Either bytes as they come or one byte repeated (long runs, what deflate shortens most).
    if (in.ConsumeBool()) {
      f.content = in.ConsumeRandomLengthString(8192);
    } else {
      size_t run = in.ConsumeIntegralInRange<size_t>(0, 1 << 18);
      f.content.assign(run, static_cast<char>(in.ConsumeIntegral<uint8_t>()));
    }
    std::string path = workDir() + "/" + std::to_string(inputs.size());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(f.content.data(), static_cast<std::streamsize>(f.content.size()));
    auto info = tavro::sys::statInfo(path);
    if (!info) std::abort();
    files.push_back({f.name, path, info->size, f.exec, info->id});
    inputs.push_back(std::move(f));
  }
  if (files.empty()) return 0;
  std::string zip;
  tavro::Error e = tavro::writeZip(
      tavro::Context::background(),
      [&zip](const char* bytes, size_t n) {
        zip.append(bytes, n);
        return tavro::Error{};
      },
      files, workers);
  if (e) std::abort();
  readBack(zip, inputs);
  return 0;
}
