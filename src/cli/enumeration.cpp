#include "cli/enumeration.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "base/ascii.h"
#include "files/file.h"
#include "files/file_ops.h"
#include "files/pak.h"
#include "files/pak_output.h"
#include "files/windows_names.h"
#include "formats/registry.h"
#include "pipeline/texture_kinds.h"
#include "platform/path.h"

namespace m8 {
namespace {

// Two names of one folder are the same on this system's terms.
bool sameName(std::string_view a, std::string_view b) {
  if (namesAreCaseSensitive()) return a == b;
  return a.size() == b.size() && upperAscii(a) == upperAscii(b);
}

// Whether a file's name matches the last component of a specification: a
// wildcard never matches a hidden name, an exact name is compared as the
// file system compares names.
bool nameMatches(std::string_view pattern, std::string_view name) {
  if (!hasWildcards(pattern)) return sameName(pattern, name);
  return name[0] != '.' && matchWildcard(pattern, name);
}

std::vector<std::string> splitElements(std::string_view path, bool (*separates)(char)) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || separates(path[i])) {
      if (i > start) out.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool isSlash(char c) { return c == '/'; }

// Of the extensions the program reads, the one most of `names` have (the
// first of equals, the texture kinds first); "*.m8" when none has one.
class ExtensionCount {
 public:
  ExtensionCount() {
    for (const TextureKind& kind : textureKinds()) known_.emplace_back(kind.extension);
    for (const PictureFormat& format : pictureFormats()) {
      if (format.recognise && !format.extension.empty()) known_.emplace_back(format.extension);
    }
    count_.assign(known_.size(), 0);
  }
  void add(std::string_view name) {
    for (size_t k = 0; k < known_.size(); ++k) {
      if (hasExtension(name, known_[k])) ++count_[k];
    }
  }
  // The pattern of the files of `folder` (typed as it is), with its separator.
  std::string patternIn(const std::string& folder) const {
    const auto most = std::max_element(count_.begin(), count_.end());
    const std::string extension = *most > 0 ? lowerAscii(known_[static_cast<size_t>(most - count_.begin())]) : "m8";
    if (!folder.empty() && isPathSeparator(folder.back())) return folder + "*." + extension;
    const size_t last = folder.find_last_of("/\\");
    const char separator = last != std::string::npos && isPathSeparator(folder[last]) ? folder[last] : '/';
    return folder + separator + "*." + extension;
  }

 private:
  std::vector<std::string> known_;  // in capitals
  std::vector<int> count_;
};

// The pattern that names the files of a folder given as a file name: its
// folder, the separator it was typed with, and "*." with the extension the
// program reads that its files (the first few thousand, nearest first, the
// folders below too) have most often; "*.m8" when they have none.
std::string filesOfFolder(const FolderSource& folders, const std::string& folder) {
  ExtensionCount count;
  std::vector<std::string> waiting = {folder};
  size_t seen = 0;
  for (size_t next = 0; next < waiting.size() && seen < 4000; ++next) {
    std::vector<FolderEntry> entries;
    std::string reason, error;
    if (!folders.list(waiting[next], &entries, &reason, &error)) continue;
    const std::string base = waiting[next].empty() || isPathSeparator(waiting[next].back())
                                 ? waiting[next] : waiting[next] + "/";
    for (const FolderEntry& e : entries) {
      if (++seen > 4000 || e.name[0] == '.') continue;
      if (e.kind == PathKind::kDirectory && !e.link) waiting.push_back(base + e.name);
      if (e.kind == PathKind::kFile) count.add(e.name);
    }
  }
  return count.patternIn(folder);
}

// The same for an archive given as a file name, from the names of its
// entries (the folders in them too: -S takes those); "" when the file is
// no archive.
std::string filesOfArchive(const std::string& path) {
  std::unique_ptr<InputFile> file = InputFile::open(path, nullptr);
  PakDirectory directory;
  try {
    if (!file || !hasPakSignature(*file) || !readPakDirectory(*file, &directory).empty()) return {};
  } catch (const IoError&) {
    return {};
  }
  ExtensionCount count;
  for (const PakEntry& e : directory.entries) count.add(e.name);
  return count.patternIn(path);
}

void sortNames(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return namesInOrder(a, b); });
}

