// A loopback HTTP server for benchmarks: answers GET /v1/me, swallows PUT bodies without keeping
// them. Prints its port, then serves until killed.
#include <httplib.h>

#include <iostream>

int main() {
  httplib::Server server;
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
