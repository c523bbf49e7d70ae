/*
 * Tests the terminal input helpers: reading one trimmed line that can be cancelled, refusing to
 * open what is not a web address, and telling files from folders. The browser cases use only
 * refused addresses, so a passing run launches nothing.
 */
#include "frame/prompt.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

#include "support/temp_dir.hpp"

namespace tavro {
namespace {

TEST(ReadLine, TrimsAndStopsAtTheFirstLineFeed) {
  struct Case {
    std::string input, want;
  };
  // Empty input is a success with an empty string, not an error, and the 10000 character line must
  // arrive uncut.
  std::vector<Case> cases = {
      {"tavro_pat_abc", "tavro_pat_abc"},
      {"  tavro_pat_abc \r\nsecond line\n", "tavro_pat_abc"},
      {"", ""},
      {std::string(10000, 'x') + "\n", std::string(10000, 'x')},
  };
  for (const auto& c : cases) {
    StringReader in(c.input);
    auto got = readLine(Context::background(), in);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
}

// A stream that never delivers, to show that a waiting read is abandoned on cancellation.
class BlockingReader : public Reader {
 public:
  std::size_t read(char*, std::size_t) override {
    std::unique_lock lock(m_);
    // The predicate is always false, so even a spurious wakeup goes back to waiting.
    cv_.wait(lock, [] { return false; });
    return 0;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
};

TEST(ReadLine, CancellationEndsTheWaitAtOnce) {
  // Lives for the whole process: the abandoned reader keeps using it.
  static BlockingReader* in = new BlockingReader;
  Context ctx = Context::background();
  // Cancelling before the read keeps the test free of timing and of a second thread.
  ctx.cancel();
  auto got = readLine(ctx, *in);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(errCanceled()));
}

TEST(OpenBrowser, OnlyWebAddressesAreOpened) {
  EXPECT_EQ(openBrowser("mailto:x@y.test").text(), "not a web URL: \"mailto:x@y.test\"");
  EXPECT_EQ(openBrowser("file:///etc/passwd").text(), "not a web URL: \"file:///etc/passwd\"");
  // A web scheme is not enough: the space makes this address invalid.
  EXPECT_EQ(openBrowser("http://a b").text(), "not a web URL: \"http://a b\"");
}

TEST(FileExists, FalseForFoldersAndMissingPaths) {
  testing::TempDir dir;
  EXPECT_TRUE(fileExists(dir.write("f", "x")));
  EXPECT_FALSE(fileExists(dir.path()));
  EXPECT_FALSE(fileExists(dir.join("missing")));
}

}  // namespace
}  // namespace tavro
