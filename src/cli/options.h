#pragma once
// The command line: which arguments are options and which name files, and
// what the options set.
#include <span>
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
  // The first argument taken as an option that holds no known option, or
  // whose number is out of range, as typed ("": none). The run stops at it.
  std::string unknownOption;
};

// An option added to the first ones (those of the usage screen, found
// anywhere in the options text): it is never found inside the value of -N
// or -A, nor in an argument that an option of kRest takes whole.
struct AddedOption {
  enum class Value {
    kNone,    // found anywhere else in the options text: "-S"
    kNumber,  // followed by a number, read whole: "-J8"
    kRest,    // an argument that begins with the code; the rest of it, as typed, is the value: "-Ofolder"
  };
  std::string_view code;  // in capitals
  Value value;
  // Sets the option from its value (the digits, or the rest as typed);
  // false when the value is refused.
  bool (*set)(OptionSet& options, std::string_view value);
};
std::span<const AddedOption> addedOptions();

// Sorts the arguments (without the program's name) into options, those
// that begin with "-", and file specifications, everything else, kept as
// typed. "--" ends the options. No argument, or blanks only, ask for the
// usage screen; "--help", "-h" or "-?" (and "/?" on Windows) for the help
// screen (the usage screen and where the manual is); "--version" for the
// version. An option argument in which no option is found (other than -I1
// and -P1, which set nothing) is noted in unknownOption.
CommandLine SplitCommandLine(const std::vector<std::string>& args);

// Interprets an options text: each option is found by a plain search for
// its text anywhere in the (upper-cased) options text, in a fixed order
// where a later hit wins, so the order on the command line does not matter.
// The added options are searched for outside the values of -N and -A only.
// The result's optionsText is the upper-cased text; its file specifications
// are left empty.
OptionSet ParseOptions(std::string_view optionsTextUpper);

}  // namespace m8
