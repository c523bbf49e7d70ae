#include "frame/output.hpp"

#include <algorithm>
#include <cstdio>

#include "base/columns.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "sys/local_time.hpp"

namespace tavro {

namespace {

// A value on one line of a table or a field list: a tab, CR or LF would break the columns or start
// a line, so each is a blank; the writer would show the other controls as "?" anyway, but the
// columns are measured here, on what will be shown.
std::string oneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return shownText(out);
}

}  // namespace

std::string cell(const std::string& text) {
  if (text.empty()) return "-";
  return oneLine(text);
}

void printTable(Writer& w, const std::vector<std::string>& headers,
                const std::vector<std::vector<std::string>>& rows) {
  std::string text = join(headers, "\t") + "\n";
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const auto& c : row) cells.push_back(cell(c));
    text += join(cells, "\t") + "\n";
  }
  w << alignColumns(text);
}

void printFields(Writer& w, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string text;
  for (const auto& [label, value] : pairs)
    if (!value.empty()) text += label + ":\t" + oneLine(value) + "\n";
  w << alignColumns(text);
}

std::string fmtTime(const Time& t) {
  return sys::localMinuteText(t);
}

namespace {

// "8 s", "2 m 5 s": a time left as a person reads it.
std::string timeLeftText(int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  return std::to_string(seconds / 60) + " m " + std::to_string(seconds % 60) + " s";
}

// The first of the lines, longest first, that fits in a terminal `columns` wide with the cursor
// after it; the last cut to fit when none does. Any line when the width is unknown.
std::string fitted(const std::vector<std::string>& lines, int columns) {
  if (columns <= 0) return lines.front();
  const size_t room = static_cast<size_t>(columns - 1);
  for (const auto& line : lines)
    if (runeCount(line) <= room) return line;
  std::string cut;
  std::string_view rest = lines.back();
  for (size_t n = 0; n < room && !rest.empty(); ++n) {
    Rune r = decodeRune(rest);
    cut.append(rest.substr(0, r.width));
    rest.remove_prefix(r.width);
  }
  return cut;
}

}  // namespace

void progressBar::update(int64_t done, int64_t total, const std::string& extra) {
  update(done, total, [&extra] { return extra; });
}

void progressBar::update(int64_t done, int64_t total, const std::function<std::string()>& makeExtra) {
  if (!tty_ || total <= 0) return;
  total = std::max(total, done);    // more done than was counted: the count was short, not the work long
  if (done < lastDone_) restart();  // sent again from the start
  lastDone_ = done;
  auto at = now();
  if (!start_) start_ = at;
  if (at - *start_ < hold_) return;
  int64_t pct = done * 100 / total;
  if (done < total && pct == lastPct_ && last_ && at - *last_ < std::chrono::milliseconds(200)) return;
  last_ = at;
  lastPct_ = pct;
  const std::string sizes = humanBytes(done) + " / " + humanBytes(total);
  std::string details = sizes;
  if (std::string extra = makeExtra(); !extra.empty()) details += ", " + extra;
  auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(at - *start_).count();
  if (!leftWord_.empty() && elapsedMs >= 1000 && done > 0 && done < total) {
    int64_t rate = done * 1000 / elapsedMs;  // bytes per second
    details += ", " + humanBytes(rate) + "/s";
    if (rate > 0) details += ", " + timeLeftText((total - done + rate - 1) / rate) + " " + leftWord_;
  }
  std::string line = fitted({format("%s %3d%% (%s)", label_, pct, details),
                             format("%s %3d%% (%s)", label_, pct, sizes), format("%s %3d%%", label_, pct)},
                            width());
  size_t count = runeCount(line);
  std::string wipe = width_ > count ? std::string(width_ - count, ' ') : "";
  width_ = count;
  w_.raw("\r") << line << wipe;
  w_.flush();
}

void progressBar::restart() {
  endLine();
  start_.reset();
  lastPct_ = 0;
  lastDone_ = 0;
}

void progressBar::endLine() {
  if (width_ == 0) return;
  w_ << "\n";
  w_.flush();
  width_ = 0;
  last_.reset();
}

void progressBar::finish(int64_t total, const std::string& closingLabel) {
  if (tty_) {
    update(total, total);
    endLine();
    return;
  }
  w_ << format("%s %s\n", closingLabel, humanBytes(total));
}

}  // namespace tavro
