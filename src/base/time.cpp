/*
 * Converts between calendar text and seconds since 1970, and reads durations into nanoseconds. The
 * two date parsers walk the text from left to right through a Scanner, then hand the fields to
 * unixOf for range checks and day arithmetic. formatRFC3339 runs the other way, from a count
 * through civilFromDays to fields. Text that does not fit gives an empty optional, and no state is
 * kept between calls.
 */
#include "base/time.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tavro {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that a leap day comes last in the year and one formula gives the
  // days before each month. 1970-01-01 becomes January of year 1969: era 4, yoe 369, doy 306, doe
  // 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  // Division rounds toward zero, so a negative year is shifted by 399 to round down, which keeps
  // yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, through the same March-based year. Day 0 gives doe 135080, yoe
// 369, doy 306 and mp 10, which is January, and the last step moves the year from 1969 to 1970.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// A cursor over text the caller must keep alive. A failed digits or lit leaves the position where
// it was, so another choice can be tried there, but digits may already have changed `out`.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  bool digits(size_t n, int& out) {
    if (s_.size() < n) return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) {
      if (s_[i] < '0' || s_[i] > '9') return false;
      out = out * 10 + (s_[i] - '0');
    }
    s_.remove_prefix(n);
    return true;
  }
  bool lit(std::string_view l) {
    if (!s_.starts_with(l)) return false;
    s_.remove_prefix(l.size());
    return true;
  }
  bool oneOf(const char* const* names, int count, int& index) {
    for (int i = 0; i < count; ++i)
      if (lit(names[i])) return index = i, true;
    return false;
  }
  char peek() const { return s_.empty() ? 0 : s_[0]; }
  bool atEnd() const { return s_.empty(); }
  void skip(size_t n) { s_.remove_prefix(n); }

 private:
  std::string_view s_;
};

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kLongDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                 "Friday", "Saturday", "Sunday"};

// The month is checked before the day because daysInMonth indexes a table with it. Second 60, a
// leap second, passes and counts as the first second of the next minute.
std::optional<int64_t> unixOf(int64_t y, int mon, int d, int h, int mi, int s) {
  if (mon < 1 || mon > 12 || d < 1 || static_cast<unsigned>(d) > daysInMonth(y, mon) || h > 23 || mi > 59 ||
      s > 60)
    return std::nullopt;
  return daysFromCivil(y, mon, d) * 86400 + h * 3600 + mi * 60 + s;
}

bool clock(Scanner& sc, int& h, int& mi, int& s) {
  return sc.digits(2, h) && sc.lit(":") && sc.digits(2, mi) && sc.lit(":") && sc.digits(2, s);
}

}  // namespace

