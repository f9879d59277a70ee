#pragma once
// The two conversion pipelines: an M8 file to a picture (or the screen),
// and a picture to an M8 file with all its smaller ratios.
#include <functional>
#include <string>
#include <vector>

#include "files/file.h"
#include "files/originals.h"
#include "formats/registry.h"
#include "palette/palette.h"
#include "pipeline/naming.h"
#include "pipeline/option_set.h"
#include "pipeline/outputs.h"
#include "report/console.h"
#include "report/log.h"

namespace m8 {

struct SheetCell;

// What a conversion knows of the one file it converts: set afresh for
// each file of the list, and read back by the batch once it is done.
struct FileInRun {
  // The file's place in the run's list: an archive takes its entries in that order.
  size_t listIndex = 0;
  // Where the file's outputs go, decided for the run before it began.
  OutputName name{};
  // The first line of each notice the file's block shows (a texture made
  // from defaults, say), in the order shown: the run counts them at its end.
  std::vector<std::string> notices;
  // Contact sheets (-F6): the cell the file's picture goes into, and the
  // sheet's path as the report shows it (below the output folder).
  SheetCell* sheetCell = nullptr;
  std::string sheetShown;
  // Set by a batch whose reports are kept until their turn: called when the
  // file's archive entry was left to go in later (Output::committedLater),
  // at the point of the report where a failed commit shows its error, with
  // the output's spinner and its name as that error gives it (commitFailed).
  std::function<void(const Spinner& spinner, const std::string& writeName)> committedLater;
};

// What the conversions of one run share, and the file under way (`file`).
struct RunContext {
  const OptionSet& options;
  Console& console;
  Log& log;
  RemapTable& remap;
  // Where the outputs go and what has been written (see RunOutputs).
  RunOutputs outputs{};
  // The original textures (-T); nullptr when none were given.
  OriginalSources* originals = nullptr;
  // The file being converted; the only part that changes from file to file.
  FileInRun file{};
  // Where the part of an output's path that the report shows begins: below
  // its folder, or inside an archive all of it (ARCHIVE/entry, the archive
  // as typed).
  size_t shownFrom() const { return outputs.archive() ? 0 : file.name.belowFrom; }
};

struct TextureFields;

// kLeftOut: nothing was to be written for the file (its picture is its
// original unedited, and the run makes only what changed); not a failure.
enum class Outcome { kConverted, kFailed, kLeftOut };

// `path` is the listed name with its directory part, or under an output
// folder the place it is mirrored to: the outputs are named after it.
// `input` is the input, open. The picture written is the options' output format.
Outcome ExtractM8(const std::string& path, InputFile& input, RunContext& run);
// A picture to a texture: its kind and header fields from the options,
// the picture's header text and its original (-T); an unedited picture
// gives its original back. `from` is the format the input was recognised as.
Outcome CreateTexture(const PictureFormat& from, const std::string& path, InputFile& input, RunContext& run);
// The same to an M8 file, with the fields CreateTexture found.
Outcome CreateM8(const PictureFormat& from, const std::string& path, InputFile& input, RunContext& run,
                 const TextureFields& fields);
// The same for 32-bit MipMaps: an M32 file to an RGBA picture or the screen,
// and any picture to an M32 file with its filtered smaller levels.
Outcome ExtractM32(const std::string& path, InputFile& input, RunContext& run);
Outcome CreateM32(const PictureFormat& from, const std::string& path, InputFile& input, RunContext& run,
                  const TextureFields& fields);
// An M8 or M32 file's cell on its folder's contact sheet (-F6), with the
// report of an extraction: its ratio scaled into run.file.sheetCell, or
// a cell that says the ratio is not there.
Outcome SheetCellOfM8(const std::string& path, InputFile& input, RunContext& run);
Outcome SheetCellOfM32(const std::string& path, InputFile& input, RunContext& run);

}  // namespace m8
