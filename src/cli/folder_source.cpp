/*
 * Answers the listing's questions from the real file system, each through a platform function or a
 * reader opened for that one call.
 */
#include "cli/folder_source.h"

namespace m8 {

PathKind SystemFolders::kindOf(const std::string& path) const { return pathKindOf(path); }

FileIdentity SystemFolders::identity(const std::string& path) const {
  // The system does not take an empty path for the current folder, so it is spelled out.
  return identityOfPath(path.empty() ? "." : path);
}

bool SystemFolders::list(const std::string& folder, std::vector<FolderEntry>* entries, std::string* reason,
                         std::string* error) const {
  entries->clear();
  error->clear();
  DirectoryReader reader;
  if (!reader.open(folder, reason)) return false;
  std::string name;
  while (reader.next(&name)) entries->push_back({name, reader.kindOf(name), reader.isLink(name)});
  *error = reader.error();
  return true;
}

}  // namespace m8
