#include <gtest/gtest.h>

#include <thread>

#include "base/context.hpp"
#include "base/one_slot.hpp"
#include "base/url.hpp"

namespace tavro {
namespace {

TEST(URL, ParsesAndWritesTheStandardForm) {
  struct Case {
    std::string in, scheme, host, path, out;
  };
  std::vector<Case> cases = {
      {"HTTPS://api.test:8443/v1//?q=1", "https", "api.test:8443", "/v1//", "https://api.test:8443/v1//?q=1"},
      {"http://user@h/p#frag", "http", "h", "/p", "http://user@h/p#frag"},
      {"mailto:someone@x.test", "mailto", "", "", "mailto:someone@x.test"},
      {"api.test/v1", "", "", "api.test/v1", "api.test/v1"},
  };
  for (const auto& c : cases) {
    auto u = parseURL(c.in);
    ASSERT_TRUE(u) << c.in;
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->toString(), c.out);
  }
  EXPECT_FALSE(parseURL("http://a b/"));
  EXPECT_FALSE(parseURL(":nothing"));
  EXPECT_FALSE(parseURL("http://x/\n"));
}

TEST(URL, ResolvesRedirectTargets) {
  auto base = *parseURL("https://api.test:8443/v1/apps/a1?x=1");
  struct Case {
    std::string ref, want;
  };
  for (const auto& c : std::vector<Case>{
           {"https://other.test/p", "https://other.test/p"},
           {"//cdn.test/f", "https://cdn.test/f"},
           {"/v2/x?y=2", "https://api.test:8443/v2/x?y=2"},
           {"b1", "https://api.test:8443/v1/apps/b1"},
           {"../orgs/./o1", "https://api.test:8443/v1/orgs/o1"},
           {"../../../../up", "https://api.test:8443/up"},
           {"?z=3", "https://api.test:8443/v1/apps/a1?z=3"},
           {"", "https://api.test:8443/v1/apps/a1?x=1"},
       }) {
    auto got = resolveReference(base, c.ref);
    ASSERT_TRUE(got) << c.ref;
    EXPECT_EQ(got->toString(), c.want) << c.ref;
  }
}

TEST(Context, CancellationEndsASleepAtOnce) {
  Context ctx = Context::background();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ctx.cancel();
  });
  auto start = Clock::now();
  Error e = ctx.sleep(std::chrono::seconds(30));
  canceller.join();
  EXPECT_TRUE(e.is(errCanceled()));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(Context, ChildrenFollowTheirParentAndTheirDeadline) {
  Context parent = Context::background();
  Context child = parent.withCancel();
  Context timed = parent.withTimeout(std::chrono::milliseconds(5));
  EXPECT_FALSE(child.done());
  EXPECT_TRUE(timed.sleep(std::chrono::seconds(10)).is(errDeadlineExceeded()));
  parent.cancel();
  EXPECT_TRUE(child.err().is(errCanceled()));
  EXPECT_FALSE(Context::background().sleep(std::chrono::milliseconds(1)));
}

TEST(OneSlot, KeepsTheFirstValueAndGivesUpOnCancellation) {
  OneSlot<int> slot;
  slot.put(1);
  slot.put(2);  // never blocks, dropped
  EXPECT_EQ(slot.wait(Context::background()), 1);
  OneSlot<int> empty;
  Context ctx = Context::background();
  ctx.cancel();
  EXPECT_FALSE(empty.wait(ctx));
}

}  // namespace
}  // namespace tavro
