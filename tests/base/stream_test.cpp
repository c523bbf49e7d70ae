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

TEST(WriterText, ShowsWhatWouldDriveTheTerminalAndKeepsRawBytes) {
  struct Case {
    std::string name, text, shown;
  } cases[] = {
      {"plain text, line feeds and tabs", "a\tb\nc ü €\n", "a\tb\nc ü €\n"},
      {"an escape sequence and BEL", "x\x1b]0;t\a", "x?]0;t?"},
      {"a carriage return cannot overwrite the line", "ok\rfake", "ok?fake"},
      {"a C1 control (CSI) and DEL",
       "a\xc2\x9b"
       "2Jb\x7f",
       "a?2Jb?"},
      {"invalid UTF-8", "a\xff\xc3(b", "a\uFFFD\uFFFD(b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringWriter w;
    w << c.text;
    EXPECT_EQ(w.str(), c.shown);
    StringWriter raw;
    raw.raw(c.text);
    EXPECT_EQ(raw.str(), c.text);
  }
}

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
