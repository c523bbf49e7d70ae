/*
 * Pads tab-separated text so that its cells line up. alignColumns splits the text into lines and
 * cells and measures each cell, then Aligner recurses column by column: format finds a run of
 * lines sharing a column, pushes its width on widths_ and handles the next column inside that run.
 * Lines go to out_ while widths_ holds exactly the columns they share, so the order of pushing,
 * writing and popping matters.
 */
#include "base/columns.hpp"

#include <vector>

#include "base/strings.hpp"

namespace tavro {
namespace {

struct Cell {
  std::string text;
  size_t width;
};
using Line = std::vector<Cell>;

class Aligner {
 public:
  Aligner(std::vector<Line> lines, size_t padding) : lines_(std::move(lines)), padding_(padding) {}

  std::string run() {
    format(0, lines_.size());
    return out_;
  }

 private:
  // Column blocks: a run of consecutive lines that all have a cell in the current column.
  void format(size_t line0, size_t line1) {
    const size_t column = widths_.size();
    for (size_t row = line0; row < line1; ++row) {
      if (column + 1 >= lines_[row].size()) continue;
      writeLines(line0, row);
      line0 = row;
      size_t width = 0;
      for (; row < line1 && column + 1 < lines_[row].size(); ++row) {
        // With padding 2, the cells "a" and "ccc" give 3 and 5, so the block is 5 wide.
        width = std::max(width, lines_[row][column].width + padding_);
      }
      widths_.push_back(width);
      format(line0, row);
      widths_.pop_back();
      // The row that ended the block lacks this column, so it joins the next stretch of plain
      // lines and ++row may pass over it.
      line0 = row;
      if (row >= line1) break;
    }
    writeLines(line0, line1);
  }

  void writeLines(size_t from, size_t to) {
    for (size_t row = from; row < to; ++row) {
      const Line& line = lines_[row];
      for (size_t j = 0; j < line.size(); ++j) {
        out_ += line[j].text;
        // The width comes from a block that holds this line, so it covers this cell and the
        // unsigned subtraction does not wrap.
        if (j < widths_.size() && j + 1 < line.size()) out_.append(widths_[j] - line[j].width, ' ');
      }
      if (row + 1 < lines_.size() || endsWithNewline_) out_ += '\n';
    }
  }

 public:
  bool endsWithNewline_ = true;

 private:
  std::vector<Line> lines_;
  size_t padding_;
  std::vector<size_t> widths_;
  std::string out_;
};

}  // namespace

std::string alignColumns(std::string_view text, size_t padding) {
  std::vector<Line> lines;
  bool trailingNewline = !text.empty() && text.back() == '\n';
  if (trailingNewline) text.remove_suffix(1);
  if (text.empty() && !trailingNewline) return {};
  for (const std::string& raw : split(text, "\n")) {
    Line line;
    for (const std::string& piece : split(raw, "\t")) line.push_back({piece, runeCount(piece)});
    lines.push_back(std::move(line));
  }
  Aligner aligner(std::move(lines), padding);
  aligner.endsWithNewline_ = trailingNewline;
  return aligner.run();
}

}  // namespace tavro
