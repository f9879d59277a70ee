#pragma once
// What the picture writers share: the level-size guard, the marks between
// the steps of the report and the palette the picture gets.
#include <cstdint>
#include <initializer_list>

#include "formats/format.h"

namespace m8 {

// Refuses a level of a size no picture here can hold (each side 1 to
// 32767), before anything is allocated from it. Throws ReadError.
void checkLevelSize(int32_t width, int32_t height);

// Ends the step before and opens the next one: "■" in the compact report,
// otherwise "Ok" and the caption line of the next step, followed in the
// detailed report by `detail`.
void nextStep(WriteJob& job, std::initializer_list<Run> caption, std::initializer_list<Run> detail);

// The palette the picture holds: the M8 palette, or with -P2 the Quake 2
// palette, job.remap then taking the pixels to it. The table is built with
// a spinner of its own at the cursor, counting from its first frame.
Palette choosePalette(WriteJob& job);
inline bool convertsPalette(const WriteJob& job) { return job.paletteConvert == 2; }

}  // namespace m8
