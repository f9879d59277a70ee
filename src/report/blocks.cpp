/*
 * Writes report messages as coloured console lines, with errors and notices copied to the log
 * uncoloured, and supplies number helpers that touch neither.
 */
#include "report/blocks.h"

namespace m8 {

void framedLines(Console& console, const std::vector<std::string>& lines) {
  // The guard matters because front() on an empty vector is undefined; an empty list still draws
  // both blank frame lines.
  if (!lines.empty()) console.noteReason(lines.front());
  console.write(kDarkGrey, "│ ");
  console.newline();
  for (const std::string& line : lines) {
    console.write(kDarkGrey, "│ ");
    console.write(kCyan, line);
    console.newline();
  }
  console.write(kDarkGrey, "│ ");
  console.newline();
}

void errorBlock(Console& console, Log& log, const std::vector<std::string>& lines) {
  console.write(kLightRed, "Error");
  console.newline();
  framedLines(console, lines);
  for (size_t i = 0; i < lines.size(); ++i) log.LogLine((i == 0 ? "   Error: " : "   ") + lines[i]);
}

void noticeLines(Console& console, Log& log, const std::vector<std::string>& lines) {
  writeRuns(console, {{kDarkGrey, "├───── "}, {kWhite, "N"}, {kLightGrey, "otice"}, {kDarkGrey, "............... "}});
  for (size_t i = 0; i < lines.size(); ++i) {
    // The bar plus 28 blanks fills 29 cells, matching the heading's 7 + 1 + 5 + 16.
    if (i > 0) console.write(kDarkGrey, "│" + std::string(28, ' '));
    console.write(kYellow, lines[i]);
    console.newline();
    log.LogLine((i == 0 ? "   Notice: " : "   ") + lines[i]);
  }
}

std::string numericForm(int64_t value) {
  return (value < 0 ? "-" + std::to_string(-value) : " " + std::to_string(value)) + " ";
}

int64_t divideRoundEven(int64_t a, int64_t b) {
  int64_t q = a / b;
  int64_t r = a % b;
  // Division truncates toward zero, so this shifts to the floor, leaving r in 0..b-1: -5 / 2 gives
  // q = -2, r = -1, then q = -3, r = 1.
  if (r < 0) {
    r += b;
    --q;
  }
  // That tie has an odd q, so -3 becomes -2.
  if (2 * r > b || (2 * r == b && (q & 1) != 0)) ++q;
  return q;
}

}  // namespace m8
