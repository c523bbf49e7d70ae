#include "frame/output.hpp"
#include "support/time_zone.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace tavro {
namespace {

TEST(HumanBytes, ChoosesTheUnitBeforeRounding) {
  struct Case {
    int64_t n;
    std::string want;
  };
  std::vector<Case> cases = {
      {0, "0 B"},           {1023, "1023 B"},    {1024, "1 KB"},          {1536, "1.5 KB"},
      {1048575, "1024 KB"}, {1048576, "1 MB"},   {200LL << 20, "200 MB"}, {1536LL << 10, "1.5 MB"},
      {-5, "-5 B"},         {1LL << 50, "1 PB"}, {1LL << 60, "1024 PB"},
  };
  for (const auto& c : cases) EXPECT_EQ(humanBytes(c.n), c.want) << c.n;
}

TEST(Tables, CellsAreCleanedAndHeadersKept) {
  StringWriter out;
  printTable(out, {"NAME", " ", "NOTE"}, {{"web", "", "line\nbreak\ttab"}, {"api-server", "x", ""}});
  EXPECT_EQ(out.str(),
            "NAME        "
            " "
            "  NOTE\n"
            "web         -  line break tab\n"
            "api-server  x  -\n");
  EXPECT_EQ(cell(""), "-");
  EXPECT_EQ(cell("a\r\nb"), "a  b");
}

TEST(Fields, LeaveOutEmptyValuesAndAlignTheRest) {
  StringWriter out;
  printFields(out, {{"Nama", "Budi"}, {"Organisasi aktif", ""}, {"API", "https://x"}});
  EXPECT_EQ(out.str(), "Nama:  Budi\nAPI:   https://x\n");
  StringWriter none;
  printFields(none, {{"A", ""}, {"B", ""}});
  EXPECT_EQ(none.str(), "");
}

TEST(FmtTime, LocalMinutesAndNothingForZero) {
  testing::ScopedTimeZone zone("WIB-7");
  EXPECT_EQ(fmtTime(Time::fromUnix(1709647620)), "2024-03-05 21:07");
  zone.set("UTC0");
  EXPECT_EQ(fmtTime(Time::fromUnix(1709647620)), "2024-03-05 14:07");
  EXPECT_EQ(fmtTime(Time()), "");
}

// Servers write the zero time in whatever offset they use; it is the same instant, and prints
// nothing even in zones west of UTC, where its local date would be in the year 0.
TEST(FmtTime, TheZeroInstantInAnyOffsetPrintsNothing) {
  testing::ScopedTimeZone zone("EST5EDT");
  for (const char* text : {"0001-01-01T00:00:00Z", "0001-01-01T07:00:00+07:00", "0000-12-31T19:00:00-05:00",
                           "0001-01-01T00:00:00.000Z"}) {
    auto t = parseRFC3339(text);
    ASSERT_TRUE(t) << text;
    EXPECT_TRUE(t->isZero()) << text;
    EXPECT_EQ(fmtTime(*t), "") << text;
    EXPECT_EQ(formatRFC3339(*t), "0001-01-01T00:00:00Z") << text;
  }
  auto later = parseRFC3339("0001-01-01T00:00:01Z");
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->isZero());
  StringWriter out;
  printFields(out, {{"Nama", "web"}, {"Dibuat", fmtTime(*parseRFC3339("0001-01-01T00:00:00Z"))}});
  EXPECT_EQ(out.str(), "Nama:  web\n");
}

TEST(ProgressBar, DrawsOnATerminalAtMostEvery200msPerPercentage) {
  StringWriter out;
  progressBar bar(out, true, "Mengunggah");
  Clock::time_point now{};
  bar.now = [&] { return now; };
  bar.update(0, 2048);   // first draw
  bar.update(10, 2048);  // same percentage, too soon: skipped
  now += std::chrono::milliseconds(250);
  bar.update(11, 2048);    // same percentage, late enough
  bar.update(1024, 2048);  // new percentage
  EXPECT_EQ(out.str(),
            "\rMengunggah   0% (0 B / 2 KB)"
            "\rMengunggah   0% (11 B / 2 KB)"
            "\rMengunggah  50% (1 KB / 2 KB)");
  bar.finish(2048, "Terunggah");
  EXPECT_TRUE(out.str().ends_with("\rMengunggah 100% (2 KB / 2 KB)\n"));
}

TEST(ProgressBar, WipesLeftoversOfALongerLine) {
  StringWriter out;
  progressBar bar(out, true, "Up");
  bar.update(1023898, 1048576);  // 999.9 KB
  bar.update(1048576, 1048576);
  EXPECT_EQ(out.str(), "\rUp  97% (999.9 KB / 1 MB)\rUp 100% (1 MB / 1 MB)    ");
}

