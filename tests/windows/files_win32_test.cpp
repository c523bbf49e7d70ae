// The Windows half of the file layer: wide paths, long paths, the atomic replace.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <string>

#include "base/context.hpp"
#include "support/temp_dir.hpp"
#include "sys/files.hpp"

namespace tavro::sys {
namespace {

TEST(WindowsFiles, NonAsciiAndLongPathsWorkEverywhere) {
  testing::TempDir dir;
  // "proyek-ü-日本" and a folder chain past 260 characters.
  std::string folder = joinPath(dir.path(), "proyek-\xc3\xbc-\xe6\x97\xa5\xe6\x9c\xac");
  // Each level adds a separator and 32 characters, or 33 for the two-digit numbers: 10 * 33 + 2 *
  // 34 = 398 in all, past 260 however short the temporary folder's path is.
  for (int i = 0; i < 12; ++i)
    folder = joinPath(folder, "folder-with-a-rather-long-name-" + std::to_string(i));
  ASSERT_GT(folder.size(), 300u);
  // An Error is true when something failed, so ASSERT_FALSE means success. The single call has to
  // make all thirteen missing levels.
  ASSERT_FALSE(mkdirAll(folder, 0755));
  EXPECT_TRUE(isDirectory(folder));
  std::string file = joinPath(folder, "halaman-\xc3\xa9.html");
  ASSERT_FALSE(writeFile(file, "<h1>hi</h1>", 0644));
  EXPECT_TRUE(fileExists(file));
  auto read = readFile(file, 1024, Context::background());
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, "<h1>hi</h1>");
  auto names = listDir(folder);
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), 1u);
  EXPECT_EQ((*names)[0], "halaman-\xc3\xa9.html");
  auto info = lstatInfo(file);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->isRegular);
  EXPECT_FALSE(info->exec);
  EXPECT_EQ(info->size, 11);
  // Only the ending is compared, because the resolved path may spell the temporary folder
  // differently; sameFile then checks that both paths lead to one file.
  auto real = realPath(file);
  ASSERT_TRUE(real) << real.error().text();
  EXPECT_TRUE(real->ends_with("halaman-\xc3\xa9.html")) << *real;
  EXPECT_TRUE(sameFile(file, *real));
  // Passes on the id from lstatInfo, so both functions must identify a file in the same way.
  auto opened = openSameFile(file, info->id);
  ASSERT_TRUE(opened) << opened.error().text();
  opened->reset();  // a file still open is only marked for deletion on Windows
  EXPECT_FALSE(removeFile(file));
  EXPECT_FALSE(fileExists(file));
}

TEST(WindowsFiles, AtomicReplaceLeavesOnlyTheNewFile) {
  testing::TempDir dir;
  std::string target = joinPath(dir.path(), "config.json");
  ASSERT_FALSE(writeFileAtomic(target, "old", 0600, ".config-", ".tmp"));
  // The second write meets an existing target, which a plain rename on Windows would refuse to
  // replace.
  ASSERT_FALSE(writeFileAtomic(target, "new", 0600, ".config-", ".tmp"));
  EXPECT_EQ(*readFile(target, 1024, Context::background()), "new");
  auto names = listDir(dir.path());
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{"config.json"});
  // A target that is a folder cannot be replaced: the error names it and no temporary file stays.
  std::string folder = joinPath(dir.path(), "taken");
  ASSERT_FALSE(mkdirAll(folder, 0755));
  Error e = writeFileAtomic(folder, "x", 0600, ".config-", ".tmp");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e.text().starts_with("rename ")) << e.text();
  // The two entries are config.json and the folder; a leftover temporary file would be a third.
  EXPECT_EQ(listDir(dir.path())->size(), 2u);
}

// The configuration file (0600) gets an access list with one entry, for the user who runs tavro.
TEST(WindowsFiles, OwnerOnlyFilesGetAnAccessListOfTheirOwn) {
  testing::TempDir dir;
  std::string target = joinPath(dir.path(), "config.json");
  ASSERT_FALSE(writeFileAtomic(target, "{}", 0600, ".config-", ".tmp"));
  // dacl will point into the block that sd owns, so it is not freed by itself, and neither it nor
  // its entries may be used after LocalFree(sd).
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring wide(target.begin(), target.end());
  ASSERT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &sd),
            ERROR_SUCCESS);
  // On Windows a null list grants everyone full access, whereas an empty list grants none.
  ASSERT_NE(dacl, nullptr);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // Larger than TOKEN_USER because the call puts the SID itself behind the struct. me points into
  // this buffer, so it stays valid after the token is closed.
  unsigned char user[256];
  DWORD size = sizeof user;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
  CloseHandle(token);
  PSID me = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  bool mine = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    // The SID lies inline at the end of the entry and SidStart is its first part, hence the
    // address. The type is tested first, as other kinds of entry can have another layout.
    mine = mine || (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&ace->SidStart, me));
  }
  EXPECT_TRUE(mine) << "the user has an entry";
  // And no entry for a group that holds every user (Everyone, Users, Authenticated Users).
  EXPECT_EQ(testing::modeOf(target), 0600u);
  LocalFree(sd);
  EXPECT_EQ(*readFile(target, 1024, Context::background()), "{}");
}

TEST(WindowsFiles, ReadFileRefusesFoldersAndDevices) {
  testing::TempDir dir;
  auto folder = readFile(dir.path(), 1024, Context::background());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "read " + dir.path() + ": is a directory");
  // NUL can be opened like a file on Windows and reads as empty, so the refusal has to come from a
  // check of what kind of file it is.
  auto device = readFile("NUL", 1024, Context::background());
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().text(), "read NUL: not a regular file");
}

TEST(WindowsFiles, MissingFilesAreNotExist) {
  testing::TempDir dir;
  auto missing = readFile(joinPath(dir.path(), "nope.json"), 1024, Context::background());
  ASSERT_FALSE(missing);
  // Checks the kind of error rather than its wording, which is printed only on failure.
  EXPECT_TRUE(isNotExist(missing.error())) << missing.error().text();
}

}  // namespace
}  // namespace tavro::sys
