// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <string>

namespace tavro::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `rel` ("a/b") under the folder, with the platform's separator (as the program writes paths).
  std::string join(const std::string& rel) const;
  // Writes a file (creating parent folders) and returns its full path.
  std::string write(const std::string& rel, const std::string& content) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;

 private:
  std::string path_;
};

// The permission bits of a file or folder. On Windows, which keeps access lists instead: 0600 (a
// folder 0700) when no entry lets in a group that holds every user (Everyone, Users, Authenticated
// Users), else 0644 (a folder 0755).
unsigned modeOf(const std::string& path);
// Makes a symbolic link (to a folder when `folder`); false where the system cannot (wine, or
// Windows without the right to make links), so that the test can be skipped there.
bool makeSymlink(const std::string& target, const std::string& link, bool folder = false);
// How the system words a missing file in a file error ("open P: <text>").
std::string missingFileText();
std::string readWhole(const std::string& path);

}  // namespace tavro::testing
