#pragma once
// One listed file handed to its pipeline: the direction of the run, the
// file's checking line, its type from its first bytes, and the conversion
// or the refusal.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "cli/enumeration.h"
#include "pipeline/pipeline.h"

namespace m8 {

// True when the run makes pictures into M8 files (by the last file specification's extension).
bool picturesToM8(const std::string& fileSpec);

// What one listed file gave the run.
struct EntryResult {
  Outcome outcome = Outcome::kFailed;
  int64_t inputBytes = 0;
  std::string reason;  // when it failed: the first line of why ("" when none was given)
  // The first line of each notice its block showed (FileInRun::notices),
  // whatever the outcome; the run lists those of the files not failed.
  std::vector<std::string> notices;
};

// One listed file: its checking line, its type and its conversion, reported
// on `run.console` (the run's console, or a block kept for it).
EntryResult convertEntry(const InputEntry& entry, const FileList& list, bool toM8, RunContext& run);

// A failure no file step foresaw (memory running out, say): that file fails
// alone, its unfinished output removed as it unwinds.
void unforeseenFailure(const InputEntry& entry, const std::string& what, Console& con, Log& log);
// The words for such a failure.
std::string whatOf(const std::exception& e);

}  // namespace m8
