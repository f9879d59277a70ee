#pragma once
// The closing summary: the "Finished" line, the run time and the input
// throughput.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "report/console.h"
#include "report/log.h"

namespace m8 {

// A listed file that failed or was refused, or a specification or folder
// that gave no file: its name and the first line of why.
struct RunFailure {
  std::string name;
  std::string reason;
};

struct RunCounters {
  int converted = 0;
  int leftOut = 0;  // files that had nothing to write (Outcome::kLeftOut)
  int failed = 0;
  int64_t totalInputBytes = 0;
  int unusableSources = 0;  // -T sources that could not be used
  // In the order they were met: the listing's first, then the files in list order.
  std::vector<RunFailure> failures;
  // The notices of the files converted, in list order: each file's name and
  // a notice's first line, one for each notice.
  std::vector<RunFailure> notices;
  bool archiveFailed = false;  // the archive of the run (-O NAME.pak) could not be written
  // A file the run writes from all its files (the listing's table, a
  // contact sheet) could not be written.
  bool runOutputFailed = false;
};

// The elapsed time rounded to hundredths, in 32-bit float arithmetic.
float roundElapsed(double seconds);
// "0.00", "0.50", "12.00", "3.25": the summary's time text.
std::string timeText(float elapsedSeconds);
// Input throughput: bytes / (seconds * divisor), rounded half to even.
int64_t throughput(int64_t bytes, float elapsedSeconds, int divisor);

// Writes the closing summary: the "Finished" line, the failures when there
// are any and then the notices when there are any (both also to the log), the time and the throughput.
void WriteSummary(const OptionSet& options, const RunCounters& counters, Console& console, Log& log,
                  float elapsedSeconds);

}  // namespace m8
