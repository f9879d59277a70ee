#pragma once
// Pieces of the conversion report shared by the pipelines and the formats.
#include <cstdint>
#include <string>
#include <vector>

#include "report/console.h"
#include "report/log.h"

namespace m8 {

// 12:"Error" ⏎, then the lines framed by 8:"│ " continuation lines. The
// log gets the same lines: "   Error: " and the first, each other after
// three blanks.
void errorBlock(Console& console, Log& log, const std::vector<std::string>& lines);
// The same frame without the "Error" word (the ratio errors). The first
// line is noted as the file's reason (Console::noteReason).
void framedLines(Console& console, const std::vector<std::string>& lines);
// A notice: something the file's output needs the user to know (it is
// made all the same, and the exit status does not change). 8:"├───── "
// 15:"N" 7:"otice" and dots, then the first line in colour 14 from column
// 30, each further line below it behind 8:"│"; the log gets "   Notice: "
// and the first line, each other after three blanks. (A conversion's
// notices go through notice() of pipeline/report_steps.h, which also notes
// the first line for the run's list.)
void noticeLines(Console& console, Log& log, const std::vector<std::string>& lines);
// A number in the console's numeric form: a blank where a minus sign
// would stand, the digits, one blank after.
std::string numericForm(int64_t value);
// Rounds a / b (b > 0) to the nearest whole number, halves to the even neighbour.
int64_t divideRoundEven(int64_t a, int64_t b);

}  // namespace m8
