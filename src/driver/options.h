#pragma once
// The command line: which arguments are options and which name files, and
// what the options set.
#include <string>
#include <string_view>
#include <vector>

namespace m8 {

struct OptionSet {
  std::vector<std::string> fileSpecs;  // every file specification, as typed, in order
  std::string fileSpec;                // the last one
  std::string optionsText;             // " -OPT" for every option, upper-cased, in order
  int outputFormat = 0;                // -F: 0 PCX, 1 BMP, 2 TGA, 3 WAL, 4 screen
  int pictureRatio = 0;                // -R: ratio index 0..15 (1:1 is 0)
  int infoLevel = 1;                   // -I: 0 compact, 1 normal, 2 detailed
  bool logEnabled = false;             // -L
  bool scrollWindow = true;            // cleared by -X
  int paletteConvert = 0;              // -P: 0 keep, 2 Quake 2 palette
  bool screenOutput = false;           // -F4
  std::string alternatePath;           // -N value
  std::string nextAnimName;            // -A value
};

enum class Invocation { kUsage, kVersion, kRun };

struct CommandLine {
  Invocation what = Invocation::kRun;
  OptionSet options;
};

// Sorts the arguments (without the program's name) into options, those
// that begin with "-", and file specifications, everything else, kept as
// typed. "--" ends the options. No argument, or blanks only, and "--help",
// "-h" or "-?" ask for the usage screen; "--version" for the version.
CommandLine SplitCommandLine(const std::vector<std::string>& args);

// Interprets an options text: each option is found by a plain search for
// its text anywhere in the (upper-cased) options text, in a fixed order
// where a later hit wins, so the order on the command line does not matter.
// The result's optionsText is the upper-cased text; its file specifications
// are left empty.
OptionSet ParseOptions(std::string_view optionsTextUpper);

}  // namespace m8