// More done than was counted (a file that grew while it was packed) never shows past 100 %.
TEST(ProgressBar, NeverPastAHundredPercent) {
  StringWriter out;
  progressBar bar(out, true, "Packing");
  bar.update(2048, 1024);
  EXPECT_EQ(out.str(), "\rPacking 100% (2 KB / 2 KB)");
}

// Work that ends within the hold shows no line; after it, the line comes with what follows the
// sizes (files packed).
TEST(ProgressBar, HeldBackForTheFirstSecond) {
  StringWriter out;
  progressBar bar(out, true, "Packing");
  bar.holdFor(std::chrono::seconds(1));
  Clock::time_point now{};
  bar.now = [&] { return now; };
  bar.update(512, 4096, "1/8 files");
  now += std::chrono::milliseconds(900);
  bar.update(1024, 4096, "2/8 files");
  EXPECT_EQ(out.str(), "");
  now += std::chrono::milliseconds(200);
  bar.update(2048, 4096, "4/8 files");
  EXPECT_EQ(out.str(), "\rPacking  50% (2 KB / 4 KB, 4/8 files)");
  bar.endLine();
  EXPECT_TRUE(out.str().ends_with("files)\n"));
}

// The upload line adds the rate and the time left once a second has passed.
TEST(ProgressBar, RateAndTimeLeft) {
  StringWriter out;
  progressBar bar(out, true, "Uploading");
  bar.showRate("left");
  Clock::time_point now{};
  bar.now = [&] { return now; };
  bar.update(0, 10 << 20);
  now += std::chrono::seconds(2);
  bar.update(4 << 20, 10 << 20);
  now += std::chrono::seconds(98);
  bar.update(5 << 20, 100 << 20);
  EXPECT_EQ(out.str(),
            "\rUploading   0% (0 B / 10 MB)"
            "\rUploading  40% (4 MB / 10 MB, 2 MB/s, 3 s left)"
            "\rUploading   5% (5 MB / 100 MB, 51.2 KB/s, 31 m 41 s left)");
}

// In a narrow pane the line drops what does not fit (the rate, then the sizes, then its end), so it
// never wraps and leaves a line behind at each redraw; the width is asked at every redraw.
TEST(ProgressBar, FitsTheTerminalsWidth) {
  struct Case {
    int columns;
    std::string drawn;
  } cases[] = {
      {0, "\rUploading  40% (4 MB / 10 MB, 2 MB/s, 3 s left)"},
      {80, "\rUploading  40% (4 MB / 10 MB, 2 MB/s, 3 s left)"},
      {40, "\rUploading  40% (4 MB / 10 MB)"},
      {20, "\rUploading  40%"},
      {10, "\rUploading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    StringWriter out;
    progressBar bar(out, true, "Uploading");
    bar.showRate("left");
    bar.width = [&] { return c.columns; };
    Clock::time_point now{};
    bar.now = [&] { return now; };
    bar.update(0, 10 << 20);
    out.clear();
    now += std::chrono::seconds(2);
    bar.update(4 << 20, 10 << 20);
    EXPECT_EQ(out.str(), c.drawn);
  }
}

// An upload sent again starts the bar over: its own line, from 0 %, the rate measured afresh.
TEST(ProgressBar, StartsOverWhenTheWorkDoes) {
  StringWriter out;
  progressBar bar(out, true, "Uploading");
  bar.showRate("left");
  Clock::time_point now{};
  bar.now = [&] { return now; };
  bar.update(0, 10 << 20);
  now += std::chrono::seconds(2);
  bar.update(4 << 20, 10 << 20);
  bar.restart();
  out.clear();
  now += std::chrono::seconds(10);
  bar.update(1 << 20, 10 << 20);
  now += std::chrono::seconds(1);
  bar.update(2 << 20, 10 << 20);
  EXPECT_EQ(out.str(), "\rUploading  10% (1 MB / 10 MB)\rUploading  20% (2 MB / 10 MB, 2 MB/s, 4 s left)");
  // Fewer bytes done than drawn before: the same, without being told.
  out.clear();
  now += std::chrono::seconds(1);
  bar.update(1 << 20, 10 << 20);
  EXPECT_EQ(out.str(), "\n\rUploading  10% (1 MB / 10 MB)");
}

TEST(ProgressBar, OffATerminalOnlyTheSummaryLine) {
  StringWriter out;
  progressBar bar(out, false, "Mengunggah");
  bar.update(10, 100);
  bar.update(100, 100);
  bar.finish(1536, "Terunggah");
  EXPECT_EQ(out.str(), "Terunggah 1.5 KB\n");
}

}  // namespace
}  // namespace tavro
