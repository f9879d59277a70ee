/*
 * Takes the arguments from the process's UTF-16 command line and turns each into UTF-8.
 * commandLineArguments hands that line to argumentsOf, and uses argv only when the line is null or
 * empty.
 */
#include "platform/args.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/args_win.h"
#include "platform/utf16_win.h"

namespace m8 {

std::vector<std::string> argumentsOf(const wchar_t* commandLine) {
  std::vector<std::string> out;
  if (commandLine == nullptr) return out;
  int count = 0;
  wchar_t** words = CommandLineToArgvW(commandLine, &count);
  if (words == nullptr) return out;
  // Word 0 is the program's name, so copying starts at 1.
  for (int i = 1; i < count; ++i) out.push_back(toUtf8(words[i]));
  // The pointers and their text share one block, so a single call frees them all, once the words
  // are copied.
  LocalFree(words);
  return out;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  const wchar_t* line = GetCommandLineW();
  // An empty command line would be split as the program's path alone.
  if (line != nullptr && *line != L'\0') return argumentsOf(line);
  if (argc <= 1 || argv == nullptr) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool isSystemHelpSwitch(std::string_view arg) { return arg == "/?"; }

}  // namespace m8
