#pragma once
// What the input listing reads folders through: the system's folders, or a
// made-up tree in a test (a folder mounted inside itself, one that cannot
// be read).
#include <string>
#include <vector>

#include "platform/dir.h"
#include "platform/fs.h"

namespace m8 {

struct FolderEntry {
  std::string name;
  PathKind kind = PathKind::kMissing;  // links followed
  bool link = false;                   // a symbolic link (or another reparse point)
};

class FolderSource {
 public:
  virtual ~FolderSource() = default;
  // The kind of what a path names ("" is the current folder).
  virtual PathKind kindOf(const std::string& path) const = 0;
  // The folder a path names (links followed), or an invalid identity.
  virtual FileIdentity identity(const std::string& path) const = 0;
  // The entries of `folder` ("" is the current one) in the order it holds
  // them, "." and ".." left out. False with *reason when it cannot be read
  // at all; *error set when the system failed before its end (the entries
  // read until then are kept).
  virtual bool list(const std::string& folder, std::vector<FolderEntry>* entries, std::string* reason,
                    std::string* error) const = 0;
};

// The system's folders.
class SystemFolders final : public FolderSource {
 public:
  PathKind kindOf(const std::string& path) const override;
  FileIdentity identity(const std::string& path) const override;
  bool list(const std::string& folder, std::vector<FolderEntry>* entries, std::string* reason,
            std::string* error) const override;
};

}  // namespace m8
