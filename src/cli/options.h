#pragma once
// The command line: which arguments are options and which name files, and
// what the options set.
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/option_set.h"

namespace m8 {

// kUsage: the usage screen alone (no arguments); kHelp: the usage screen,
// every further option and where the manual is (--help).
enum class Invocation { kUsage, kHelp, kVersion, kRun };

struct CommandLine {
  Invocation what = Invocation::kRun;
  OptionSet options;
};

// Sorts the arguments (without the program's name) into options, those
// that begin with "-", and file specifications, everything else, kept as
// typed. "--" ends the options. No argument, or blanks only, ask for the
// usage screen; "--help", "-h" or "-?" for the help screen (the usage
// screen and where the manual is); "--version" for the version.
CommandLine SplitCommandLine(const std::vector<std::string>& args);

// Interprets an options text: each option is found by a plain search for
// its text anywhere in the (upper-cased) options text, in a fixed order
// where a later hit wins, so the order on the command line does not matter.
// The result's optionsText is the upper-cased text; its file specifications
// are left empty.
OptionSet ParseOptions(std::string_view optionsTextUpper);

}  // namespace m8
