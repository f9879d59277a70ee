/*
 * Brackets a run that writes into an archive. openRunArchive goes through its refusals before it
 * touches the disk, then hands the opened archive to the caller, who shares it with the
 * conversions. finishRunArchive commits what they added and completes one report line with the
 * result. Both return an empty string when the run may go on.
 */
#include "cli/archive_output.h"

#include "base/ascii.h"
#include "pipeline/outputs.h"
#include "platform/fs.h"
#include "report/blocks.h"

namespace m8 {

std::string openRunArchive(const OptionSet& options, const FileList& list, std::shared_ptr<PakOutput>* archive) {
  // Reset first, so that a refusal below leaves the caller with no archive.
  archive->reset();
  const std::string& path = options.outputFolder;
  if (!namesArchiveOutput(path)) return {};
  const std::string shown = displayName(path);
  if (options.screenOutput) return "The screen (-F4) cannot be written into an archive (-O" + shown + ")";
  // An archive being rewritten cannot be read: its entries would be gone
  // from under the run (an output folder inside a tree is only passed over).
  if (const FileIdentity self = identityOfPath(path); self.valid) {
    // Files are compared by identity, not by the spelling of their paths. Entries read out of an
    // archive (archive >= 0) are skipped in the second loop, as the first has compared the
    // archives themselves.
    bool input = false;
    for (const std::string& from : list.archives) input = input || identityOfPath(from) == self;
    for (const InputEntry& entry : list.entries) {
      if (input) break;
      input = entry.archive < 0 && identityOfPath(entry.path()) == self;
    }
    if (input) return "The archive " + shown + " is also an input of this run";
  }
  if (const std::string failure = prepareArchiveFolder(path); !failure.empty()) {
    return "Could not make folder " + displayName(failure);
  }
  std::string reason;
  // The remastered port's HDTextures/ names may be longer than the game's archives hold.
  std::unique_ptr<PakOutput> opened = PakOutput::open(path, &reason, options.replacement == 1);
  if (!opened) return displayName(reason);
  *archive = std::move(opened);
  return {};
}

std::string finishRunArchive(PakOutput& archive, Console& con, Log& log) {
  writeRuns(con, {{kDarkGrey, "├─ "}, {kWhite, "W"}, {kLightGrey, "riting "}, {kWhite, "a"},
                  {kLightGrey, "rchive"}, {kDarkGrey, ".......... "}});
  const std::string shown = displayName(archive.path());
  const size_t made = archive.count();
  try {
    // False means there was nothing to write, which is no failure: the empty return keeps RunBatch
    // from setting archiveFailed. A failed write arrives as IoError instead.
    if (!archive.commit()) {
      writeRuns(con, {{kYellow, "None"}, {kDarkGrey, " ("}, {kBrown, "no file was converted"}, {kDarkGrey, ")"}});
      con.newline();
      log.LogLine("Archive " + archive.path() + " not written (no file was converted)");
      return {};
    }
  } catch (const IoError& e) {
    errorBlock(con, log, {"Could not write " + shown + ": " + displayName(e.what()) + ".",
                          "No archive was written; an older one of that name is as it was."});
    // RunBatch lists this text beside the archive's path among the run's failures.
    return std::string("no archive was written: ") + e.what();
  }
  // -C: the older entries of unedited textures are not kept.
  const size_t dropped = archive.dropped();
  // Reads ", 1 older entry dropped" for one, ", 2 older entries dropped" for two, and stays empty
  // for none.
  const std::string droppedText =
      dropped == 0 ? "" : ", " + std::to_string(dropped) + (dropped == 1 ? " older entry" : " older entries") + " dropped";
  writeRuns(con, {{kLightGreen, shown}, {kDarkGrey, " ("}, {kLightCyan, std::to_string(made)},
                  {kCyan, made == 1 ? " file" : " files"}, {kCyan, droppedText}, {kDarkGrey, ")"}});
  con.newline();
  log.LogLine("Archive is " + archive.path() + " (" + std::to_string(made) + (made == 1 ? " file" : " files") +
              droppedText + ")");
  if (archive.layout() == PakLayout::kPak2) {
    const std::string notice = kPak2Notice;
    writeRuns(con, {{kDarkGrey, "├─ "}, {kWhite, "N"}, {kLightGrey, "otice"}, {kDarkGrey, "................... "}});
    con.write(kYellow, notice);
    con.newline();
    log.LogLine("Notice: " + archive.path() + ": " + notice);
  }
  return {};
}

}  // namespace m8
