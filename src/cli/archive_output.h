#pragma once
// The archive a run writes its outputs into (-O NAME.pak): refused or
// readied at the start, before anything is written, and written at the end.
#include <memory>
#include <string>

#include "cli/enumeration.h"
#include "cli/options.h"
#include "files/pak_output.h"
#include "report/console.h"
#include "report/log.h"

namespace m8 {

// When -O names an archive: checks the run may write it (not the screen,
// not an archive that is also an input of the run), readies its folder and
// opens it into *archive. Returns "" (with *archive null when -O names no
// archive), or the reason to stop the run with, nothing written.
std::string openRunArchive(const OptionSet& options, const FileList& list, std::shared_ptr<PakOutput>* archive);

// After the last file: writes the archive in the older one's place and
// reports it. Returns "", or with the error shown why it could not be
// written (the older archive is then as it was).
std::string finishRunArchive(PakOutput& archive, Console& console, Log& log);

// The notice of an archive written as PAK2: names over 55 bytes, which
// only the remastered port reads.
constexpr const char* kPak2Notice =
    "A PAK2 archive (names over 55 bytes): the game cannot read it, the remastered port can";

// What the stop line of a run that writes an archive ends with: a stop
// leaves an older archive as it was.
constexpr const char* kNoArchiveWritten = " No archive was written.";

}  // namespace m8
