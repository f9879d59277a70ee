/*
 * Reads elapsed time from the performance counter and log time from GetLocalTime. The constructor
 * stores the counter's frequency, which stays fixed while the system runs, so each later reading
 * needs one query and a division.
 */
#include <windows.h>

#include "platform/clock.h"

namespace m8 {
namespace {

class WindowsClock : public Clock {
 public:
  WindowsClock() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);  // never fails from Windows XP on
    ticksPerSecond_ = static_cast<double>(frequency.QuadPart);
  }
  double monotonicSeconds() const override {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // At 10,000,000 ticks per second, a count of 25,000,000 gives 2.5 seconds.
    return static_cast<double>(now.QuadPart) / ticksPerSecond_;
  }
  LocalTime localTime() const override {
    SYSTEMTIME parts{};
    GetLocalTime(&parts);
    LocalTime t;
    t.year = parts.wYear;
    t.month = parts.wMonth;
    t.day = parts.wDay;
    t.hour = parts.wHour;
    t.minute = parts.wMinute;
    t.second = parts.wSecond > 59 ? 59 : parts.wSecond;
    // Cuts rather than rounds: 987 ms gives 98, so the result stays within 0 to 99.
    t.hundredths = parts.wMilliseconds / 10;
    return t;
  }

 private:
  double ticksPerSecond_ = 1;
};

}  // namespace

Clock& systemClock() {
  static WindowsClock clock;
  return clock;
}

}  // namespace m8
