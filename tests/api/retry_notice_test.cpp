#include <gtest/gtest.h>

#include "support/api_env.hpp"

namespace tavro {
namespace {

using testing::Answer;
using testing::ApiEnv;

// On a terminal each pause before another attempt says one line on standard error: what failed,
// which attempt comes, and the wait. Off a terminal retries stay silent, as before.
TEST(RetryNotice, OneLinePerPauseOnATerminalOnly) {
  struct Case {
    std::string name;
    bool terminal;
    std::string lang, err;
  } cases[] = {
      {"terminal", true, "en",
       "HTTP 503; trying again (attempt 2 of 5) in 0.1 s…\nHTTP 429; trying again (attempt 3 of 5) in 0.1 "
       "s…\n"},
      {"terminal, Indonesian", true, "id",
       "HTTP 503; mencoba lagi (percobaan 2 dari 5) dalam 0.1 s…\n"
       "HTTP 429; mencoba lagi (percobaan 3 dari 5) dalam 0.1 s…\n"},
      {"off a terminal", false, "en", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiEnv t;
    t.signIn();
    t.env.stderrTTY = c.terminal;
    t.env.retryPause = std::chrono::milliseconds(100);
    t.server.on("GET", "/v1/orgs", Answer::json(503, R"({"status":503,"code":"unavailable","message":"x"})"));
    t.server.on("GET", "/v1/orgs", Answer::json(429, R"({"status":429,"code":"slow_down","message":"x"})"));
    t.get("/v1/orgs", R"({"items":[]})");
    auto r = t.run({"orgs", "--lang", c.lang});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace tavro
