#pragma once
// What the picture writers share: the level-size guard, the marks between
// the steps of the report and the palette the picture gets.
#include <cstdint>
#include <string_view>

#include "formats/format.h"

namespace m8 {

// Refuses a level of a size no picture here can hold (each side 1 to
// MAX_LEVEL_SIDE), before anything is allocated from it. Throws ReadError.
void checkLevelSize(int32_t width, int32_t height);

// The steps a writer shows after the header.
enum class WriteStep { kPalette, kData };

// Ends the step before and opens the next one: "■" in the compact report,
// otherwise "Ok" and the caption line of `step`, followed in the detailed
// report by what it converts: "from/to - ".
void nextStep(WriteJob& job, WriteStep step, std::string_view from, std::string_view to);
// The same on any console, at the given report level (-I).
void nextStep(Console& con, int infoLevel, WriteStep step, std::string_view from, std::string_view to);

// The palette the picture holds: the M8 palette, or with -P2 the Quake 2
// palette, job.remap then taking the pixels to it. The table is built with
// a spinner of its own at the cursor, counting from its first frame.
Palette choosePalette(WriteJob& job);
inline bool convertsPalette(const WriteJob& job) { return job.paletteConvert == 2; }

}  // namespace m8
