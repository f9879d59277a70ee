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
  // An archive's safe entries by their key: the first entry of each, as
  // the game's lookup, which ignores letter case, finds it.
  struct Entry {
    std::string name;
    uint64_t offset = 0;
    uint64_t length = 0;
  };
  std::unordered_map<std::string, Entry> entries;
};

// The names of one folder by their key, each with what it is.
struct OriginalSources::Listing {
  struct Name {
    std::string name;
    PathKind kind;
  };
  std::unordered_map<std::string, std::vector<Name>> byKey;
};

namespace {

// The last element of a folder or archive path ("base/" gives "base").
std::string lastElement(std::string_view path) {
  while (!path.empty() && isPathSeparator(path.back())) path.remove_suffix(1);
  size_t start = path.size();
  while (start > 0 && !isPathSeparator(path[start - 1]) && path[start - 1] != ':') --start;
  return std::string(path.substr(start));
}

// Names are joined on by plain concatenation, so the separator must be there; an empty folder
// stays empty rather than becoming the root "/".
std::string withSeparator(std::string folder) {
  if (!folder.empty() && !isPathSeparator(folder.back())) folder += '/';
  return folder;
}

// Reads an archive's directory into a source; "" or why it cannot be used.
// *notArchive: the file has no archive's signature.
std::string readArchive(const std::string& path, OriginalSources::Source* source, bool* notArchive) {
  std::string reason;
  std::unique_ptr<InputFile> file = InputFile::open(path, &reason);
  if (!file) return reason;
  PakDirectory directory;
  try {
    if (!hasPakSignature(*file)) {
      *notArchive = true;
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
    source->entries.try_emplace(lowerAscii(e.name), OriginalSources::Source::Entry{e.name, e.offset, e.length});
  }
  return "";
}

}  // namespace

// Defined here because destroying the unique_ptrs needs the complete Source.
OriginalSources::~OriginalSources() = default;

std::unique_ptr<OriginalSources> OriginalSources::open(const std::vector<std::string>& specs) {
  std::unique_ptr<OriginalSources> all(new OriginalSources());
  std::vector<SourceProblem>& problems = all->problems_;
  // False when `path` is no folder and no archive.
  auto add = [&](const std::string& spec, const std::string& path, bool matched) {
    auto source = std::make_unique<Source>();
    if (pathKindOf(path) == PathKind::kDirectory) {
      source->root = withSeparator(path);
      all->sources_.push_back(std::move(source));
      return true;
    }
    bool notArchive = false;
    const std::string reason = readArchive(path, source.get(), &notArchive);
    if (notArchive) {
      // A pattern passes over files that are no archives.
      if (!matched) problems.push_back({SourceProblem::Kind::kNamesNothing, spec, "could not read " + path + ": " + reason});
      return false;
    }
    if (!reason.empty()) {
      problems.push_back({SourceProblem::Kind::kUnreadable, spec, "could not read " + path + ": " + reason});
      return true;
    }
    all->sources_.push_back(std::move(source));
    return true;
  };
  for (const std::string& spec : specs) {
    const std::string folder(spec.substr(0, directoryPartLength(spec)));
    const std::string last = spec.substr(folder.size());
    if (spec.empty()) {
      problems.push_back({SourceProblem::Kind::kNoValue, spec, "-T names no folder or archive"});
      continue;
    }
    if (!hasWildcards(last)) {
      if (pathKindOf(spec) == PathKind::kMissing) {
        problems.push_back({SourceProblem::Kind::kNamesNothing, spec, "no folder or archive " + spec});
        continue;
      }
      add(spec, spec, false);
      continue;
    }
    const SourceProblem unmatched{SourceProblem::Kind::kMatchesNothing, spec, "no folder or archive matches " + spec};
    if (pathKindOf(folder) != PathKind::kDirectory) {
      problems.push_back(unmatched);
      continue;
    }
    DirectoryReader reader;
    std::string reason;
    if (!reader.open(folder, &reason)) {
      problems.push_back({SourceProblem::Kind::kUnreadable, spec,
                          "could not read folder " + (folder.empty() ? std::string(".") : folder) + ": " + reason});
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
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return namesInOrder(b, a); });
    bool matched = false;
    for (const std::string& n : names) matched = add(spec, folder + n, true) || matched;
    if (!matched) problems.push_back(unmatched);
  }
  return all;
}

const OriginalSources::Listing& OriginalSources::listing(const std::string& folder) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = listings_.find(folder); it != listings_.end()) return *it->second;
  }
  // Read without the lock: another worker may read the same folder meanwhile,
  // and the first listing put in is the one every lookup uses.
  auto names = std::make_unique<Listing>();
  DirectoryReader reader;
  if (reader.open(folder)) {
    std::string name;
    while (reader.next(&name)) {
      const PathKind kind = reader.kindOf(name);
      names->byKey[lowerAscii(name)].push_back({name, kind});
    }
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  return *listings_.try_emplace(folder, std::move(names)).first->second;
}

OriginalLookup OriginalSources::findInFolder(const std::string& root, std::string_view relative) {
  OriginalLookup result;
  std::string at = root;
  size_t start = 0;
  for (;;) {
    const size_t slash = relative.find('/', start);
    const std::string_view element =
        relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    const bool last = slash == std::string_view::npos;
    const Listing& names = listing(at);
    const auto same = names.byKey.find(lowerAscii(element));
    if (same == names.byKey.end()) return result;
    // Of the names that are what this element needs, a folder or a file.
    std::vector<const std::string*> matches;
    for (const Listing::Name& n : same->second) {
      if (n.kind == (last ? PathKind::kFile : PathKind::kDirectory)) matches.push_back(&n.name);
    }
    if (matches.empty()) return result;
    if (matches.size() > 1) {
      result.status = OriginalLookup::Status::kAmbiguous;
      result.error = at + *matches[0] + " and " + at + *matches[1] + " differ only in letter case";
      return result;
    }
    if (last) {
      result.status = OriginalLookup::Status::kFound;
      result.place.file = at + *matches[0];
      result.place.shown = result.place.file;
      result.place.below = result.place.file.substr(root.size());
      result.place.sourceName = lastElement(root);
      std::string reason;
      if (std::unique_ptr<InputFile> f = InputFile::open(result.place.file, &reason)) {
        result.place.length = f->size();
      }
      return result;
    }
    at += *matches[0] + "/";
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
      const auto it = source->entries.find(lowerAscii(relative));
      if (it == source->entries.end()) continue;
      const Source::Entry& e = it->second;
      OriginalLookup found;
      found.status = OriginalLookup::Status::kFound;
      found.place = {source->root, true, e.offset, e.length, source->root + "/" + e.name, e.name,
                     lastElement(source->root)};
      return found;
    }
  }
  return {};
}

}  // namespace m8
