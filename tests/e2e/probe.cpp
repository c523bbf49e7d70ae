// A small program for whole-process tests of the signal watch and the hidden prompt.
//   probe wait [KEEP FORGET]  registers KEEP and FORGET for removal on a forced exit, forgets
//                 FORGET again, prints "ready", waits; prints "canceled" on the first signal,
//                 then keeps waiting
//   probe secret  asks for a secret on the console; prints its length, or "canceled" (exit 130)
//   probe upload URL FILE SIZE  sends the file to a storage address
//   probe store NAME  keeps standard input in the system's credential store under NAME, as tavro
//                 keeps a token there (its schema, its attributes)
#include <cstring>
#include <iostream>
#include <iterator>

#include "api/client.hpp"
#include "frame/prompt.hpp"
#include "sys/cleanup.hpp"
#include "sys/credentials.hpp"
#include "sys/signals.hpp"

int main(int argc, char** argv) {
  tavro::Context run = tavro::Context::background();
  tavro::sys::watchSignals(run);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "wait") {
    if (argc == 4) {
      tavro::sys::removeOnForcedExit(argv[2]);
      tavro::sys::removeOnForcedExit(argv[3]);
      tavro::sys::forgetRemoval(argv[3]);
    }
    std::cout << "ready" << std::endl;
    (void)run.sleep(std::chrono::seconds(60));
    std::cout << (run.done() ? "canceled" : "timeout") << std::endl;
    (void)tavro::Context::background().sleep(std::chrono::seconds(60));
    return 0;
  }
  if (mode == "secret") {
    auto secret = tavro::readSecretTTY(run, "Token: ");
    if (!secret) {
      std::cout << (run.done() ? "canceled" : secret.error().text()) << std::endl;
      return run.done() ? 130 : 1;
    }
    std::cout << "got " << secret->size() << " chars" << std::endl;
    return 0;
  }
  if (mode == "upload" && argc == 5) {
    tavro::api::Client client;
    tavro::api::UploadTicket ticket;
    ticket.URL = argv[2];
    int64_t size = std::stoll(argv[4]);
    tavro::Error e = client.Upload(run, ticket, argv[3], size, [](int64_t, int64_t) {});
    std::cout << (e ? e.text() : "uploaded") << std::endl;
    return e ? 1 : 0;
  }
  if (mode == "store" && argc == 3) {
    std::string value((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    tavro::Error e = tavro::sys::writeCredential(run, argv[2], value);
    std::cout << (e ? e.text() : "stored") << std::endl;
    return e ? 1 : 0;
  }
  return 2;
}
