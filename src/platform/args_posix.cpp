/*
 * Copies argv after the program's name into strings and treats no argument as a help switch.
 */
#include "platform/args.h"

namespace m8 {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // With argc 0, argv + 1 would lie past the end of the range.
  if (argc <= 1 || argv == nullptr) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool isSystemHelpSwitch(std::string_view) { return false; }

}  // namespace m8
