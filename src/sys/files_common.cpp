#include "base/strings.hpp"
#include "sys/files.hpp"

namespace tavro::sys {

FileError::FileError(std::string op, std::string path, Kind kind, std::string reason)
    : op_(std::move(op)), path_(std::move(path)), reason_(std::move(reason)), kind_(kind) {}

std::string FileError::text() const {
  return op_ + " " + path_ + ": " + reason_;
}

bool isNotExist(const Error& e) {
  auto* f = e.find<FileError>();
  return f && f->kind() == FileError::Kind::NotExist;
}

bool isPermission(const Error& e) {
  auto* f = e.find<FileError>();
  return f && f->kind() == FileError::Kind::Permission;
}

bool isTooLarge(const Error& e) {
  auto* f = e.find<FileError>();
  return f && f->kind() == FileError::Kind::TooLarge;
}

Error fileChangedError(const std::string& path) {
  return makeError<FileError>("read", path, FileError::Kind::Changed, "the file changed while it was packed");
}

Error notRegularFileError(const std::string& path) {
  return makeError<FileError>("read", path, FileError::Kind::NotRegular, "not a regular file");
}

Error fileTooLargeError(const std::string& path, int64_t maxBytes) {
  return makeError<FileError>("read", path, FileError::Kind::TooLarge,
                              "larger than " + humanBytes(maxBytes) + ", the limit for this file");
}

}  // namespace tavro::sys
