/*
 * Expands printf-style formats into strings and errors. formatArgs copies literal text, has
 * parseSpec fill a Spec for each directive, and passes it with the next argument to formatOne,
 * which chooses a rendering by verb and argument kind and then pads it. A verb that does not fit
 * its argument, or a wrong number of arguments, is reported inside the output text instead of
 * failing. errorfArgs formats the same way and also keeps the first %w error as the cause.
 */
#include "base/format.hpp"

#include <cinttypes>
#include <cstdio>

#include "base/strings.hpp"

namespace tavro {
namespace {

// A width or precision of -1 means the directive gave none, which differs from an explicit 0.
struct Spec {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

// Width counts runes, not bytes, and text already wide enough is returned uncut. Left alignment
// wins over zero fill. Zeros go between sign and digits: "-5" at width 4 has fill 2 and signEnd 1,
// giving "-005".
std::string pad(std::string body, const Spec& spec, bool numeric) {
  if (spec.width < 0) return body;
  size_t len = runeCount(body);
  if (len >= static_cast<size_t>(spec.width)) return body;
  size_t fill = spec.width - len;
  if (spec.minus) return body + std::string(fill, ' ');
  if (spec.zero && numeric) {
    size_t signEnd = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    return body.substr(0, signEnd) + std::string(fill, '0') + body.substr(signEnd);
  }
  return std::string(fill, ' ') + body;
}

// Cuts after whole runes as decodeRune measures them, so precision counts characters rather than
// bytes; a negative precision keeps everything.
std::string truncateRunes(const std::string& s, int precision) {
  if (precision < 0) return s;
  std::string_view rest = s;
  size_t bytes = 0;
  for (int i = 0; i < precision && !rest.empty(); ++i) {
    int w = decodeRune(rest).width;
    bytes += w;
    rest.remove_prefix(w);
  }
  return s.substr(0, bytes);
}

std::string kindName(const FmtArg& a) {
  switch (a.kind()) {
    case FmtArg::Kind::Text:
      return "string";
    case FmtArg::Kind::Signed:
      return "int";
    case FmtArg::Kind::Unsigned:
      return "uint";
    case FmtArg::Kind::Boolean:
      return "bool";
    case FmtArg::Kind::Floating:
      return "float64";
    case FmtArg::Kind::Err:
      return "*errors.errorString";
    case FmtArg::Kind::Character:
      return "int32";
    case FmtArg::Kind::List:
      return "[]string";
  }
  return "?";
}

std::string plainValue(const FmtArg& a) {
  switch (a.kind()) {
    case FmtArg::Kind::Text:
      return a.text();
    case FmtArg::Kind::Signed:
    case FmtArg::Kind::Character:
      return std::to_string(a.signedValue());
    case FmtArg::Kind::Unsigned:
      return std::to_string(a.unsignedValue());
    case FmtArg::Kind::Boolean:
      return a.signedValue() ? "true" : "false";
    case FmtArg::Kind::Floating: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", a.floatValue());
      return buf;
    }
    case FmtArg::Kind::Err:
      return a.error() ? a.error().text() : "<nil>";
    case FmtArg::Kind::List:
      return "[" + join(a.list(), " ") + "]";
  }
  return {};
}

// A %d given the text "hi" comes out as %!d(string=hi).
std::string badVerb(const Spec& spec, const FmtArg& a) {
  return std::string("%!") + spec.verb + "(" + kindName(a) + "=" + plainValue(a) + ")";
}

bool isInteger(const FmtArg& a) {
  return a.kind() == FmtArg::Kind::Signed || a.kind() == FmtArg::Kind::Unsigned ||
         a.kind() == FmtArg::Kind::Character;
}

std::string integerText(const FmtArg& a, const Spec& spec) {
  bool negative = a.kind() != FmtArg::Kind::Unsigned && a.signedValue() < 0;
  // Negating after the cast to unsigned keeps the lowest int64_t value from overflowing.
  uint64_t magnitude = a.kind() == FmtArg::Kind::Unsigned ? a.unsignedValue()
                       : negative                         ? 0 - static_cast<uint64_t>(a.signedValue())
                                                          : static_cast<uint64_t>(a.signedValue());
  std::string digits;
  if (spec.verb == 'x') {
    const char* hex = "0123456789abcdef";
    // The body runs before the test so that zero still yields one digit; 255 gives 'f' twice.
    do digits.insert(digits.begin(), hex[magnitude % 16]), magnitude /= 16;
    while (magnitude);
  } else {
    digits = std::to_string(magnitude);
  }
  if (negative) return "-" + digits;
  if (spec.plus) return "+" + digits;
  if (spec.space) return " " + digits;
  return digits;
}

std::string hexOf(const std::string& s) {
  const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += hex[c >> 4], out += hex[c & 0xF];
  return out;
}

// Each case either returns the padded text or breaks out of the switch. A break means that the
// verb does not suit the argument, and badVerb then reports it.
std::string formatOne(const Spec& spec, const FmtArg& a) {
  const bool numeric = isInteger(a) || a.kind() == FmtArg::Kind::Floating;
  switch (spec.verb) {
    case 'v':
      if (a.kind() == FmtArg::Kind::List && spec.sharp) break;
      // Integers go through integerText so that the plus and space flags work with %v too.
      return pad(isInteger(a) ? integerText(a, spec) : plainValue(a), spec, numeric);
    case 's':
    case 'w':
      if (isInteger(a) || a.kind() == FmtArg::Kind::Boolean || a.kind() == FmtArg::Kind::Floating) break;
      // %w is stricter than %s: it takes errors alone.
      if (spec.verb == 'w' && a.kind() != FmtArg::Kind::Err) break;
      return pad(truncateRunes(plainValue(a), spec.precision), spec, false);
    case 'd':
      if (!isInteger(a)) break;
      return pad(integerText(a, spec), spec, true);
    case 'x':
      if (isInteger(a)) return pad(integerText(a, spec), spec, true);
      if (a.kind() == FmtArg::Kind::Text) return pad(hexOf(a.text()), spec, false);
      break;
    case 'c':
      if (!isInteger(a)) break;
      {
        std::string out;
        appendRune(out, static_cast<char32_t>(a.signedValue()));
        return pad(out, spec, false);
      }
    case 'q':
      if (isInteger(a)) return pad(quoteRune(static_cast<char32_t>(a.signedValue())), spec, false);
      if (a.kind() == FmtArg::Kind::Text || a.kind() == FmtArg::Kind::Err) {
        // Precision limits the text before quoting, so quotes and escapes do not count towards it.
        std::string text = truncateRunes(plainValue(a), spec.precision);
        return pad(spec.sharp ? quoteBackquoteIfPossible(text) : quote(text), spec, false);
      }
      if (a.kind() == FmtArg::Kind::List) {
        std::vector<std::string> quoted;
        for (const auto& item : a.list())
          quoted.push_back(spec.sharp ? quoteBackquoteIfPossible(item) : quote(item));
        return pad("[" + join(quoted, " ") + "]", spec, false);
      }
      break;
    case 't':
      if (a.kind() != FmtArg::Kind::Boolean) break;
      return pad(plainValue(a), spec, false);
    case 'f':
      if (a.kind() != FmtArg::Kind::Floating) break;
      {
        char buf[512];
        // Without a precision six decimals are written, so 1.5 becomes 1.500000.
        std::snprintf(buf, sizeof buf, "%.*f", spec.precision < 0 ? 6 : spec.precision, a.floatValue());
        return pad(buf, spec, true);
      }
    default:
      break;
  }
  return badVerb(spec, a);
}

// Reads flags, width and precision after a '%'; returns the index of the verb.
size_t parseSpec(std::string_view f, size_t i, Spec& spec) {
  // A leading 0 is taken here as a flag, so "05" means zero fill and width 5. pad tests minus
  // first, so "0-" and "-0" both align left.
  for (; i < f.size(); ++i) {
    char c = f[i];
    if (c == '-')
      spec.minus = true;
    else if (c == '+')
      spec.plus = true;
    else if (c == '#')
      spec.sharp = true;
    else if (c == ' ')
      spec.space = true;
    else if (c == '0')
      spec.zero = !spec.minus;
    else
      break;
  }
  // The first digit replaces the unset -1: reading "12" takes width from -1 to 1 and then to 12.
  for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i)
    spec.width = (spec.width < 0 ? 0 : spec.width * 10) + (f[i] - '0');
  if (i < f.size() && f[i] == '.') {
    // A dot without digits means precision 0, so %.s prints no text.
    spec.precision = 0;
    for (++i; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i)
      spec.precision = spec.precision * 10 + (f[i] - '0');
  }
  return i;
}

}  // namespace

