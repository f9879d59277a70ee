#pragma once
// Where the original textures of a run's pictures are found (-T): folders
// and PACK archives, searched in the order given, names compared without
// regard to ASCII letter case.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace m8 {

// Where one original lies: a file of its own (length its whole) or an
// entry of an archive, read in place.
struct OriginalPlace {
  std::string file;   // the file to open: the loose file, or the archive
  bool inArchive = false;
  uint64_t start = 0;
  uint64_t length = 0;
  std::string shown;  // "base/textures/lava1.m8", "base/Htic2-0.pak/textures/lava1.m8"
  // Its path below its source as the source spells it ("textures/lava1.m8"),
  // and the source's own name, its last element ("base", "Htic2-0.pak").
  std::string below;
  std::string sourceName;
};

struct OriginalLookup {
  enum class Status { kNotFound, kFound, kAmbiguous };
  Status status = Status::kNotFound;
  OriginalPlace place;  // kFound
  std::string error;    // kAmbiguous: the two names of a folder that differ only in case
};

// A source as typed that cannot be searched.
struct SourceProblem {
  enum class Kind {
    kNoValue,         // -T with nothing after it
    kNamesNothing,    // a value without wildcards that names no folder or archive
    kMatchesNothing,  // a pattern that matches no folder or archive
    kUnreadable,      // an archive, or the folder of a pattern, that cannot be read
  };
  Kind kind;
  std::string source;  // as typed
  // What to say, after "-T: " ("no folder or archive matches base/*.pak",
  // "could not read base/a.pak: its header lies outside the file").
  std::string text;
};

// The sources of a run, each opened once. The workers of a run may look
// up originals at once: no lookup waits for another's file-system calls.
class OriginalSources {
 public:
  // Takes each source as typed: a folder, an archive, or a pattern in its
  // last element that matches folders and archives (the archives of one
  // pattern in descending order of their names, as a game reads them).
  // What cannot be searched is left out, and said in problems().
  static std::unique_ptr<OriginalSources> open(const std::vector<std::string>& sources);
  ~OriginalSources();

  // The original at `below` (a path below the sources, "/" between its
  // folders) with the first of `extensions` (".m8") that one source holds:
  // the sources in order, and in each the extensions in order. Letter case
  // is not compared. In an archive the first entry of the name is the one
  // found, as the game finds it; in a folder two names that differ only in
  // case are an ambiguity (the first source that holds either says so).
  OriginalLookup find(std::string_view below, std::span<const std::string_view> extensions);
  // The folders and archives searched.
  size_t count() const { return sources_.size(); }
  // The sources as typed that are left out, in the order given.
  const std::vector<SourceProblem>& problems() const { return problems_; }

  struct Source;
  struct Listing;

 private:
  OriginalSources() = default;
  // A folder's names by their key, read once; the folder (with its final
  // "/") is read outside the lock, so that lookups of other folders go on.
  const Listing& listing(const std::string& folder);
  OriginalLookup findInFolder(const std::string& root, std::string_view relative);

  std::vector<std::unique_ptr<Source>> sources_;
  std::vector<SourceProblem> problems_;
  std::mutex mutex_;  // guards listings_ (never a listing once it is in)
  std::unordered_map<std::string, std::unique_ptr<const Listing>> listings_;  // by folder
};

}  // namespace m8
