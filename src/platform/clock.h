#pragma once
// The clocks the program reads: a monotonic one for elapsed time and the
// local wall clock for log time stamps.
#include <cstdint>

namespace m8 {

struct LocalTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double monotonicSeconds() const = 0;
  virtual LocalTime localTime() const = 0;
};

// The system's clocks.
Clock& systemClock();

}  // namespace m8
