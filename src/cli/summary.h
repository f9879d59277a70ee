#pragma once
// The closing summary: the "Finished" line, the run time and the input
// throughput.
#include <cstdint>
#include <string>

#include "cli/options.h"
#include "report/console.h"

namespace m8 {

struct RunCounters {
  int converted = 0;
  int failed = 0;
  int64_t totalInputBytes = 0;
  int unusableSources = 0;  // -T sources that could not be used
};

// The elapsed time rounded to hundredths, in 32-bit float arithmetic.
float roundElapsed(double seconds);
// "0.00", "0.50", "12.00", "3.25": the summary's time text.
std::string timeText(float elapsedSeconds);
// Input throughput: bytes / (seconds * divisor), rounded half to even.
int64_t throughput(int64_t bytes, float elapsedSeconds, int divisor);

// Writes the closing summary (the "Finished" line, time and throughput).
void WriteSummary(const OptionSet& options, const RunCounters& counters, Console& console,
                  float elapsedSeconds);

}  // namespace m8
