#pragma once
// The log file M8TOOL.LOG: one time-stamped line per step, appended.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace m8 {

class Console;

// "MM-DD-YYYY HH:MM:SS - message" without its line end; the seconds are
// rounded, hundredths of 50 or more carrying into minutes, hours and the day.
std::string formatLogLine(const LocalTime& t, std::string_view message);

class Log {
 public:
  explicit Log(const Clock& clock) : clock_(clock) {}
  virtual ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Opens the file for appending and writes the empty separator line.
  // Returns false with the system's reason when it cannot; the log then stays off.
  bool open(const std::string& path, std::string* reason);
  bool isOpen() const { return file_ != nullptr; }
  const Clock& clock() const { return clock_; }
  // Appends one line when the log is open. A write failure closes the log
  // and is remembered in failure() so the caller can say so once.
  // (Virtual so that a file's lines can be kept aside, report/recording.h.)
  virtual void LogLine(std::string_view message);
  // Appends a line already formatted by formatLogLine, line end included.
  void writeFormatted(std::string_view line);
  void close();
  // Set when a write failed; cleared by takeFailure().
  std::string takeFailure();

 private:
  const Clock& clock_;
  std::FILE* file_ = nullptr;
  std::string failure_;
};

// Says once, on a line of its own, that the log cannot be written and why.
void showLogFailure(Console& console, std::string_view reason);

}  // namespace m8
