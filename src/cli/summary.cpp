/*
 * Writes the closing report of a run to the console: the files not converted, the notices, the
 * time taken and, from info level 1, the input speed. The log gets only the two file lists.
 * WriteSummary takes the elapsed time as given and does not round it; timeText and throughput turn
 * it into the figures shown.
 */
#include "cli/summary.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace m8 {

// Works in whole hundredths: 0.125 s gives 12.5, which goes to 12 and comes back as 0.12, while
// 0.375 s gives 0.38.
float roundElapsed(double seconds) {
  const float hundredths = static_cast<float>(seconds) * 100.0f;
  return std::nearbyint(hundredths) / 100.0f;  // the default rounding sends halves to even
}

std::string timeText(float elapsedSeconds) {
  char buf[64];
  // The shortest form of at most 7 significant digits that reads back as the same value.
  for (int digits = 1; digits <= 7; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(elapsedSeconds));
    if (std::strtof(buf, nullptr) == elapsedSeconds || digits == 7) break;
  }
  std::string t = buf;
  // Round values come here too: 100 at one digit is 1e+02, which reads back equal and ends the
  // loop, so it is printed again as 100.00.
  if (t.find('e') != std::string::npos) {  // never an exponent
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(elapsedSeconds));
    t = buf;
  }
  if (t.rfind("0.", 0) == 0) t.erase(0, 1);
  if (t.rfind("-0.", 0) == 0) t.erase(1, 1);
  if (!t.empty() && t[0] == '.') t = "0" + t;
  const size_t dot = t.find('.');
  if (dot == std::string::npos) {
    t += ".00";
  } else if (t.size() - dot - 1 == 1) {
    t += "0";
  }
  return t;
}

// The time must not be zero, as the quotient could not be converted to an integer. 1048576 bytes
// in 2 s with divisor 1024 give 512.
int64_t throughput(int64_t bytes, float elapsedSeconds, int divisor) {
  const float denominator = elapsedSeconds * static_cast<float>(divisor);
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(bytes) / static_cast<double>(denominator)));
}

namespace {

// The caption (Not converted, Notices) with how many, then each file with
// the first line of its reason or notice.
void fileList(std::string_view initial, std::string_view rest, int countColour, const std::vector<RunFailure>& failures,
              Console& con, Log& log) {
  con.newline();
  const std::string count = std::to_string(failures.size());
  writeRuns(con, {{kWhite, initial}, {kLightGrey, rest}, {kDarkGrey, ": "}, {countColour, count}});
  con.newline();
  // The log takes names and reasons as they are; only the console text goes through displayName.
  log.LogLine(std::string(initial) + std::string(rest) + ": " + count);
  for (const RunFailure& f : failures) {
    con.write(kDarkGrey, "  ");
    con.write(kYellow, displayName(f.name));
    if (!f.reason.empty()) {
      con.write(kDarkGrey, ": ");
      con.write(kCyan, displayName(f.reason));
    }
    con.newline();
    log.LogLine("   " + f.name + (f.reason.empty() ? "" : ": " + f.reason));
  }
}

}  // namespace

void WriteSummary(const OptionSet& options, const RunCounters& counters, Console& con, Log& log,
                  float elapsedSeconds) {
  writeRuns(con, {{kDarkGrey, "└─ "}, {kWhite, "F"}, {kLightGrey, "inished"}, {kDarkGrey, "."}});
  con.newline();
  if (!counters.failures.empty()) fileList("N", "ot converted", kLightRed, counters.failures, con, log);
  if (!counters.notices.empty()) fileList("N", "otices", kYellow, counters.notices, con, log);
  con.setColour(kWhite);
  con.newline();
  const std::string t = timeText(elapsedSeconds);
  const size_t dot = t.find('.');
  writeRuns(con, {{kWhite, "W"}, {kLightGrey, "ork "}, {kWhite, "f"}, {kLightGrey, "inished "},
                  {kWhite, "i"}, {kLightGrey, "n "}});
  writeRuns(con, {{kLightGreen, std::string_view(t).substr(0, dot)}, {kGreen, "."},
                  {kLightGreen, std::string_view(t).substr(dot + 1)}});
  writeRuns(con, {{kWhite, " s"}, {kLightGrey, "econds"}, {kDarkGrey, "."}});
  con.setColour(kLightGrey);
  // A time of zero still prints as 0.00, but the speed is worked out as if 0.005 s had passed,
  // which keeps the division valid.
  const float rateSeconds = elapsedSeconds == 0.0f ? 0.005f : elapsedSeconds;
  if (options.infoLevel >= 1) {
    con.newline();
    // Level 2 alone shows bytes; level 1 and those above 2 show Kb.
    const bool bytes = options.infoLevel == 2;
    const std::string value =
        options.screenOutput
            ? "N/A"
            : std::to_string(throughput(counters.totalInputBytes, rateSeconds, bytes ? 1 : 1024));
    writeRuns(con, {{kWhite, "I"}, {kLightGrey, "nput "}, {kWhite, "S"}, {kLightGrey, "peed "},
                    {kWhite, "o"}, {kLightGrey, "f "}, {kLightGreen, value},
                    {kGreen, bytes ? " Bytes" : " Kb"}, {kDarkGrey, "/"}, {kGreen, "sec"},
                    {kDarkGrey, "."}});
  }
  con.write(kLightGrey, " ");
}

}  // namespace m8
