// `tavro-pack <folder> <out.zip>`: the packing step of a deploy (walk, ignore, zip, SHA-256), run
// alone for the packing benchmark. Prints the archive's SHA-256. TAVRO_PACK_WORKERS sets the
// number of compression threads (default: one per core).
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "deploy/archive.hpp"
#include "frame/errors.hpp"
#include "sys/files.hpp"
#include "sys/process_setup.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tavro-pack <folder> <out.zip>\n";
    return 2;
  }
  tavro::sys::settleAllocator();  // as the program does at start
  tavro::PackOptions options;
  options.tempDir = tavro::sys::parentDir(argv[2]);
  if (const char* w = std::getenv("TAVRO_PACK_WORKERS")) options.workers = std::atoi(w);
  auto zip = tavro::buildZip(tavro::Context::background(), argv[1], options);
  if (!zip) {
    std::cerr << tavro::formatError(zip.error(), tavro::Language::English);
    return 1;
  }
  // Windows' rename does not replace: the previous run's archive goes first.
  std::remove(argv[2]);
  if (std::rename(zip->Path.c_str(), argv[2]) != 0) {
    std::perror("rename");
    std::remove(zip->Path.c_str());
    return 1;
  }
  std::cout << zip->SHA256 << "\n";
  return 0;
}
