#pragma once
// Collecting the input names: every file that the file specifications
// match, in the order the directories hold them.
#include <string>
#include <string_view>
#include <vector>

#include "report/console.h"
#include "report/log.h"
#include "cli/options.h"

namespace m8 {

constexpr int kMaxInputFiles = 1001;
constexpr const char* kLogFileName = "M8TOOL.LOG";

// 1-based position of the last occurrence of pattern in text (bytes, case
// counts), 0 when absent or when either is empty.
int LastIndexOf(std::string_view text, std::string_view pattern);

// The file specification up to and including its last "/" ("" when it has none).
std::string directoryPartOf(std::string_view spec);

struct InputEntry {
  std::string directoryPart;  // of the file specification that matched it
  std::string name;           // bare, as the directory holds it
  std::string path() const { return directoryPart + name; }
};

struct FileList {
  std::vector<InputEntry> entries;  // at most kMaxInputFiles
  int unmatchedSpecs = 0;           // specifications that matched nothing
  bool overflowed = false;          // more names matched than the list holds
  int unreadFolders = 0;            // folders the system failed to read to their end
};

// Opens the log when asked for (a failure is said once and the run goes on
// without it), reports "Reading file directory" with the count of files
// found, lists the files of every specification (up to kMaxInputFiles over
// them all) and reports each specification that matched nothing.
FileList CollectInputNames(const OptionSet& options, Console& console, Log& log);

}  // namespace m8
