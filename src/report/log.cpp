/*
 * Turns messages into time-stamped lines and appends them to a file held as a C stream. LogLine
 * formats a message and passes it to writeFormatted, which also takes lines stamped earlier. A
 * null file_ is the one sign that the log is off, and lines given to it then are dropped silently.
 * The reason for a failed write stays in failure_ until takeFailure collects it.
 */
#include "report/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "report/console.h"

namespace m8 {
namespace {

// month counts from 1. February has 29 days in 2000 and 2024, but 28 in 1900.
int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[(month - 1) % 12];
}

std::string twoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string formatLogLine(const LocalTime& time, std::string_view message) {
  LocalTime t = time;
  if (t.hundredths >= 50) {  // round to the nearest second, carrying upwards
    if (++t.second == 60) {
      t.second = 0;
      if (++t.minute == 60) {
        t.minute = 0;
        if (++t.hour == 24) {
          t.hour = 0;
          if (++t.day > daysInMonth(t.year, t.month)) {
            t.day = 1;
            if (++t.month > 12) {
              t.month = 1;
              ++t.year;
            }
          }
        }
      }
    }
  }
  std::string year = std::to_string(t.year);
  while (year.size() < 4) year = "0" + year;
  std::string line = twoDigits(t.month) + "-" + twoDigits(t.day) + "-" + year + " " +
                     twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second) +
                     " - ";
  line.append(message);
  return line;
}

Log::~Log() { close(); }

bool Log::open(const std::string& path, std::string* reason) {
  close();
  // Binary mode, as the code writes CR LF itself and a text stream on Windows would add another
  // CR.
  file_ = std::fopen(path.c_str(), "ab");
  if (!file_) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  if (std::fputs("\r\n", file_) == EOF || std::fflush(file_) != 0) {
    // errno is read before fclose, which may change it.
    if (reason) *reason = std::strerror(errno);
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

void Log::LogLine(std::string_view message) {
  if (!file_) return;
  std::string line = formatLogLine(clock_.localTime(), message);
  line += "\r\n";
  writeFormatted(line);
}

void Log::writeFormatted(std::string_view line) {
  if (!file_) return;
  // Each line is pushed out at once: the log is for finding out what
  // happened, including in a run that is killed.
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
    failure_ = std::strerror(errno);
    std::fclose(file_);
    file_ = nullptr;
  }
}

void Log::close() {
  if (file_) {
    // fclose gives up the stream even when it fails, so file_ is cleared either way. An earlier
    // write error not yet taken is kept over the one from closing.
    if (std::fclose(file_) != 0 && failure_.empty()) failure_ = std::strerror(errno);
    file_ = nullptr;
  }
}

std::string Log::takeFailure() {
  std::string f;
  // The swap leaves failure_ empty, so one failure is handed out once.
  f.swap(failure_);
  return f;
}

void showLogFailure(Console& console, std::string_view reason) {
  if (console.position().column > 1) console.newline();
  writeRuns(console, {{kDarkGrey, "│ "}, {kLightRed, "Log file M8TOOL.LOG cannot be written: "},
                      {kCyan, reason}, {kDarkGrey, "."}});
  console.newline();
}

}  // namespace m8
