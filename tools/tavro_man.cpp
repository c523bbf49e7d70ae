// tavro-man OUTDIR: writes the manual pages drawn from the command tree, English ones to
// OUTDIR/man1 and Indonesian ones to OUTDIR/id/man1. The date shown is SOURCE_DATE_EPOCH's, else
// today's (UTC).
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "base/uuid.hpp"
#include "frame/app.hpp"
#include "man_pages.hpp"
#include "sys/files.hpp"

namespace {

std::string pageDate() {
  std::time_t when = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"))
    when = static_cast<std::time_t>(std::atoll(epoch));
  char text[16];
  std::tm utc{};
  gmtime_r(&when, &utc);
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tavro-man OUTDIR\n";
    return 2;
  }
  tavro::app a(tavro::withDefaults(tavro::Env{}), std::make_shared<tavro::KeySource>(tavro::newUUIDv4()));
  tavro::cli::Command root = a.rootCmd();
  std::string date = pageDate();
  for (const auto& [lang, sub] : {std::pair<std::string, std::string>{"en", "man1"}, {"id", "id/man1"}}) {
    std::string dir = tavro::sys::joinPath(argv[1], sub);
    if (tavro::Error e = tavro::sys::mkdirAll(dir, 0755)) {
      std::cerr << e.text() << "\n";
      return 1;
    }
    for (const auto& page : tavro::manPages(root, lang, date)) {
      if (tavro::Error e =
              tavro::sys::writeFile(tavro::sys::joinPath(dir, page.name + ".1"), page.text, 0644)) {
        std::cerr << e.text() << "\n";
        return 1;
      }
    }
  }
  return 0;
}
