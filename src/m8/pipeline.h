#pragma once
// The two conversion pipelines: an M8 file to a picture (or the screen),
// and a picture to an M8 file with all its smaller ratios.
#include <span>
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/log.h"
#include "driver/options.h"
#include "files/file.h"
#include "palette/palette.h"

namespace m8 {

// What the conversions of one run share.
struct RunContext {
  const OptionSet& options;
  Console& console;
  Log& log;
  RemapTable& remap;
};

enum class Outcome { kConverted, kFailed };

// `path` is the listed name with its directory part; `input` is that file, open.
Outcome ExtractM8(const std::string& path, InputFile& input, RunContext& run);
Outcome CreateM8(int format, const std::string& path, InputFile& input, RunContext& run);

// Sizes of the smaller ratios: a half rounded to the nearest whole number,
// halves to the even neighbour (3 gives 2, 5 gives 2, 7 gives 4).
int32_t halveSize(int32_t size);
// Keeps the bytes at positions 0, 2, 4, ... of a row.
void halveRow(std::span<const uint8_t> row, std::vector<uint8_t>& halved);
// Fills width, height and offset of every ratio from the full-size picture;
// returns the last ratio index n.
int computeLevelChain(M8Header& header, int32_t width, int32_t height);

}  // namespace m8
