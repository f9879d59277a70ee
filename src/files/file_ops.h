#pragma once
// The file operations the converter's logic relies on: the existence test,
// the directory search, deletion and the names handed to an open.
//
// A search sees regular files only (a link counts as the file it points
// to); directories, other special files and hidden names (those beginning
// with ".") never match a wildcard, though an exact hidden name does. The
// wildcards "*" and "?" may stand in the last component of a pattern and
// match as on DOS, without regard to letter case. A pattern without
// wildcards names one file exactly, with the file system's own case rules.
#include <string>
#include <string_view>

#include "platform/dir.h"

namespace m8 {

// Attribute bits of a search beyond normal and read-only files.
constexpr int kFindHidden = 0x02;       // wildcards also match names beginning with "."
constexpr int kFindDirectories = 0x10;  // directories match as well

// Whether a name matches a wildcard pattern (one path component each):
// "*" matches any run of characters, dots included; "?" matches one
// character, and a run of "?" standing before a "." or at the end of the
// pattern also matches fewer, down to none ("FILE?.M8" matches "FILE.M8");
// a pattern ending in ".*" also matches the name without any extension, so
// "*.*" matches every name. Letters compare without regard to case (A-Z);
// a character is one UTF-8 code point, or one byte where the name is not
// valid UTF-8.
bool matchWildcard(std::string_view pattern, std::string_view name);

bool hasWildcards(std::string_view pattern);

// Name order, the same on every system: the bytes of the names with ASCII
// letters in lower case ("_" before "a"), and names equal so by their own
// bytes ("Wall" before "wall"). True when `a` comes before `b`.
bool namesInOrder(std::string_view a, std::string_view b);

// True when at least one file matches the name or pattern.
bool FileExists(std::string_view patternOrName);

// One directory search at a time: FindFirst ends any search this object
// had begun. Names come back bare (no directory), in directory order, and
// an empty text ends the search.
class FileSearch {
 public:
  std::string FindFirst(std::string_view pattern, int attributes = 0);
  std::string FindNext();
  // Why the last search ended before the folder's end (the system failed
  // to read it on); empty when it did not.
  const std::string& error() const { return error_; }

 private:
  bool accepts(PathKind kind) const;

  DirectoryReader reader_;
  std::string namePattern_;
  int attributes_ = 0;
  std::string error_;
};

// Removes a file when the system allows it; says nothing either way.
void DeleteFile(std::string_view path);
// Names on this system are long by nature.
bool LongNamesAvailable();
// The text to open a file of that name by: the name itself.
std::string ShortNameForOpen(std::string_view name);
// Nothing needs redirecting here; returns 0.
int InstallLongNameHook();

}  // namespace m8
