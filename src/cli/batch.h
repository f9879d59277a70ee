#pragma once
// The batch loop: the direction of the run, the type of each input, the
// conversions, and the closing summary.
#include <cstdint>
#include <string>

#include "report/console.h"
#include "cli/enumeration.h"
#include "report/log.h"
#include "cli/options.h"

namespace m8 {

struct RunCounters {
  int converted = 0;
  int failed = 0;
  int64_t totalInputBytes = 0;
};

// True when the run makes pictures into M8 files (by the last specification's extension).
bool picturesToM8(const std::string& fileSpec);
// The elapsed time rounded to hundredths, in 32-bit float arithmetic.
float roundElapsed(double seconds);
// "0.00", "0.50", "12.00", "3.25": the summary's time text.
std::string timeText(float elapsedSeconds);
// Input throughput: bytes / (seconds * divisor), rounded half to even.
int64_t throughput(int64_t bytes, float elapsedSeconds, int divisor);

// Runs every listed input (the summary is WriteSummary's). Returns the counters of the run.
RunCounters RunBatch(const OptionSet& options, const FileList& list, Console& console, Log& log);
// Writes the closing summary (the "Finished" line, time and throughput).
void WriteSummary(const OptionSet& options, const RunCounters& counters, Console& console,
                  float elapsedSeconds);

}  // namespace m8
