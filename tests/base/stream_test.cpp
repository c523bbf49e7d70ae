#include "base/stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

std::vector<std::string> written;
WriteResult sinkResult = WriteResult::Written;

WriteResult recordingSink(std::string_view text) {
  written.emplace_back(text);
  return sinkResult;
}

class LineWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    written.clear();
    sinkResult = WriteResult::Written;
  }
};

TEST_F(LineWriterTest, OneWritePerCompletedLine) {
  LineWriter w(recordingSink);
  w << "==> "
    << "Building" << '\n';
  EXPECT_EQ(written, std::vector<std::string>{"==> Building\n"});
  w << "partial";
  EXPECT_EQ(written.size(), 1u);  // held until the line ends or a flush
  w.flush();
  EXPECT_EQ(written.back(), "partial");
  w.flush();
  EXPECT_EQ(written.size(), 2u);  // nothing left, nothing written
}

TEST_F(LineWriterTest, LargeTextGoesStraightThroughAndTheRestIsFlushedAtTheEnd) {
  {
    LineWriter w(recordingSink);
    std::string big(64 * 1024, 'x');
    w << big;
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].size(), big.size());
    w << "tail without a line feed";
  }
  EXPECT_EQ(written.back(), "tail without a line feed");
}

TEST_F(LineWriterTest, AFailedWriteIsRememberedAndSoIsAReaderGone) {
  LineWriter w(recordingSink);
  EXPECT_FALSE(w.failed());
  sinkResult = WriteResult::Failed;
  w << "lost\n";
  EXPECT_TRUE(w.failed());
  EXPECT_FALSE(w.readerGone());
  LineWriter closed(recordingSink);
  sinkResult = WriteResult::ReaderGone;
  closed << "nobody reads\n";
  EXPECT_TRUE(closed.failed());
  EXPECT_TRUE(closed.readerGone());
}

TEST(ReadLineFrom, LinesKeepTheirEndsAndTheRestStaysUnread) {
  StringReader in("first\r\nsecond\nlast");
  std::string line;
  ASSERT_TRUE(readLineFrom(in, line));
  EXPECT_EQ(line, "first\r\n");
  ASSERT_TRUE(readLineFrom(in, line));
  EXPECT_EQ(line, "second\n");
  ASSERT_TRUE(readLineFrom(in, line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(readLineFrom(in, line));
  EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace tavro
