#pragma once
// Where the original textures of a run's pictures are found (-T): folders
// and PACK archives, searched in the order given, names compared without
// regard to letter case.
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
  std::string error;    // kAmbiguous: the two names that differ only in case
};

// The sources of a run, each opened once. The workers of a run may look
// up originals at once.
class OriginalSources {
 public:
  // Takes each source as typed: a folder, an archive, or a pattern in its
  // last element that matches folders and archives (the archives of one
  // pattern in descending order of their names, as a game reads them).
  // What could not be used is added to *problems, one text each ("no
  // folder or archive matches base/*.pak"), and left out.
  static std::unique_ptr<OriginalSources> open(const std::vector<std::string>& sources,
                                               std::vector<std::string>* problems);
  ~OriginalSources();

  // The original at `below` (a path below the sources, "/" between its
  // folders) with the first of `extensions` (".m8") that one source holds:
  // the sources in order, and in each the extensions in order.
  OriginalLookup find(std::string_view below, std::span<const std::string_view> extensions);
  // The folders and archives searched.
  size_t count() const { return sources_.size(); }

  struct Source;

 private:
  OriginalSources() = default;
  std::vector<std::unique_ptr<Source>> sources_;
  std::mutex mutex_;  // guards the folder listings read so far
  std::unordered_map<std::string, std::vector<std::string>> listings_;  // folder -> its names

  const std::vector<std::string>& listing(const std::string& folder);
  OriginalLookup findInFolder(const std::string& root, std::string_view relative);
};

}  // namespace m8
