// The KEY=VALUE rules: the argument split of `env set`, the env-file reader (what `env import`
// sends, as the platform reads it) over any text, and the round trip of `env pull`'s lines: every
// pair the writer accepts, with a name the platform accepts, reads back as the same pair.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/records.hpp"
#include "commands/env_file.hpp"
#include "emulator/env_file_reader.hpp"

namespace {

void checkAssignment(const std::string& arg) {
  auto pair = tavro::parseAssignment(arg);
  if (!pair) return;
  auto eq = arg.find('=');
  if (eq == std::string::npos || pair->second != arg.substr(eq + 1)) std::abort();
  if (pair->first.empty() || arg.substr(0, eq).find(pair->first) == std::string::npos) std::abort();
}

void readWhole(const std::string& text) {
  tavro::emulator::EnvFileReader reader{text};
  std::string bad;
  for (size_t entries = 0;; ++entries) {
    bad.clear();
    auto entry = reader.next(bad);
    if (!entry && bad.empty()) return;            // the end
    if (entries > text.size() + 1) std::abort();  // every entry takes at least one line
  }
}

void roundTrip(const std::string& key, const std::string& value) {
  auto line = tavro::envFileLine(key, value);
  if (!line || !tavro::emulator::validKey(key)) return;
  tavro::emulator::EnvFileReader reader{*line};
  std::string bad;
  auto entry = reader.next(bad);
  if (!entry || entry->first != key || entry->second != value) std::abort();
  if (reader.next(bad) || !bad.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string whole(reinterpret_cast<const char*>(data), size);
  checkAssignment(whole);
  readWhole(whole);

  FuzzedDataProvider in(data, size);
  std::vector<tavro::api::EnvVar> vars;
  while (in.remaining_bytes() > 0 && vars.size() < 16) {
    tavro::api::EnvVar v;
    v.Key = in.ConsumeRandomLengthString(24);
    v.Value = in.ConsumeRandomLengthString(256);
    roundTrip(v.Key, v.Value);
    vars.push_back(std::move(v));
  }
  // The whole file: the entries that read back are the variables, sorted by key.
  auto file = tavro::envFileText("tavro env pull: fuzz", vars);
  if (!file) return 0;
  std::vector<std::pair<std::string, std::string>> expected, got;
  for (const auto& v : vars) expected.emplace_back(v.Key, v.Value);
  tavro::emulator::EnvFileReader reader{*file};
  std::string bad;
  for (;;) {
    auto entry = reader.next(bad);
    if (!entry) break;
    got.push_back(*entry);
  }
  // Sorted by key; the order among equal keys is the writer's own.
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  bool allValid =
      std::all_of(vars.begin(), vars.end(), [](const auto& v) { return tavro::emulator::validKey(v.Key); });
  if (allValid && (got != expected || !bad.empty())) std::abort();
  return 0;
}
