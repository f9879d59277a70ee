#pragma once
// The options of a run, fixed after start-up, as the conversions read them.
#include <string>
#include <vector>

namespace m8 {

struct OptionSet {
  std::vector<std::string> fileSpecs;  // every file specification, as typed, in order
  std::string fileSpec;                // the last one
  std::string optionsText;             // " -OPT" for every option, upper-cased, in order
  int outputFormat = 0;                // -F: the option code of a picture format (0 PCX)
  int pictureRatio = 0;                // -R: ratio index 0..15 (1:1 is 0)
  int infoLevel = 1;                   // -I: 0 compact, 1 normal, 2 detailed
  bool logEnabled = false;             // -L
  bool scrollWindow = true;            // cleared by -X
  int paletteConvert = 0;              // -P: 0 keep, 2 Quake 2 palette
  bool screenOutput = false;           // -F4
  int mipKind = 8;                     // -M: 8 makes M8 files, 32 M32 files
  bool mipKindTyped = false;           // -M was given: the kind of every texture made
  std::string alternatePath;           // -N value
  std::string nextAnimName;            // -A value
  bool recurse = false;                // -S: the folders below the file specification's as well
  std::string outputFolder;            // -O value, as typed ("" writes beside the inputs)
  bool outputFolderGiven = false;      // -O was given (perhaps with nothing after it)
  std::vector<std::string> originalSources;  // -T values, as typed, in order
  bool filteredRatios = false;         // -Q: the smaller ratios of an M8 filtered, not picked
  bool keepSize = false;               // -K: a picture made at its original's size (-T)
  bool onlyChanged = false;            // -C: an unedited picture (-T) writes nothing
  int jobs = 0;                        // -J: conversions at once (1 to 64); 0: one per processor
  int replacement = 0;                 // -D: 1 HDTextures/ pictures, 2 pictures at the game's paths; 0 textures
  bool replacementsBoth = false;       // -D1 and -D2 were both given
};

}  // namespace m8
