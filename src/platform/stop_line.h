#pragma once
// The line a stopped run ends with, kept in fixed buffers so that a signal
// handler (or Windows' control handler thread) can write it without
// allocating: a lead, the count of files done, a tail.
#include <cstddef>

namespace m8 {

constexpr size_t kStopLineMax = 256 + 16 + 256;

// Puts the stopped line into `out` (at least kStopLineMax bytes); returns
// its length, 0 while no line is set. Safe in a signal handler.
int composeStopLine(char* out);

}  // namespace m8
