/*
 * Reads elapsed time from CLOCK_MONOTONIC, which setting the wall clock does not move, and log
 * time from CLOCK_REALTIME, split into local parts.
 */
#include <ctime>

#include "platform/clock.h"

namespace m8 {
namespace {

class PosixClock : public Clock {
 public:
  double monotonicSeconds() const override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  }
  LocalTime localTime() const override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    localtime_r(&ts.tv_sec, &parts);
    LocalTime t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    // tm_sec can be 60 in a leap second; it is held at 59.
    t.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
    // One hundredth is 10,000,000 ns, so 987,654,321 ns gives 98.
    t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    return t;
  }
};

}  // namespace

Clock& systemClock() {
  static PosixClock clock;
  return clock;
}

}  // namespace m8
