/*
 * Edits a semicolon-separated folder list as text, with one template serving narrow and wide
 * strings. withEntry reduces the wanted folder and each entry to a comparable form, drops matches
 * and blank entries, and joins the original texts again, so the normalised form never reaches the
 * result.
 */
#include "sys/user_path.hpp"

#include <vector>

namespace tavro::sys {
namespace {

template <class Char>
bool isBlank(Char c) {
  return c == ' ' || c == '\t';
}

template <class Char>
bool isSeparator(Char c) {
  return c == '\\' || c == '/';
}

// An entry as it is compared: blanks and surrounding quotes off, trailing separators off, ASCII
// letters in lower case (Windows compares paths without regard to case).
template <class Str>
Str comparable(const Str& entry) {
  size_t begin = 0, end = entry.size();
  while (begin < end && (isBlank(entry[begin]) || entry[begin] == '"')) ++begin;
  while (end > begin && (isBlank(entry[end - 1]) || entry[end - 1] == '"')) --end;
  while (end > begin && isSeparator(entry[end - 1])) --end;
  // Separators are cut after the quotes that may hide them, so a quoted "C:\Dir\" compares as
  // c:\dir.
  Str out = entry.substr(begin, end - begin);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<typename Str::value_type>(c - 'A' + 'a');
  return out;
}

template <class Str>
bool blankOnly(const Str& entry) {
  for (auto c : entry)
    if (!isBlank(c)) return false;
  return true;
}

template <class Str>
Str withEntry(const Str& list, const Str& dir, bool present) {
  const Str wanted = comparable(dir);
  Str kept;
  auto keep = [&kept](const Str& entry) {
    if (!kept.empty()) kept.push_back(';');
    kept += entry;
  };
  // The <= lets the text after the last semicolon be handled even when it is empty; for "a;b"
  // start goes 0, 2, 4 and the loop ends.
  for (size_t start = 0; start <= list.size();) {
    size_t stop = list.find(';', start);
    if (stop == Str::npos) stop = list.size();
    Str entry = list.substr(start, stop - start);
    // Matches are dropped even when the folder is to be present, so an existing entry moves to the
    // end: "C:\t\;D:\x" with "c:\T" gives "D:\x;c:\T".
    if (!blankOnly(entry) && comparable(entry) != wanted) keep(entry);
    start = stop + 1;
  }
  if (present) {
    // Separators are cut only while more than three characters remain, so "C:\" keeps its
    // backslash.
    Str plain = dir;
    while (plain.size() > 3 && isSeparator(plain.back())) plain.pop_back();
    keep(plain);
  }
  return kept;
}

}  // namespace

std::wstring withPathEntry(const std::wstring& list, const std::wstring& dir, bool present) {
  return withEntry(list, dir, present);
}

std::string withPathEntry(const std::string& list, const std::string& dir, bool present) {
  return withEntry(list, dir, present);
}

std::string plainFolder(const std::string& dir) {
  std::string out;
  for (char c : dir)
    if (c != '"') out.push_back(c);
  size_t begin = out.find_first_not_of(" \t");
  // Input of nothing but quotes and blanks ends here, before begin is used as an offset.
  if (begin == std::string::npos) return "";
  out = out.substr(begin, out.find_last_not_of(" \t") - begin + 1);
  // "C:\" stays a drive's root; "C:\dir\." is the folder itself.
  while (out.size() > 3 &&
         (isSeparator(out.back()) || (out.back() == '.' && isSeparator(out[out.size() - 2]))))
    out.pop_back();
  return out;
}

}  // namespace tavro::sys
