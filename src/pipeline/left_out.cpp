/*
 * Decides whether unedited pictures are skipped, and deals with an older output still standing in
 * their place: an archive entry is dropped, while a loose file is only reported.
 */
#include "pipeline/left_out.h"

#include "pipeline/report_steps.h"
#include "platform/dir.h"
#include "platform/fs.h"

namespace m8 {

bool leavesUneditedOut(const OptionSet& options) { return options.onlyChanged || options.replacement != 0; }

void leaveOutputOut(RunContext& run, const std::string& outPath, const OriginalPlace& original) {
  if (PakOutput* archive = run.outputs.archive()) {
    // An original read from the very archive being rewritten is its own entry: it stays.
    if (original.inArchive && archive->olderIdentity().valid && identityOfPath(original.file) == archive->olderIdentity()) {
      return;
    }
    const std::string entry = run.outputs.entryName(outPath);
    if (archive->dropOlder(entry)) run.log.LogLine("   Older entry dropped: " + entry);
    return;
  }
  // Nothing at the path, or something other than a plain file, calls for no notice.
  if (pathKindOf(outPath) != PathKind::kFile) return;
  if (const FileIdentity there = identityOfPath(outPath); !original.inArchive && there.valid &&
                                                            identityOfPath(original.file) == there) {
    return;
  }
  // With shownFrom() at 4, "out/a/b.png" shows as "a/b.png"; a path no longer than that is shown
  // whole, as substr would give nothing or throw.
  const std::string shown = run.shownFrom() < outPath.size() ? outPath.substr(run.shownFrom()) : outPath;
  notice(run, {"An older " + displayName(shown) + " stays there: the game shows it, not the original",
               "delete it for the original to show"});
}

}  // namespace m8
