// tavro-emulator [--listen HOST:PORT] [--token TOKEN] [--state FILE] [--data DIR] [--speed FACTOR] [--fault
// SPEC]...
#include <csignal>
#include <iostream>
#include <string>
#include <thread>

#include "base/uuid.hpp"
#include "emulator/emulator.hpp"

int main(int argc, char** argv) {
  tavro::emulator::Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--listen") {
      auto colon = value.rfind(':');
      options.host = value.substr(0, colon);
      options.port = std::stoi(value.substr(colon + 1));
    } else if (flag == "--token") {
      options.token = value;
    } else if (flag == "--state") {
      options.statePath = value;
    } else if (flag == "--fault") {
      auto fault = tavro::emulator::parseFault(value);
      if (!fault) {
        std::cerr << "bad --fault " << value << " (METHOD /prefix COUNT status=N|delay=MS|drop|cut=K)\n";
        return 2;
      }
      options.faults.push_back(*fault);
    } else if (flag == "--data") {
      options.dataDir = value;
    } else if (flag == "--speed") {
      options.speed = std::stod(value);
    } else {
      std::cerr << "unknown flag " << flag << "\n";
      return 2;
    }
  }
  // No built-in token: a random one unless given.
  if (options.token.empty()) options.token = "tavro_pat_emu_" + tavro::newUUIDv4().substr(0, 8);
  if (options.host != "127.0.0.1" && options.host != "localhost" && options.host != "::1") {
    std::cerr << "warning: listening on " << options.host << ", reachable from other machines\n";
  }
  tavro::emulator::Emulator emulator(options);
  int port = emulator.bind();
  if (port < 0) {
    std::cerr << "cannot listen on " << options.host << ":" << options.port << "\n";
    return 1;
  }
  // Ctrl-C and SIGTERM end the server cleanly: answers in flight finish, the state is saved.
  static tavro::emulator::Emulator* running = &emulator;
  std::signal(SIGINT, [](int) { running->stop(); });
  std::signal(SIGTERM, [](int) { running->stop(); });
  std::string url = "http://" + options.host + ":" + std::to_string(port);
  std::cout << "tavro-emulator listening on " << url << "\n"
            << "export TAVROHUB_API_URL=" << url << "\n"
            << "export TAVROHUB_TOKEN=" << options.token << "\n"
            << std::flush;
  emulator.serve();
  return 0;
}
