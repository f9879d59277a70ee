/*
 * Steps shared by the picture writers: refusing a size out of range, showing progress and choosing
 * the palette. WriteTga and WriteWal call checkLevelSize before any output, then nextStep at the
 * start of the palette and data stages. choosePalette comes before the rows, because it builds
 * job.remap when the palette is converted.
 */
#include "formats/writer_steps.h"

#include <string>

namespace m8 {

void checkLevelSize(int32_t width, int32_t height) {
  if (width < 1 || width > MAX_LEVEL_SIDE || height < 1 || height > MAX_LEVEL_SIDE) {
    throw ReadError("the picture size in the header is out of range");
  }
}

void nextStep(WriteJob& job, WriteStep step, std::string_view from, std::string_view to) {
  nextStep(job.console, job.infoLevel, step, from, to);
}

void nextStep(Console& con, int infoLevel, WriteStep step, std::string_view from, std::string_view to) {
  if (infoLevel == 0) {
    con.write(kWhite, "■");
    return;
  }
  // Closes the line of the step before; the new step's line is left open for its own "Ok".
  con.write(kLightGreen, "Ok");
  con.newline();
  if (step == WriteStep::kPalette) {
    writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "P"}, {kLightGrey, "icture "}, {kWhite, "P"},
                    {kLightGrey, "alette"}, {kDarkGrey, "...... "}});
  } else {
    writeRuns(con, {{kDarkGrey, "├───── "}, {kWhite, "P"}, {kLightGrey, "icture "}, {kWhite, "D"},
                    {kLightGrey, "ata"}, {kDarkGrey, "......... "}});
  }
  if (infoLevel >= 2) {
    const std::string target = std::string(to) + " ";
    writeRuns(con, {{kYellow, from}, {kBrown, "/"}, {kYellow, target}, {kDarkGrey, "- "}});
  }
}

Palette choosePalette(WriteJob& job) {
  if (!convertsPalette(job)) return job.header.palette;
  const Palette quake2 = BuiltinPalette("Q2");
  Spinner build(job.console);
  build.place();
  BuildRemapTable(job.header.palette, quake2, job.remap, &build);
  return quake2;
}

}  // namespace m8
