#pragma once
// Collecting the input names: every file that the file specifications
// match, in the order the directories hold them, in the folders below as
// well with -S, and the entries of PACK archives named in a specification.
// With -S, and for a run that writes an archive, every folder is listed in
// name order (namesInOrder) instead, the same on every file system; the
// entries of an archive read stay in the archive's order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/folder_source.h"
#include "cli/options.h"

namespace m8 {

// 1-based position of the last occurrence of pattern in text (bytes, case
// counts), 0 when absent or when either is empty.
int LastIndexOf(std::string_view text, std::string_view pattern);

// The file specification up to and including its last "/" ("" when it has none).
std::string directoryPartOf(std::string_view spec);

struct InputEntry {
  // The file specification's folder, as typed; for an entry of an archive, the
  // archive's path, "/" and the folder inside it that the file specification names.
  std::string directoryPart;
  // The path below that folder, "/" between its folders ("castle/wall01.m8";
  // the bare name unless it comes from a folder below). What the report and
  // the log show, and where an output folder puts the output.
  std::string name;
  int archive = -1;      // index into FileList::archives, or -1 for a file of its own
  uint64_t offset = 0;   // the entry's place in its archive
  uint64_t length = 0;
  std::string path() const { return directoryPart + name; }
};

// Something the enumeration could not read, reported with an error of its
// own; or the output folder met inside a tree and left out (no error).
struct InputProblem {
  // kNamesFolder: a specification without wildcards that names a folder,
  // not files; its reason is the pattern that names the folder's files.
  // kNamesArchive: the same for an archive, named as one file.
  // kFileName, kFolderName: a loose file or folder of a name Windows keeps
  // for itself (on Windows only).
  enum class Kind {
    kUnmatched, kNamesFolder, kNamesArchive, kUnreadSpec, kFolder, kArchive, kEntry, kOutputFolder, kFileName, kFolderName
  };
  Kind kind;
  std::string subject;  // the file specification, folder, archive, entry name, or refused name
  std::string reason;
  std::string archive;  // for kEntry: the archive that holds it
};

struct FileList {
  std::vector<InputEntry> entries;
  std::vector<std::string> archives;  // paths of the archives the entries come from
  std::vector<InputProblem> problems; // in the order they were met
  int unmatchedSpecs = 0;             // specifications that matched nothing
  int unreadable = 0;                 // folders, archives and entries that could not be read
  bool readsArchive = false;          // some specification goes into an archive
};

// Lists the files of every specification (silently), as many as match: the
// file specifications' own folders, with -S the folders below as well (depth
// first, each folder's files before its folders, hidden folders and links to
// folders left out).
// The output folder (-O) met inside a tree is left out, with a note.
FileList ListInputs(const OptionSet& options);
// The same through `folders` in place of the system's.
FileList ListInputs(const OptionSet& options, const FolderSource& folders);

}  // namespace m8
