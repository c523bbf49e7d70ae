#include "frame/output.hpp"

#include <cstdio>

#include "base/columns.hpp"
#include "base/format.hpp"
#include "base/strings.hpp"
#include "sys/local_time.hpp"

namespace tavro {

std::string cell(const std::string& text) {
  if (text.empty()) return "-";
  std::string out = text;
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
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
    if (!value.empty()) text += label + ":\t" + value + "\n";
  w << alignColumns(text);
}

std::string fmtTime(const Time& t) {
  return sys::localMinuteText(t);
}

void progressBar::update(int64_t done, int64_t total) {
  if (!tty_ || total <= 0) return;
  auto at = now();
  int64_t pct = done * 100 / total;
  if (done < total && pct == lastPct_ && last_ && at - *last_ < std::chrono::milliseconds(200)) return;
  last_ = at;
  lastPct_ = pct;
  std::string line = format("%s %3d%% (%s / %s)", label_, pct, humanBytes(done), humanBytes(total));
  size_t count = runeCount(line);
  std::string wipe = width_ > count ? std::string(width_ - count, ' ') : "";
  width_ = count;
  w_ << "\r" << line << wipe;
  w_.flush();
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
