#pragma once
// Pieces of the conversion report shared by the pipelines.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/ascii.h"
#include "driver/console.h"

namespace m8 {

// 12:"Error" ⏎, then the lines framed by 8:"│ " continuation lines.
void errorBlock(Console& console, const std::vector<std::string>& lines);
// The same frame without the "Error" word (the ratio errors).
void framedLines(Console& console, const std::vector<std::string>& lines);
// A number in the console's numeric form: a blank where a minus sign
// would stand, the digits, one blank after.
std::string numericForm(int64_t value);
// Rounds a / b (b > 0) to the nearest whole number, halves to the even neighbour.
int64_t divideRoundEven(int64_t a, int64_t b);

// The output path for an input path: its extension replaced by `extension`
// (or appended when the file name has none, never cutting into the
// directory part), written in capitals when the input's extension holds a
// capital letter or the system ignores letter case, and in lower case otherwise.
std::string outputPathFor(std::string_view inputPath, std::string_view extension);
// The part of a path after its last "/".
std::string_view bareName(std::string_view path);

}  // namespace m8
