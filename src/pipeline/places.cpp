/*
 * Makes the folder of an output ready once, remembers the result under the folder's name, and
 * turns a remembered or fresh failure into an error block and a false return for the caller.
 */
#include "pipeline/places.h"

#include "files/folders.h"
#include "files/stale.h"
#include "pipeline/pipeline.h"
#include "platform/path.h"
#include "report/blocks.h"

namespace m8 {

std::string OutputPlaces::prepare(const std::string& outputPath) {
  const std::string folder = outputPath.substr(0, directoryPartLength(outputPath));
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto known = folders_.find(folder);
  if (known != folders_.end()) return known->second;
  std::string reason;
  if (makeFolders(folder, &reason)) {
    removeStaleTempFiles(folder);
    reason.clear();
  }
  // A failure is kept as well, so later outputs of that folder get the same reason without a
  // second attempt.
  folders_.emplace(folder, reason);
  return reason;
}

bool prepareOutputFolder(const std::string& outputPath, RunContext& run) {
  if (!run.places) return true;
  const std::string failure = run.places->prepare(outputPath);
  if (failure.empty()) return true;
  errorBlock(run.console, run.log, {"Could not make folder " + displayName(failure) + "."});
  return false;
}

}  // namespace m8
