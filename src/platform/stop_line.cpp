/*
 * Builds the closing line of a stopped run from text stored ahead of time, so that composing it
 * takes only copies and atomic loads. The lead's length doubles as the switch: while it is 0,
 * composeStopLine yields nothing, whatever the tail and count hold.
 */
#include "platform/stop_line.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "platform/signals.h"

namespace m8 {
namespace {

char gStopLead[256];
char gStopTail[256];
std::atomic<int> gStopLeadLength{0};
std::atomic<int> gStopTailLength{0};
std::atomic<int> gDone{0};

// Writes a count in decimal; returns the number of digits.
int putNumber(char* out, int value) {
  // Digits come out lowest first and are then reversed: 120 is collected as 0, 2, 1. A negative
  // count prints as 0.
  char digits[16];
  int n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 16);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

}  // namespace

void setSignalStopLine(std::string_view lead, std::string_view tail) {
  // Zeroed first and set last, so a handler interrupting the copies finds no line, not a
  // half-written one.
  gStopLeadLength.store(0);
  const size_t leadLength = lead.size() < sizeof gStopLead ? lead.size() : sizeof gStopLead - 1;
  const size_t tailLength = tail.size() < sizeof gStopTail ? tail.size() : sizeof gStopTail - 1;
  std::memcpy(gStopTail, tail.data(), tailLength);
  gStopTailLength.store(static_cast<int>(tailLength));
  std::memcpy(gStopLead, lead.data(), leadLength);
  gStopLeadLength.store(static_cast<int>(leadLength));
}

void setSignalDoneCount(int done) { gDone.store(done); }

int composeStopLine(char* out) {
  const int lead = gStopLeadLength.load();
  if (lead <= 0) return 0;
  std::memcpy(out, gStopLead, static_cast<size_t>(lead));
  const int n = lead + putNumber(out + lead, gDone.load());
  const int tail = gStopTailLength.load();
  std::memcpy(out + n, gStopTail, static_cast<size_t>(tail));
  return n + tail;
}

}  // namespace m8