std::string formatArgs(std::string_view f, std::span<const FmtArg> args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    Spec spec;
    // i now rests on the verb, and the loop's own ++i steps past it.
    i = parseSpec(f, i + 1, spec);
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = f[i];
    if (spec.verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += std::string("%!") + spec.verb + "(MISSING)";
      continue;
    }
    out += formatOne(spec, args[next++]);
  }
  // Leftover arguments are listed: "%d" with 1 and 2 gives 1%!(EXTRA int=2).
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += kindName(args[k]) + "=" + plainValue(args[k]);
    }
    out += ")";
  }
  return out;
}

Error errorfArgs(std::string_view f, std::span<const FmtArg> args) {
  std::string text = formatArgs(f, args);
  const VerbList verbs = verbsOf(f);
  // Verb i pairs with argument i because each verb other than %% takes one argument in order.
  // verbs stores 16 entries while count may go higher, hence the extra bound. An empty Error given
  // for %w is passed over.
  for (int i = 0; i < verbs.count && i < static_cast<int>(args.size()) && i < 16; ++i) {
    if (verbs.verbs[i] == 'w' && args[i].kind() == FmtArg::Kind::Err && args[i].error()) {
      return wrapError(std::move(text), args[i].error());
    }
  }
  return newError(std::move(text));
}

}  // namespace tavro