class Lister {
 public:
  Lister(const OptionSet& options, const FolderSource& folders, FileList& list)
      : recursive_(options.recurse),
        nameOrder_(options.recurse || namesArchiveOutput(options.outputFolder)),
        folders_(folders),
        list_(list) {
    if (recursive_ && !options.outputFolder.empty()) outputFolder_ = folders_.identity(options.outputFolder);
  }

  void spec(const std::string& spec) {
    // An archive named alone is not a file to convert: its entries are.
    if (!hasWildcards(spec) && folders_.kindOf(spec) == PathKind::kFile) {
      if (std::string entries = filesOfArchive(spec); !entries.empty()) {
        list_.problems.push_back({InputProblem::Kind::kNamesArchive, spec, std::move(entries), {}});
        ++list_.unmatchedSpecs;
        return;
      }
    }
    const size_t before = list_.entries.size();
    const int unreadable = list_.unreadable;
    const std::string folder = directoryPartOf(spec);
    const std::string pattern = spec.substr(folder.size());
    currentRoot_ = folder;
    if (!hasWildcards(folder) && folders_.kindOf(folder) == PathKind::kDirectory) {
      if (recursive_) {
        if (!pattern.empty()) tree(folder, "", pattern);
      } else {
        flat(spec, folder);
      }
    } else {
      throughArchives(folder, pattern);
    }
    if (list_.entries.size() == before && list_.unreadable == unreadable) {
      if (!hasWildcards(spec) && folders_.kindOf(spec) == PathKind::kDirectory) {
        list_.problems.push_back({InputProblem::Kind::kNamesFolder, spec, filesOfFolder(folders_, spec), {}});
      } else {
        list_.problems.push_back({InputProblem::Kind::kUnmatched, spec, {}, {}});
      }
      ++list_.unmatchedSpecs;
    }
  }

 private:
  // On Windows a name it keeps for itself (a device's, one ending in a dot)
  // does not name the file or folder listed: opened, it would reach
  // something else. Such a file or folder is refused.
  bool refusedByName(InputProblem::Kind kind, const std::string& folder, const std::string& name) {
    if (!namesFollowWindowsRule()) return false;
    std::string fault = windowsNameFault(name);
    if (fault.empty()) return false;
    list_.problems.push_back({kind, folder + name, std::move(fault), {}});
    ++list_.unreadable;
    return true;
  }

  // The file specification's own folder.
  void flat(const std::string& spec, const std::string& folder) {
    FileSearch search;
    const size_t before = list_.entries.size();
    std::vector<std::string> names;
    for (std::string name = search.FindFirst(spec); !name.empty(); name = search.FindNext()) {
      if (refusedByName(InputProblem::Kind::kFileName, folder, name)) continue;
      names.push_back(std::move(name));
    }
    if (nameOrder_) sortNames(names);
    for (std::string& name : names) list_.entries.push_back({folder, std::move(name)});
    // The system failed before the folder's end: what it holds is not known.
    if (!search.error().empty()) {
      list_.problems.push_back({InputProblem::Kind::kUnreadSpec, spec, search.error(), {}});
      ++list_.unreadable;
    } else if (list_.entries.size() == before) {
      unreadFolderOfMiss(folder);
    }
  }

