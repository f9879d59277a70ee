#pragma once
// Fixtures the tests of every layer share: a console's output kept in a
// string, and a clock that stands still.
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace m8::fixture {

struct StringSink : OutputSink {
  std::string text;
  void write(std::string_view b) override { text += b; }
};

// No time passes; the local time is `at`.
struct FixedClock : Clock {
  LocalTime at;
  explicit FixedClock(LocalTime at = {}) : at(at) {}
  double monotonicSeconds() const override { return 0; }
  LocalTime localTime() const override { return at; }
};

}  // namespace m8::fixture
