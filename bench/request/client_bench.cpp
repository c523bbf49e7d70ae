// One program run of the API client: `tavro-bench-client get URL` makes one GET of URL/v1/me;
// `tavro-bench-client upload URL FILE` sends FILE to the storage address URL.
#include <iostream>

#include "api/client.hpp"
#include "sys/files.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  tavro::api::Client client;
  client.BaseURL = argv[2];
  client.Token = "bench";
  tavro::Context ctx = tavro::Context::background();
  if (mode == "get") {
    auto me = client.Me(ctx);
    if (!me) std::cerr << me.error().text() << "\n";
    return me ? 0 : 1;
  }
  if (mode == "upload" && argc == 4) {
    auto info = tavro::sys::statInfo(argv[3]);
    if (!info) return 1;
    const int64_t bytes = info->size;
    tavro::api::UploadTicket ticket;
    ticket.URL = argv[2];
    tavro::Error e = client.Upload(ctx, ticket, argv[3], bytes, nullptr);
    if (e) std::cerr << e.text() << "\n";
    return e ? 1 : 0;
  }
  return 2;
}