  // A folder and, depth first, the folders below it: its own files in name
  // order, then each folder in name order, whatever order the system lists
  // them in. Links to folders are not followed (a link to a file counts as
  // the file).
  void tree(const std::string& folder, const std::string& below, const std::string& pattern) {
    const FileIdentity self = folders_.identity(folder);
    if (self.valid) {
      // A folder met again inside itself (a mount of a folder above): taken once.
      if (std::find(path_.begin(), path_.end(), self) != path_.end()) return;
      // The output folder inside the tree holds this run's outputs, not its
      // inputs: left out, and said once.
      if (!below.empty() && self == outputFolder_) {
        if (!outputFolderSaid_) list_.problems.push_back({InputProblem::Kind::kOutputFolder, folder, {}, {}});
        outputFolderSaid_ = true;
        return;
      }
    }
    std::vector<std::string> files, folders;
    {
      std::vector<FolderEntry> entries;
      std::string reason, error;
      if (!folders_.list(folder, &entries, &reason, &error)) {
        unreadFolder(folder, reason);
        return;
      }
      for (const FolderEntry& e : entries) {
        if (e.kind == PathKind::kDirectory) {
          if (!e.link && e.name[0] != '.' && !refusedByName(InputProblem::Kind::kFolderName, folder, e.name)) {
            folders.push_back(e.name);
          }
        } else if (e.kind == PathKind::kFile && nameMatches(pattern, e.name) &&
                   !refusedByName(InputProblem::Kind::kFileName, folder, e.name)) {
          files.push_back(e.name);
        }
      }
      if (!error.empty()) unreadFolder(folder, error);  // the system failed before the folder's end
    }
    sortNames(files);
    sortNames(folders);
    for (std::string& f : files) list_.entries.push_back({currentRoot_, below + f});
    if (self.valid) path_.push_back(self);
    for (const std::string& f : folders) tree(folder + f + "/", below + f + "/", pattern);
    if (self.valid) path_.pop_back();
  }

  // A folder part that is not a folder: an element may be an archive, or a
  // pattern that matches archives in the folder before it.
  void throughArchives(const std::string& folder, const std::string& pattern) {
    // A leading root: "/", or on Windows a drive ("C:") and what follows it.
    size_t at = folder.size() >= 2 && folder[1] == ':' && directoryPartLength(folder.substr(0, 2)) == 2 ? 2 : 0;
    while (at < folder.size() && isPathSeparator(folder[at])) ++at;
    std::string prefix = folder.substr(0, at);
    size_t start = at;
    while (start < folder.size()) {
      size_t end = start;
      while (end < folder.size() && !isPathSeparator(folder[end])) ++end;
      const std::string element = folder.substr(start, end - start);
      const std::string rest = end < folder.size() ? folder.substr(end + 1) : std::string();
      if (element.empty()) {
        start = end + 1;
        continue;
      }
      if (hasWildcards(element)) {
        std::vector<FolderEntry> entries;
        std::string reason, error;
        if (!folders_.list(prefix, &entries, &reason, &error)) {
          unreadFolder(prefix, reason);
          return;
        }
        std::vector<std::string> names;
        for (const FolderEntry& e : entries) {
          if (e.name[0] != '.' && matchWildcard(element, e.name) && e.kind == PathKind::kFile) names.push_back(e.name);
        }
        if (!error.empty()) unreadFolder(prefix, error);
        if (nameOrder_) sortNames(names);
        for (const std::string& n : names) archive(prefix + n, rest, pattern, true);
        return;
      }
      const std::string here = prefix + element;
      const PathKind kind = folders_.kindOf(here);
      if (kind == PathKind::kFile) {
        archive(here, rest, pattern);
        return;
      }
      if (kind != PathKind::kDirectory) {
        if (kind == PathKind::kMissing) unreadFolderOfMiss(prefix);
        return;
      }
      prefix = folder.substr(0, end + 1);
      start = end + 1;
    }
  }

  struct Node {
    std::vector<size_t> files;  // indices into the directory
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> folders;
    std::unordered_map<std::string, size_t> index;
    Node* child(const std::string& name) {
      auto [it, added] = index.emplace(name, folders.size());
      if (added) folders.emplace_back(name, std::make_unique<Node>());
      return folders[it->second].second.get();
    }
  };

