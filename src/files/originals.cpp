#include "files/originals.h"

#include <algorithm>

#include "base/ascii.h"
#include "files/file.h"
#include "files/file_ops.h"
#include "files/pak.h"
#include "platform/dir.h"
#include "platform/path.h"

namespace m8 {

struct OriginalSources::Source {
  std::string root;  // a folder, with its final separator; or an archive's path
  bool archive = false;
  // An archive's safe entries by their name in lower case, each with the
  // names as stored: more than one differing in case is an ambiguity.
  struct Entry {
    std::string name;
    uint64_t offset = 0;
    uint64_t length = 0;
  };
  std::unordered_map<std::string, std::vector<Entry>> entries;
};

namespace {

// The last element of a folder or archive path ("base/" gives "base").
std::string lastElement(std::string_view path) {
  while (!path.empty() && isPathSeparator(path.back())) path.remove_suffix(1);
  size_t start = path.size();
  while (start > 0 && !isPathSeparator(path[start - 1]) && path[start - 1] != ':') --start;
  return std::string(path.substr(start));
}

std::string withSeparator(std::string folder) {
  if (!folder.empty() && !isPathSeparator(folder.back())) folder += '/';
  return folder;
}

// Reads an archive's directory into a source; "" or why it cannot be used.
std::string readArchive(const std::string& path, bool matched, OriginalSources::Source* source, bool* skip) {
  std::string reason;
  std::unique_ptr<InputFile> file = InputFile::open(path, &reason);
  if (!file) return reason;
  PakDirectory directory;
  try {
    if (!hasPakSignature(*file)) {
      if (matched) {
        *skip = true;  // a pattern passes over files that are no archives
        return "";
      }
      return "it is neither a folder nor a PACK archive";
    }
    reason = readPakDirectory(*file, &directory);
  } catch (const IoError& e) {
    reason = e.what();
  }
  if (!reason.empty()) return reason;
  source->root = path;
  source->archive = true;
  for (const PakEntry& e : directory.entries) {
    if (!unsafePakName(e.name).empty()) continue;  // never a place on disk, nor an original
    std::vector<OriginalSources::Source::Entry>& same = source->entries[lowerAscii(e.name)];
    // The same name twice: the first is the one read, as the game does.
    if (std::none_of(same.begin(), same.end(), [&](const auto& s) { return s.name == e.name; })) {
      same.push_back({e.name, e.offset, e.length});
    }
  }
  return "";
}

}  // namespace

OriginalSources::~OriginalSources() = default;

std::unique_ptr<OriginalSources> OriginalSources::open(const std::vector<std::string>& specs,
                                                       std::vector<std::string>* problems) {
  std::unique_ptr<OriginalSources> all(new OriginalSources());
  auto add = [&](const std::string& path, bool matched) {
    auto source = std::make_unique<Source>();
    if (pathKindOf(path) == PathKind::kDirectory) {
      source->root = withSeparator(path);
      all->sources_.push_back(std::move(source));
      return;
    }
    bool skip = false;
    const std::string reason = readArchive(path, matched, source.get(), &skip);
    if (skip) return;
    if (!reason.empty()) {
      problems->push_back("could not read " + path + ": " + reason);
      return;
    }
    all->sources_.push_back(std::move(source));
  };
  for (const std::string& spec : specs) {
    const std::string folder(spec.substr(0, directoryPartLength(spec)));
    const std::string last = spec.substr(folder.size());
    if (spec.empty()) {
      problems->push_back("-T names no folder or archive");
      continue;
    }
    if (!hasWildcards(last)) {
      if (pathKindOf(spec) == PathKind::kMissing) {
        problems->push_back("no folder or archive " + spec);
        continue;
      }
      add(spec, false);
      continue;
    }
    DirectoryReader reader;
    std::string reason;
    if (pathKindOf(folder) != PathKind::kDirectory) {
      problems->push_back("no folder or archive matches " + spec);
      continue;
    }
    if (!reader.open(folder, &reason)) {
      problems->push_back("could not read folder " + (folder.empty() ? std::string(".") : folder) + ": " + reason);
      continue;
    }
    std::vector<std::string> names;
    std::string name;
    while (reader.next(&name)) {
      const PathKind kind = reader.kindOf(name);
      if (name[0] != '.' && matchWildcard(last, name) && (kind == PathKind::kFile || kind == PathKind::kDirectory)) {
        names.push_back(name);
      }
    }
    reader.close();
    // Descending order of the names, letters compared without their case:
    // the archive a game reads last (Htic2-9.pak) is searched first.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      const std::string la = lowerAscii(a), lb = lowerAscii(b);
      return la != lb ? la > lb : a > b;
    });
    const size_t before = all->sources_.size();
    for (const std::string& n : names) add(folder + n, true);
    if (all->sources_.size() == before) problems->push_back("no folder or archive matches " + spec);
  }
  return all;
}

