/*
 * Checks that readFile returns regular files up to and including a size limit and refuses other
 * things with a clear error. Each test makes its files in its own TempDir. Failures are told apart
 * by predicates or by the exact text, which names the path the caller gave.
 */
#include "sys/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace tavro::sys {
namespace {

using testing::TempDir;

TEST(ReadFile, ReadsRegularFilesUpToTheirLimit) {
  TempDir dir;
  std::string exact = dir.write("exact", std::string(1024, 'x'));
  auto read = readFile(exact, 1024, Context::background());
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->size(), 1024u);

  // One byte past the limit fails, while exactly 1024 bytes passed above; the message gives the
  // limit as 1 KB.
  std::string over = dir.write("over", std::string(1025, 'x'));
  auto big = readFile(over, 1024, Context::background());
  ASSERT_FALSE(big);
  EXPECT_TRUE(isTooLarge(big.error()));
  EXPECT_EQ(big.error().text(), "read " + over + ": larger than 1 KB, the limit for this file");
}

// Devices, pipes and links to them are refused at once: reading /dev/zero whole never ends, and
// opening a pipe without a writer blocks forever.
TEST(ReadFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  TempDir dir;
  std::string fifo = dir.join("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The refusal must come from the link's target, and its message still names the link.
  std::string linkToZero = dir.join("zero-link");
  ASSERT_EQ(::symlink("/dev/zero", linkToZero.c_str()), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo, linkToZero}) {
    SCOPED_TRACE(path);
    auto read = readFile(path, 1 << 20, Context::background());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "read " + path + ": not a regular file");
  }
  auto folder = readFile(dir.path(), 1 << 20, Context::background());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "read " + dir.path() + ": is a directory");
  auto missing = readFile(dir.join("missing"), 1 << 20, Context::background());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error()));
}

TEST(ReadFile, StopsWhenTheRunIsCancelled) {
  TempDir dir;
  std::string path = dir.write("file", "data");
  // The file exists and is well under the limit, so the cancelled context is the sole cause of the
  // failure.
  Context ctx = Context::background().withCancel();
  ctx.cancel();
  auto read = readFile(path, 1 << 20, ctx);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is(errCanceled()));
}

}  // namespace
}  // namespace tavro::sys