  // `matched`: the archive was found by a pattern, which passes over files that are no archives.
  void archive(const std::string& path, const std::string& inner, const std::string& pattern,
               bool matched = false) {
    std::string reason;
    std::unique_ptr<InputFile> file = InputFile::open(path, &reason);
    PakDirectory directory;
    if (file) {
      try {
        if (matched && !hasPakSignature(*file)) return;
        reason = readPakDirectory(*file, &directory);
      } catch (const IoError& e) {
        reason = e.what();
      }
    }
    list_.readsArchive = true;
    if (!reason.empty()) {
      list_.problems.push_back({InputProblem::Kind::kArchive, path, reason, {}});
      ++list_.unreadable;
      return;
    }
    const std::vector<std::string> folderElements = splitElements(inner, isPathSeparator);
    std::string root = path + "/";
    for (const std::string& e : folderElements) root += e + "/";
    const int index = static_cast<int>(list_.archives.size());
    bool used = false;
    Node top;
    std::vector<std::string> names(directory.entries.size());
    for (size_t i = 0; i < directory.entries.size(); ++i) {
      const PakEntry& entry = directory.entries[i];
      if (std::string unsafe = unsafePakName(entry.name); !unsafe.empty()) {
        list_.problems.push_back({InputProblem::Kind::kEntry, entry.name, unsafe, path});
        ++list_.unreadable;
        continue;
      }
      const std::vector<std::string> elements = splitElements(entry.name, isSlash);
      if (elements.size() <= folderElements.size()) continue;
      bool inside = true;
      for (size_t k = 0; inside && k < folderElements.size(); ++k) inside = sameName(folderElements[k], elements[k]);
      if (!inside) continue;
      const size_t folders = elements.size() - folderElements.size() - 1;
      if (folders > 0 && !recursive_) continue;
      if (!nameMatches(pattern, elements.back())) continue;
      Node* node = &top;
      bool hidden = false;
      std::string below;
      for (size_t k = folderElements.size(); k + 1 < elements.size(); ++k) {
        hidden = hidden || elements[k][0] == '.';
        node = node->child(elements[k]);
        below += elements[k] + "/";
      }
      if (hidden) continue;
      names[i] = below + elements.back();
      node->files.push_back(i);
    }
    addNode(top, directory, names, root, index, &used);
    if (used) list_.archives.push_back(path);
  }

  // A folder of the archive: its entries in the archive's order, then its
  // folders in the order the archive first names them (an archive's order
  // is its own bytes', the same on every system).
  void addNode(const Node& node, const PakDirectory& directory, const std::vector<std::string>& names,
               const std::string& root, int index, bool* used) {
    for (size_t i : node.files) {
      const PakEntry& e = directory.entries[i];
      list_.entries.push_back({root, names[i], index, e.offset, e.length});
      *used = true;
    }
    for (const auto& [name, child] : node.folders) addNode(*child, directory, names, root, index, used);
  }

  // Nothing found in `folder`: a folder that cannot be read is said with
  // the system's reason, rather than taken for one that holds nothing.
  void unreadFolderOfMiss(const std::string& folder) {
    std::vector<FolderEntry> entries;
    std::string reason, error;
    if (!folders_.list(folder, &entries, &reason, &error)) unreadFolder(folder, reason);
  }

  void unreadFolder(const std::string& folder, const std::string& reason) {
    list_.problems.push_back({InputProblem::Kind::kFolder, folder.empty() ? "." : folder, reason, {}});
    ++list_.unreadable;
  }

  bool recursive_;
  // Every folder in name order, so that the list is the same whatever order
  // the system lists a folder in: with -S, and for an archive made (its bytes
  // follow the list); the archives a pattern matches too. Otherwise a
  // folder's files in the order it holds them. An archive read keeps its
  // own order.
  bool nameOrder_;
  const FolderSource& folders_;
  FileList& list_;
  std::string currentRoot_;  // the folder of the file specification being listed
  std::vector<FileIdentity> path_;  // the folders from the root down to the one being listed
  FileIdentity outputFolder_;
  bool outputFolderSaid_ = false;
};

}  // namespace

int LastIndexOf(std::string_view text, std::string_view pattern) {
  if (text.empty() || pattern.empty() || text.size() < pattern.size()) return 0;
  for (size_t p = text.size() - pattern.size() + 1; p >= 1; --p) {
    if (text.substr(p - 1, pattern.size()) == pattern) return static_cast<int>(p);
  }
  return 0;
}

std::string directoryPartOf(std::string_view spec) {
  return std::string(spec.substr(0, directoryPartLength(spec)));
}

FileList ListInputs(const OptionSet& options) { return ListInputs(options, SystemFolders()); }

FileList ListInputs(const OptionSet& options, const FolderSource& folders) {
  FileList list;
  Lister lister(options, folders, list);
  for (const std::string& spec : options.fileSpecs) lister.spec(spec);
  return list;
}

}  // namespace m8