const std::vector<std::string>& OriginalSources::listing(const std::string& folder) {
  // The caller holds mutex_.
  auto it = listings_.find(folder);
  if (it != listings_.end()) return it->second;
  std::vector<std::string> names;
  DirectoryReader reader;
  if (reader.open(folder)) {
    std::string name;
    while (reader.next(&name)) names.push_back(name);
  }
  return listings_.emplace(folder, std::move(names)).first->second;
}

OriginalLookup OriginalSources::findInFolder(const std::string& root, std::string_view relative) {
  OriginalLookup result;
  std::string at = root;
  size_t start = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  for (;;) {
    const size_t slash = relative.find('/', start);
    const std::string element(relative.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                       : slash - start));
    const bool last = slash == std::string_view::npos;
    const std::string wanted = lowerAscii(element);
    std::vector<std::string> matches;
    for (const std::string& name : listing(at)) {
      if (lowerAscii(name) == wanted) matches.push_back(name);
    }
    // Of the names that are what this element needs, a folder or a file.
    std::erase_if(matches, [&](const std::string& name) {
      const PathKind kind = pathKindOf(at + name);
      return last ? kind != PathKind::kFile : kind != PathKind::kDirectory;
    });
    if (matches.empty()) return result;
    if (matches.size() > 1) {
      result.status = OriginalLookup::Status::kAmbiguous;
      result.error = at + matches[0] + " and " + at + matches[1] + " differ only in letter case";
      return result;
    }
    if (last) {
      result.status = OriginalLookup::Status::kFound;
      result.place.file = at + matches[0];
      result.place.shown = result.place.file;
      result.place.below = result.place.file.substr(root.size());
      result.place.sourceName = lastElement(root);
      std::string reason;
      if (std::unique_ptr<InputFile> f = InputFile::open(result.place.file, &reason)) {
        result.place.length = f->size();
      }
      return result;
    }
    at += matches[0] + "/";
    start = slash + 1;
  }
}

OriginalLookup OriginalSources::find(std::string_view below, std::span<const std::string_view> extensions) {
  for (const std::unique_ptr<Source>& source : sources_) {
    for (std::string_view ext : extensions) {
      const std::string relative = std::string(below) + std::string(ext);
      if (!source->archive) {
        OriginalLookup found = findInFolder(source->root, relative);
        if (found.status != OriginalLookup::Status::kNotFound) return found;
        continue;
      }
      auto it = source->entries.find(lowerAscii(relative));
      if (it == source->entries.end()) continue;
      OriginalLookup found;
      const std::vector<Source::Entry>& same = it->second;
      if (same.size() > 1) {
        found.status = OriginalLookup::Status::kAmbiguous;
        found.error = source->root + "/" + same[0].name + " and " + source->root + "/" + same[1].name +
                      " differ only in letter case";
        return found;
      }
      found.status = OriginalLookup::Status::kFound;
      found.place = {source->root, true, same[0].offset, same[0].length, source->root + "/" + same[0].name,
                     same[0].name, lastElement(source->root)};
      return found;
    }
  }
  return {};
}

}  // namespace m8