std::optional<Time> parseRFC3339(std::string_view text) {
  Scanner sc(text);
  int y, mon, d, h, mi, s;
  if (!(sc.digits(4, y) && sc.lit("-") && sc.digits(2, mon) && sc.lit("-") && sc.digits(2, d)))
    return std::nullopt;
  if (!(sc.lit("T") || sc.lit("t"))) return std::nullopt;
  if (!clock(sc, h, mi, s)) return std::nullopt;
  int32_t nanos = 0;
  if (sc.lit(".")) {
    int digits = 0;
    while (sc.peek() >= '0' && sc.peek() <= '9') {
      // Digits after the ninth are read but dropped without rounding.
      if (digits < 9) nanos = nanos * 10 + (sc.peek() - '0');
      ++digits;
      sc.skip(1);
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction up: ".5" leaves nanos at 5, and eight steps make it 500000000.
    for (int i = digits; i < 9; ++i) nanos *= 10;
  }
  int offset = 0;
  if (!(sc.lit("Z") || sc.lit("z"))) {
    int sign = sc.lit("+") ? 1 : sc.lit("-") ? -1 : 0;
    int oh, om;
    if (!sign || !(sc.digits(2, oh) && sc.lit(":") && sc.digits(2, om)) || oh > 23 || om > 59)
      return std::nullopt;
    offset = sign * (oh * 3600 + om * 60);
  }
  // Second 60 is refused here, as unixOf would let it through.
  if (!sc.atEnd() || s > 59) return std::nullopt;
  auto seconds = unixOf(y, mon, d, h, mi, s);
  if (!seconds) return std::nullopt;
  // Local time less its offset is UTC: 12:00:00+02:00 is stored as 10:00:00 with offset 7200.
  return Time::fromUnix(*seconds - offset, nanos, offset);
}

std::string formatRFC3339(const Time& t) {
  int64_t local = t.isZero() ? daysFromCivil(1, 1, 1) * 86400 : t.unixSeconds() + t.offsetSeconds();
  // Rounds down for times before 1970, so secs stays within 0 to 86399: local -1 gives day -1 and
  // second 86399, which is 23:59:59.
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t secs = local - days * 86400;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  std::string out = buf;
  if (!t.isZero() && t.nanos() > 0) {
    std::snprintf(buf, sizeof buf, ".%09d", t.nanos());
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  int off = t.isZero() ? 0 : t.offsetSeconds();
  if (off == 0) return out + "Z";
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", off < 0 ? '-' : '+', std::abs(off) / 3600,
                std::abs(off) / 60 % 60);
  return out + buf;
}

// Each form starts with a fresh Scanner, since a failed try may have eaten part of the text. The
// weekday must be a known name but is not compared with the date; `mon` is a table index from 0,
// hence the + 1.
std::optional<int64_t> parseHTTPDate(std::string_view text) {
  int index, d, mon, y, h, mi, s;
  {  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
    Scanner sc(text);
    if (sc.oneOf(kShortDays, 7, index) && sc.lit(", ") && sc.digits(2, d) && sc.lit(" ") &&
        sc.oneOf(kMonths, 12, mon) && sc.lit(" ") && sc.digits(4, y) && sc.lit(" ") && clock(sc, h, mi, s) &&
        sc.lit(" GMT") && sc.atEnd())
      return unixOf(y, mon + 1, d, h, mi, s);
  }
  {  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
    Scanner sc(text);
    // Two-digit years below 69 go to the 2000s, the rest to the 1900s: 68 is 2068, 69 is 1969.
    if (sc.oneOf(kLongDays, 7, index) && sc.lit(", ") && sc.digits(2, d) && sc.lit("-") &&
        sc.oneOf(kMonths, 12, mon) && sc.lit("-") && sc.digits(2, y) && sc.lit(" ") && clock(sc, h, mi, s) &&
        sc.lit(" GMT") && sc.atEnd())
      return unixOf(y + (y < 69 ? 2000 : 1900), mon + 1, d, h, mi, s);
  }
  {  // asctime: Sun Nov  6 08:49:37 1994
    Scanner sc(text);
    if (sc.oneOf(kShortDays, 7, index) && sc.lit(" ") && sc.oneOf(kMonths, 12, mon) && sc.lit(" ")) {
      // A day below 10 is padded with a second blank, so just one digit follows.
      bool day = sc.lit(" ") ? sc.digits(1, d) : sc.digits(2, d);
      if (day && sc.lit(" ") && clock(sc, h, mi, s) && sc.lit(" ") && sc.digits(4, y) && sc.atEnd())
        return unixOf(y, mon + 1, d, h, mi, s);
    }
  }
  return std::nullopt;
}

// Adds up pairs of number and unit until the text ends: 1h30m is 3600 s plus 1800 s, or
// 5400000000000 ns. The order of the units is free, so 30m1h gives the same.
std::optional<int64_t> parseDurationText(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return 0;
  if (s.empty()) return std::nullopt;
  struct Unit {
    std::string_view name;
    int64_t nanos;
  };
  static const Unit kUnits[] = {
      {"ns", 1},           {"us", 1000},      {"\xC2\xB5s", 1000},  // µ, micro sign
      {"\xCE\xBCs", 1000},                                          // μ, Greek mu
      {"ms", 1000000},     {"s", 1000000000}, {"m", 60LL * 1000000000}, {"h", 3600LL * 1000000000}};
  // Sums in long double first, then checks the range: only whole nanoseconds count.
  long double total = 0;
  while (!s.empty()) {
    size_t i = 0;
    long double whole = 0, fraction = 0, scale = 1;
    bool digits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, digits = true) whole = whole * 10 + (s[i] - '0');
    if (i < s.size() && s[i] == '.') {
      for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, digits = true) {
        scale /= 10;
        fraction += (s[i] - '0') * scale;
      }
    }
    if (!digits) return std::nullopt;
    s.remove_prefix(i);
    // A unit runs to the next digit or point and must match a name whole, so "ms" is not taken for
    // "m".
    size_t unitEnd = 0;
    while (unitEnd < s.size() && !(s[unitEnd] >= '0' && s[unitEnd] <= '9') && s[unitEnd] != '.') ++unitEnd;
    std::string_view unit = s.substr(0, unitEnd);
    const Unit* found = nullptr;
    for (const auto& u : kUnits)
      if (u.name == unit) found = &u;
    if (!found) return std::nullopt;
    total += (whole + fraction) * static_cast<long double>(found->nanos);
    s.remove_prefix(unitEnd);
  }
  if (total > static_cast<long double>(INT64_MAX)) return std::nullopt;
  int64_t nanos = static_cast<int64_t>(total);
  return negative ? -nanos : nanos;
}

// `m` must be within 1 to 12, as it indexes the table. 1900 is no leap year, but 2000 is.
unsigned daysInMonth(int64_t y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

}  // namespace tavro
