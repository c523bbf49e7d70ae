// printf in Go's manner: %s %d %v %q %w %x %c %f %t %%, with flags, widths and precisions.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tavro {

// A single character, printed by %q in single quotes.
struct RuneArg {
  char32_t value;
};

// One value handed to the formatter.
class FmtArg {
 public:
  enum class Kind { Text, Signed, Unsigned, Boolean, Floating, Err, Character, List };

  FmtArg(const char* s) : kind_(Kind::Text), text_(s ? s : "") {}
  FmtArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
  FmtArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
  FmtArg(bool b) : kind_(Kind::Boolean), int_(b) {}
  template <std::signed_integral T>
  FmtArg(T v) : kind_(Kind::Signed), int_(v) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) FmtArg(T v) : kind_(Kind::Unsigned), uint_(v) {}
  FmtArg(double v) : kind_(Kind::Floating), float_(v) {}
  FmtArg(const Error& e) : kind_(Kind::Err), error_(e) {}
  FmtArg(RuneArg r) : kind_(Kind::Character), int_(r.value) {}
  FmtArg(const std::vector<std::string>& list) : kind_(Kind::List), list_(list) {}

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  int64_t signedValue() const { return int_; }
  uint64_t unsignedValue() const { return uint_; }
  double floatValue() const { return float_; }
  const Error& error() const { return error_; }
  const std::vector<std::string>& list() const { return list_; }

 private:
  Kind kind_;
  std::string text_;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  double float_ = 0;
  Error error_;
  std::vector<std::string> list_;
};

std::string formatArgs(std::string_view format, std::span<const FmtArg> args);

template <class... A>
std::string format(std::string_view fmt, const A&... args) {
  const FmtArg list[] = {FmtArg(args)..., FmtArg("")};
  return formatArgs(fmt, std::span<const FmtArg>(list, sizeof...(A)));
}

// Like fmt.Errorf: the text is formatted; the first error given for %w stays reachable.
Error errorfArgs(std::string_view format, std::span<const FmtArg> args);
template <class... A>
Error errorf(std::string_view fmt, const A&... args) {
  const FmtArg list[] = {FmtArg(args)..., FmtArg("")};
  return errorfArgs(fmt, std::span<const FmtArg>(list, sizeof...(A)));
}

// The verbs of a format, in order ('%%' excluded), for compile-time checks of message pairs.
struct VerbList {
  char verbs[16] = {};
  int count = 0;
  constexpr bool operator==(const VerbList& other) const {
    if (count != other.count) return false;
    for (int i = 0; i < count && i < 16; ++i)
      if (verbs[i] != other.verbs[i]) return false;
    return true;
  }
};

constexpr VerbList verbsOf(std::string_view f) {
  VerbList list;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    ++i;
    while (i < f.size() && (f[i] == '-' || f[i] == '+' || f[i] == '#' || f[i] == ' ' || f[i] == '0' ||
                            f[i] == '.' || (f[i] >= '0' && f[i] <= '9')))
      ++i;
    if (i >= f.size() || f[i] == '%') continue;
    if (list.count < 16) list.verbs[list.count] = f[i];
    ++list.count;
  }
  return list;
}

}  // namespace tavro
