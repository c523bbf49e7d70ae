#include "base/zip_writer.hpp"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Without Zip64 records the format has 16-bit counts and 32-bit sizes; what does not fit is refused,
// never written narrowed into an archive that unpacks wrong.
TEST(ZipWriter, RefusesWhatWouldNeedZip64) {
  uint64_t written = 0;
  ZipWriter zip([&](const char*, size_t n) {
    written += n;
    return Error();
  });
  EXPECT_EQ(zip.begin(std::string(70000, 'a'), false).text(),
            "zip: a name of 70000 bytes needs Zip64 records, which this writer does not write");
  ASSERT_FALSE(zip.begin("big.bin", false));
  EXPECT_EQ(zip.end(0, uint64_t{1} << 32).text(),
            "zip: an entry of 4 GiB or more needs Zip64 records, which this writer does not write");

  ZipWriter many([](const char*, size_t) { return Error(); });
  for (int i = 0; i < 65535; ++i) {
    ASSERT_FALSE(many.begin("f", false)) << i;
    ASSERT_FALSE(many.end(0, 0)) << i;
  }
  EXPECT_EQ(many.begin("f", false).text(),
            "zip: more than 65535 entries needs Zip64 records, which this writer does not write");
  EXPECT_FALSE(many.finish());
}

}  // namespace
}  // namespace tavro
