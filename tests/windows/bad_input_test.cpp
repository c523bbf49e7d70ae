// What Windows refuses that other systems allow: names it reserves inside a folder being packed are
// a clear error that leaves nothing behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "deploy/archive.hpp"
#include "frame/errors.hpp"
#include "support/temp_dir.hpp"
#include "sys/files.hpp"
#include "sys/wide_win32.hpp"

namespace tavro {
namespace {

using testing::TempDir;

TEST(WindowsNames, WhatTheSystemCannotOpen) {
  for (const char* name : {"CON", "con", "nul.txt", "Aux.tar.gz", "COM1", "lpt9.log", "PRN ", "trail.",
                           "space ", "a:b", "q?.txt", "<x>", "pipe|d", "star*", "quote\"", "tab\tname"})
    EXPECT_TRUE(sys::isUnusableName(name)) << name;
  for (const char* name :
       {"console", "CONFIG", "nul-device", "COM10", "lpt", "a.b.c", ".env", "..x", "é.txt"})
    EXPECT_FALSE(sys::isUnusableName(name)) << name;
}

std::wstring rawPath(const std::string& path) {
  return L"\\\\?\\" + sys::toWide(path);
}

// Files made through the raw form of their paths, which Windows takes as they are (as other systems
// and tools sharing the disk can), and removed the same way: through the usual form, CON is the
// console.
struct RawFiles {
  std::vector<std::string> paths;
  ~RawFiles() {
    for (const auto& p : paths) DeleteFileW(rawPath(p).c_str());
  }
  void write(const std::string& path, const std::string& content) {
    HANDLE h = CreateFileW(rawPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot make " << path;
    paths.push_back(path);
    DWORD written = 0;
    WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(h);
  }
};

TEST(WindowsNames, AReservedNameInThePackedFolderIsNamedAndNothingIsLeft) {
  TempDir dir;
  RawFiles raw;
  dir.write("p/index.html", "<h1>hi</h1>");
  raw.write(dir.join("p/CON"), "not a console");
  raw.write(dir.join("p/notes."), "trailing dot");
  PackOptions options;
  options.tempDir = dir.join("tmp");
  std::filesystem::create_directories(options.tempDir);
  auto zip = buildZip(Context::background(), dir.join("p"), options);
  ASSERT_FALSE(zip);
  EXPECT_EQ(formatError(zip.error(), Language::English),
            "Error: file names this system does not allow are not supported: CON\n"
            "Suggestion: Rename the file or add it to .tavroignore.\n");
  EXPECT_TRUE(std::filesystem::is_empty(options.tempDir));

  // Left out by the ignore file, they are not looked at.
  dir.write("p/.tavroignore", "CON\nnotes.\n");
  auto files = collectFiles(Context::background(), dir.join("p"), kMaxFiles, kMaxRawBytes);
  ASSERT_TRUE(files) << files.error().text();
  ASSERT_EQ(files->files.size(), 2u);
  EXPECT_EQ(files->files[0].rel, ".tavroignore");
  EXPECT_EQ(files->files[1].rel, "index.html");
}

}  // namespace
}  // namespace tavro
