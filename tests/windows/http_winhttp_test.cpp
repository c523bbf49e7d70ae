// The WinHTTP transport's failures: the texts of the libcurl transport, deadlines and cancellation
// that end a request at once.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "api/client.hpp"
#include "base/context.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"
#include "sys/http.hpp"

namespace tavro::sys {
namespace {

// A loopback port that accepts connections (the system completes them) and never answers.
class SilentServer {
 public:
  SilentServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(socket_, 16);
    int len = sizeof addr;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { closesocket(socket_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/me"; }
  // A port that nobody listens on: this one, closed.
  int port() const { return port_; }

 private:
  SOCKET socket_;
  int port_ = 0;
};

HttpRequest get(const std::string& url) {
  HttpRequest r;
  r.method = "GET";
  r.url = url;
  return r;
}

TEST(WinHttp, NoConnectionGivesTheSameTextAsOnLinux) {
  int port;
  {
    SilentServer closed;
    port = closed.port();
  }
  auto t = newDefaultTransport([](const std::string&) { return std::string(); });
  auto r = t->send(Context::background(), get("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Couldn't connect to server");
}

TEST(WinHttp, TheDeadlineEndsAnUnansweredRequest) {
  SilentServer server;
  auto t = newDefaultTransport([](const std::string&) { return std::string(); });
  auto start = Clock::now();
  auto r = t->send(Context::background().withTimeout(std::chrono::milliseconds(500)), get(server.url()));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(errDeadlineExceeded())) << r.error().text();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(WinHttp, CancellationEndsABlockedRequestAtOnce) {
  SilentServer server;
  auto t = newDefaultTransport([](const std::string&) { return std::string(); });
  Context ctx = Context::background().withCancel();
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ctx.cancel();
  });
  auto start = Clock::now();
  auto r = t->send(ctx, get(server.url()));
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(errCanceled())) << r.error().text();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

// A 200 MiB upload goes out in pieces as it is read: the process grows by far less than the file,
// and the progress ends at the whole size.
TEST(WinHttp, AnUploadIsStreamedInLittleMemory) {
  testing::TempDir dir;
  const int64_t size = 200LL << 20;
  std::string file = dir.write("big.zip", "");
  std::filesystem::resize_file(std::filesystem::path(file), static_cast<uintmax_t>(size));
  testing::TestServer server;
  api::Client client;
  client.Token = "tavro_pat_TOKEN";
  api::UploadTicket ticket;
  ticket.URL = server.url() + "/sink/big";
  std::pair<int64_t, int64_t> last;
  long before = testing::peakMemoryKiB();
  Error e = client.Upload(Context::background(), ticket, file, size, [&](int64_t done, int64_t total) {
    last = {done, total};
  });
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(server.requests().at(0).body, std::to_string(size));
  EXPECT_EQ(last, std::make_pair(size, size));
  EXPECT_LT(testing::peakMemoryKiB() - before, 32 * 1024) << "KiB grown while sending 200 MiB";
}

}  // namespace
}  // namespace tavro::sys
