// Tables, label lists, sizes, times and the upload progress bar: one look for every command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "base/stream.hpp"

#include "base/context.hpp"
#include "base/strings.hpp"
#include "base/time.hpp"

namespace tavro {

void printTable(Writer& w, const std::vector<std::string>& headers,
                const std::vector<std::vector<std::string>>& rows);
std::string cell(const std::string& text);
void printFields(Writer& w, const std::vector<std::pair<std::string, std::string>>& pairs);
std::string fmtTime(const Time& t);

class progressBar {
 public:
  progressBar(Writer& w, bool tty, std::string label) : w_(w), tty_(tty), label_(std::move(label)) {}
  // A bar left unfinished (a failure, Ctrl-C) ends its line, so what is printed next starts on a
  // line of its own.
  ~progressBar() { endLine(); }
  progressBar(const progressBar&) = delete;
  progressBar& operator=(const progressBar&) = delete;
  // `done` of `total` bytes; `extra` follows the sizes in the brackets ("1200/3000 files").
  void update(int64_t done, int64_t total, const std::string& extra = "");
  // The same with what follows the sizes made only when the line is drawn (a caller that updates
  // per file makes no text for the updates it skips).
  void update(int64_t done, int64_t total, const std::function<std::string()>& extra);
  // Ends the line being drawn, if any; the next update draws a new one.
  void endLine();
  // The work starts over (an upload sent again): the line ends and the rate is measured afresh.
  void restart();
  // Draws nothing until this long after the first update: work that ends sooner shows no line.
  void holdFor(Duration d) { hold_ = d; }
  // Adds the rate and the time left once a second has passed; `leftWord` follows the time
  // ("left", "lagi").
  void showRate(std::string leftWord) { leftWord_ = std::move(leftWord); }
  void finish(int64_t total, const std::string& closingLabel);
  // The clock, replaceable in tests.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // The terminal's width in columns, asked at every redraw (a pane may be resized); 0 when unknown.
  // A line never reaches it, so it cannot wrap and leave a line behind at each redraw.
  std::function<int()> width = [] { return 0; };

 private:
  Writer& w_;
  bool tty_;
  std::string label_;
  std::optional<Clock::time_point> last_;
  std::optional<Clock::time_point> start_;
  Duration hold_{0};
  std::string leftWord_;
  int64_t lastPct_ = 0;
  int64_t lastDone_ = 0;
  size_t width_ = 0;
};

}  // namespace tavro
