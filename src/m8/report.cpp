/*
 * Writes the framed text blocks of the report and forms its numbers and paths. errorBlock passes
 * its lines on to framedLines, and outputPathFor uses bareName to find where the file name starts.
 */
#include "m8/report.h"

#include "platform/path.h"

namespace m8 {

void framedLines(Console& console, const std::vector<std::string>& lines) {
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

void errorBlock(Console& console, const std::vector<std::string>& lines) {
  console.write(kLightRed, "Error");
  console.newline();
  framedLines(console, lines);
}

std::string numericForm(int64_t value) {
  return (value < 0 ? "-" + std::to_string(-value) : " " + std::to_string(value)) + " ";
}

int64_t divideRoundEven(int64_t a, int64_t b) {
  int64_t q = a / b;
  int64_t r = a % b;
  // Division truncates toward zero, so a negative remainder is moved into 0..b-1 and q lowered to
  // match: -7 / 2 goes from q -3, r -1 to q -4, r 1, a tie that stays at the even -4.
  if (r < 0) {
    r += b;
    --q;
  }
  if (2 * r > b || (2 * r == b && (q & 1) != 0)) ++q;
  return q;
}

std::string_view bareName(std::string_view path) {
  return path.substr(directoryPartLength(path));
}

std::string outputPathFor(std::string_view inputPath, std::string_view extension) {
  const size_t nameStart = inputPath.size() - bareName(inputPath).size();
  const size_t dot = inputPath.rfind('.');
  std::string base;
  bool capitals = !namesAreCaseSensitive();
  // A dot before the file name belongs to a directory, as in "maps.v1/wall", so here the extension
  // is appended.
  if (dot == std::string_view::npos || dot < nameStart) {
    base = std::string(inputPath) + ".";
  } else {
    base = std::string(inputPath.substr(0, dot + 1));
    for (char c : inputPath.substr(dot + 1)) capitals |= (c >= 'A' && c <= 'Z');
  }
  return base + (capitals ? upperAscii(extension) : lowerAscii(extension));
}

}  // namespace m8
