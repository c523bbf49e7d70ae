// A loopback HTTP server for benchmarks: answers GET /v1/me, swallows PUT bodies without keeping
// them. Prints its port, then serves until killed. `--tls CERT KEY` serves HTTPS.
#include <httplib.h>

#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  std::unique_ptr<httplib::Server> made;
  if (argc == 4 && std::string(argv[1]) == "--tls")
    made = std::make_unique<httplib::SSLServer>(argv[2], argv[3]);
  else
    made = std::make_unique<httplib::Server>();
  httplib::Server& server = *made;
  // Headers and body leave in separate writes: without this the body waits for the client's
  // delayed acknowledgement (40 ms), which would dwarf what is measured.
  server.set_tcp_nodelay(true);
  server.Get("/v1/me", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"user":{"id":"u1","name":"Bench"},"orgs":[]})", "application/json");
  });
  server.Put(".*", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
    reader([](const char*, size_t) { return true; });
    res.status = 200;
  });
  server.set_payload_max_length(1ull << 40);
  int port = server.bind_to_any_port("127.0.0.1");
  std::cout << port << std::endl;
  server.listen_after_bind();
}
