// tavro-emulator [--listen HOST:PORT] [--token TOKEN] [--state FILE] [--data DIR] [--speed FACTOR]
// [--fault SPEC]... [--tls CERT KEY | --tls auto]
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "base/uuid.hpp"
#include "emulator/emulator.hpp"
#include "emulator/tls_cert.hpp"

namespace {

// Goes to standard output when help is asked for, and to standard error after a complaint about a
// flag.
constexpr const char* kUsage =
    "usage: tavro-emulator [--listen HOST:PORT] [--token TOKEN] [--state FILE] [--data DIR]\n"
    "                      [--speed FACTOR] [--fault \"METHOD /prefix COUNT "
    "status=N|delay=MS|drop|cut=K\"]...\n"
    "                      [--tls CERT KEY | --tls auto]\n";

// The length check comes before stoi: nine digits at most, so 999999999 still fits an int and the
// conversion cannot overflow. "65536" passes the digit test but is refused by the range when high
// is 65535.
std::optional<int> number(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int n = std::stoi(text);
  if (n < low || n > high) return std::nullopt;
  return n;
}

// stod throws when no number starts the text or it does not fit a double; the catch turns both
// into nullopt.
std::optional<double> factor(const std::string& text) {
  try {
    size_t used = 0;
    double v = std::stod(text, &used);
    // A leftover tail such as the "x" in "2x" leaves used at 1 of 2 and is refused. Writing !(v >
    // 0) rather than v <= 0 also refuses NaN, and the upper bound refuses infinity.
    if (used != text.size() || !(v > 0) || v > 1e6) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The flags into options; the complaint when one is wrong.
std::optional<std::string> parse(int argc, char** argv, tavro::emulator::Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // An empty complaint stands for help, which main tells apart from a real one. Only a word in
    // flag position counts: in "--token -h" the "-h" is the token.
    if (flag == "-h" || flag == "--help") return std::string();
    if (i + 1 >= argc) return "missing value for " + flag;
    std::string value = argv[++i];
    if (flag == "--listen") {
      // The last colon splits host from port, so "::1:8080" gives "::1" and 8080. Text without a
      // colon and ":8080" are both refused.
      auto colon = value.rfind(':');
      auto port = colon == std::string::npos ? std::nullopt : number(value.substr(colon + 1), 0, 65535);
      if (!port || colon == 0) return "bad --listen " + value + " (HOST:PORT)";
      options.host = value.substr(0, colon);
      options.port = *port;
    } else if (flag == "--token") {
      options.token = value;
    } else if (flag == "--state") {
      options.statePath = value;
    } else if (flag == "--data") {
      options.dataDir = value;
    } else if (flag == "--speed") {
      auto speed = factor(value);
      if (!speed) return "bad --speed " + value + " (a number above 0)";
      options.speed = *speed;
    } else if (flag == "--tls") {
      // auto: a throw-away certificate, made once the data folder is known.
      if (value == "auto") {
        options.tlsCert = value;
        continue;
      }
      // The certificate was already taken as the value, so a second word must follow for the key;
      // i moves past it below.
      if (i + 1 >= argc) return std::string("missing key file for --tls (--tls CERT KEY, or --tls auto)");
      options.tlsCert = value;
      options.tlsKey = argv[++i];
    } else if (flag == "--fault") {
      auto fault = tavro::emulator::parseFault(value);
      if (!fault) return "bad --fault " + value;
      options.faults.push_back(*fault);
    } else {
      return "unknown flag " + flag;
    }
  }
  return std::nullopt;
}

// The signal handlers below can capture nothing, since std::signal takes a plain function pointer,
// so they reach the server through this pointer.
tavro::emulator::Emulator* running = nullptr;

}  // namespace

int main(int argc, char** argv) {
  tavro::emulator::Options options;
  // Help exits with 0; a wrong flag exits with 2, while the later start-up failures exit with 1.
  if (auto complaint = parse(argc, argv, options)) {
    if (complaint->empty()) {
      std::cout << kUsage;
      return 0;
    }
    std::cerr << *complaint << "\n" << kUsage;
    return 2;
  }
  // No built-in token: a random one unless given.
  if (options.token.empty()) options.token = "tavro_pat_emu_" + tavro::newUUIDv4().substr(0, 8);
  if (options.host != "127.0.0.1" && options.host != "localhost" && options.host != "::1") {
    std::cerr << "warning: listening on " << options.host << ", reachable from other machines\n";
  }
  // A damaged state file is left alone rather than replaced by a fresh one.
  if (!options.statePath.empty()) {
    std::ifstream in(options.statePath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto state = tavro::parseJSON(text);
    // A file that cannot be opened leaves the stream failed and passes this check, so a first run
    // may name a new state file. The iterators read past the stream's own flags, so an opened file
    // still counts as good here.
    if (in && (!state || !state->is_object())) {
      std::cerr << "the state file " << options.statePath << " is not an emulator state (a JSON object)\n";
      return 1;
    }
  }
  // Kept now because tlsCert is overwritten with the path of the generated file, and the output at
  // the end still needs to know.
  bool throwAway = options.tlsCert == "auto";
  if (throwAway) {
    // The folder made up here stays in the options, so stored uploads land in it as well.
    if (options.dataDir.empty())
      options.dataDir =
          (std::filesystem::temp_directory_path() / ("tavro-emulator-" + tavro::newUUIDv4().substr(0, 8)))
              .string();
    // A failure needs no report here: writing the key file into the missing folder then fails and
    // fills in the reason.
    std::error_code ignored;
    std::filesystem::create_directories(options.dataDir, ignored);
    std::string why;
    auto files = tavro::emulator::makeThrowAwayCertificate(options.dataDir, options.host, why);
    if (!files) {
      std::cerr << "cannot make a certificate for HTTPS: " << why << "\n";
      return 1;
    }
    options.tlsCert = files->cert;
    options.tlsKey = files->key;
  }
  tavro::emulator::Emulator emulator(options);
  if (!emulator.valid()) {
    std::cerr << "cannot serve HTTPS with the certificate " << options.tlsCert << " and the key "
              << options.tlsKey << " (PEM files, the key matching the certificate)\n";
    return 1;
  }
  // Cleared so that a code left by an earlier call is not reported as the reason; a failed bind
  // that sets none reads "no address to listen on".
  errno = 0;
  int port = emulator.bind();
  if (port < 0) {
    // Copied at once, before building strings or printing can change errno.
    int code = errno;
    std::string reason = code ? std::strerror(code) : "no address to listen on";
    // Fits the system's text into the sentence: "Address already in use" becomes "address already
    // in use". The cast keeps a negative char from tolower, which is undefined for it.
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    std::cerr << "cannot listen on " << options.host << ":" << options.port << ": " << reason << "\n";
    return 1;
  }
  // Ctrl-C and SIGTERM end the server cleanly: answers in flight finish, open streams end.
  running = &emulator;
  std::signal(SIGINT, [](int) { running->stop(); });
  std::signal(SIGTERM, [](int) { running->stop(); });
  std::string url =
      (options.tlsCert.empty() ? "http://" : "https://") + options.host + ":" + std::to_string(port);
  // The export lines can be pasted into a shell. The address carries the port bind returned, not
  // the one asked for, and the flush makes it visible before serving starts even when output goes
  // to a pipe.
  std::cout
      << "tavro-emulator listening on " << url << "\n"
      << "export TAVROHUB_API_URL=" << url << "\n"
      << "export TAVROHUB_TOKEN=" << options.token << "\n"
      << (throwAway
              ? "# a throw-away certificate, trusted by this shell's programs only:\nexport SSL_CERT_FILE=" +
                    options.tlsCert + "\n"
              : "")
      << std::flush;
  emulator.serve();
  return 0;
}
