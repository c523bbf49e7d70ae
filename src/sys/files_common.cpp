/*
 * Holds the parts of file handling that need no system call: errors whose kind and wording are
 * chosen here, tests for an error's kind, and path helpers that pass kPathStyle to the rules in
 * base/path.hpp. The tests look for a FileError inside an Error, so callers can branch on the kind
 * without reading the text.
 */
#include "base/strings.hpp"
#include "sys/files.hpp"

namespace tavro::sys {

// code_ keeps its default of 0 here, so callers have to go by kind().
FileError::FileError(std::string op, std::string path, Kind kind, std::string reason)
    : op_(std::move(op)), path_(std::move(path)), reason_(std::move(reason)), kind_(kind) {}

std::string FileError::text() const {
  return op_ + " " + path_ + ": " + reason_;
}

bool isNotExist(const Error& e) {
  // find() gives null when the error holds no FileError; such an error answers false.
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

std::string joinPath(std::string_view a, std::string_view b) {
  return path::join(a, b, kPathStyle);
}

std::string parentDir(const std::string& p) {
  return path::parent(p, kPathStyle);
}

std::string baseName(const std::string& p) {
  return path::base(p, kPathStyle);
}

bool isAbsolutePath(std::string_view p) {
  return path::isAbsolute(p, kPathStyle);
}

std::string resolvePath(const std::string& dir, const std::string& p) {
  // The arguments change places: path::resolve takes the path first, then the folder.
  return path::resolve(p, dir, kPathStyle);
}

bool isWithin(const std::string& p, const std::string& root) {
  return path::within(p, root, kPathStyle);
}

}  // namespace tavro::sys
