/*
 * Finds out what a listed file is from its first bytes and hands it to the pipeline that converts
 * it, or refuses it with the reasons on the console and in the log. convertEntry wraps the work on
 * one file: convertReported opens it and turns exceptions into reports, and convertOne picks the
 * pipeline. The direction is settled beforehand for the whole run, from a file name's extension
 * alone, so a file of the other kind is refused with a note on why. A failure's short reason
 * travels through the console, where it is noted during the report and taken by convertEntry at
 * the end.
 */
#include "cli/dispatch.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/bytes.h"
#include "files/file.h"
#include "files/file_ops.h"
#include "formats/registry.h"
#include "pipeline/naming.h"
#include "pipeline/texture_kinds.h"
#include "report/blocks.h"

namespace m8 {
namespace {

// The "Error" of a file refused by its type and the lines saying why, and
// after a blank line those of `more`; the log gets them after its tag line.
void refusal(Console& con, Log& log, std::initializer_list<std::string_view> lines,
             const std::vector<std::string>& more = {}) {
  // The first line doubles as the short reason that convertEntry later takes from the console into
  // the result.
  if (lines.size() > 0) con.noteReason(*lines.begin());
  con.write(kLightRed, "Error");
  con.newline();
  con.write(kDarkGrey, "│");
  con.newline();
  const auto line = [&con](std::string_view l) {
    con.write(kDarkGrey, "│");
    con.write(kCyan, l);
    con.newline();
  };
  for (std::string_view l : lines) line(l);
  if (!more.empty()) {
    con.write(kDarkGrey, "│");
    con.newline();
    for (const std::string& l : more) line(l);
  }
  con.write(kDarkGrey, "│");
  con.newline();
  bool first = true;
  for (std::string_view l : lines) {
    log.LogLine((first ? "   Error:" : "  ") + std::string(l));
    first = false;
  }
  for (const std::string& l : more) log.LogLine("  " + l);
}

// A file of the other kind than the run converts (an M8 file among pictures
// dropped together, say): the last name given decided the direction.
std::vector<std::string> otherWayNote(bool toM8, const std::string& fileSpec) {
  // Both slashes count as separators: "a/b\c.pcx" gives "c.pcx", and a name without either is used
  // whole.
  const size_t slash = fileSpec.find_last_of("/\\");
  const std::string last = displayName(slash == std::string::npos ? fileSpec : fileSpec.substr(slash + 1));
  return {toM8 ? " This file is a MipMap, but the run makes MipMaps from pictures:"
               : " This file is a picture, but the run makes pictures from MipMaps:",
          " the last file name given (" + last + ") decides the direction.",
          " Convert MipMaps and pictures in separate runs."};
}

bool isPicture(const Signature& magic, const std::string& name) {
  for (const PictureFormat& format : pictureFormats()) {
    // Formats without a recogniser cannot be told from their bytes and are passed over. A refused
    // variant still counts as a picture here, since its format was known.
    if (format.recognise && format.recognise(magic, name) != Recognition::kOther) return true;
  }
  return false;
}

// The first four bytes as a little-endian number: 02 00 00 00 reads as 2.
int32_t versionOf(const Signature& magic) { return getLeI32(magic, 0); }

void detected(Console& con, std::string_view kind, std::string_view detail) {
  writeRuns(con, {{kLightGreen, "Ok "}, {kDarkGrey, "("}, {kLightCyan, kind}});
  if (!detail.empty()) con.write(kCyan, detail);
  con.write(kDarkGrey, ")");
  con.newline();
}

// Hands one picture or M8 file to its pipeline, or refuses it.
Outcome convertOne(const InputEntry& entry, const std::string& path, InputFile& input, bool toM8,
                   RunContext& run) {
  Console& con = run.console;
  Log& log = run.log;
  const std::string& name = entry.name;
  Signature magic{};
  // magic starts zeroed, and both directions judge the file by these bytes.
  readPadded(input, 0, magic);
  if (toM8) {
    // The first format that gives an answer other than kOther decides, so the order of
    // pictureFormats matters when two could claim the same bytes.
    for (const PictureFormat& format : pictureFormats()) {
      if (!format.recognise) continue;
      switch (format.recognise(magic, name)) {
        case Recognition::kOther:
          // Goes on to the next format: continue acts on the for loop, not on the switch.
          continue;
        case Recognition::kAccepted:
          detected(con, format.checkKind, format.checkDetail);
          log.LogLine(std::string(format.logTag) + "=" + name);
          return CreateTexture(format, path, input, run);
        // A known format in a variant that cannot be converted ends the search, so the user reads
        // that format's own refusal instead of the general one below.
        case Recognition::kRefused:
          log.LogLine(std::string(format.refusalLogTag) + "=" + name + " / Error");
          refusal(con, log, {format.refusal});
          return Outcome::kFailed;
      }
    }
    log.LogLine("Unknow=" + name + " / Error");
    // The note on direction is added only when the version number is that of a known MipMap kind;
    // other unknown files get just the three lines.
    refusal(con, log,
            {" File is not a valid PCX v5/BMP or TGA (8 bpp).", " TGA must be of Type 1.",
             " WAL files must have .WAL extension."},
            textureKindOfVersion(versionOf(magic)) ? otherWayNote(true, run.options.fileSpec)
                                                   : std::vector<std::string>{});
    return Outcome::kFailed;
  }
  // The version number alone picks the kind, and with it the extract function; the file's name
  // plays no part.
  if (const TextureKind* kind = textureKindOfVersion(versionOf(magic))) {
    detected(con, kind->bits, "bpp");
    log.LogLine(std::string(kind->logTag) + "=" + name);
    return kind->extract(path, input, run);
  }
  log.LogLine("Unknow=" + name + " / Error");
  refusal(con, log, {" File is not a valid Heretic II MipMap File (8 bpp)."},
          isPicture(magic, name) ? otherWayNote(false, run.options.fileSpec) : std::vector<std::string>{});
  return Outcome::kFailed;
}

}  // namespace

void unforeseenFailure(const InputEntry& entry, const std::string& what, Console& con, Log& log) {
  // A column past 1 means a line was begun and left unfinished, so it is ended before the error
  // block starts.
  if (con.position().column > 1) con.newline();
  log.LogLine("Failed=" + entry.name + " / Error (" + what + ")");
  errorBlock(con, log, {"Could not convert " + displayName(entry.name) + ": " + what + "."});
}

std::string whatOf(const std::exception& e) {
  // The text of bad_alloc's what() differs between standard libraries, so a fixed wording is given
  // instead.
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "not enough memory";
  return e.what();
}

namespace {

EntryResult convertReported(const InputEntry& entry, const FileList& list, bool toM8, RunContext& run) {
  Console& con = run.console;
  Log& log = run.log;
  EntryResult result;
  const std::string shown = displayName(upperAscii(entry.name));
  writeRuns(con, {{kDarkGrey, "├─ "}, {kWhite, "C"}, {kLightGrey, "heking "}, {kYellow, shown}});
  const int width = cellWidth(shown);
  // Dots fill the name up to 14 columns and three more follow: a name 5 wide gets 9 + 3 = 12 dots,
  // and one of 14 or more just the 3.
  con.write(kDarkGrey, std::string(width < 14 ? static_cast<size_t>(14 - width) : 0, '.') + "... ");
  const std::string path = entry.directoryPart + entry.name;
  std::string reason;
  // An archive index of zero or above means a packed file, opened as the stretch of that archive
  // at offset and length; a negative one means a loose file on disk.
  std::unique_ptr<InputFile> input =
      entry.archive >= 0
          ? InputFile::openPart(list.archives[static_cast<size_t>(entry.archive)], entry.offset,
                                entry.length, &reason)
          : InputFile::open(ShortNameForOpen(path), &reason);
  // Beside the input, or under an output folder at its place there.
  const std::string& named = run.file.name.place;
  if (!input) {
    log.LogLine("Unreadable=" + entry.name + " / Error (" + reason + ")");
    errorBlock(con, log, {"Could not open " + displayName(entry.name) + ": " + reason + "."});
    return result;
  }
  result.inputBytes = static_cast<int64_t>(input->size());
  try {
    // The pipeline is given the place for the output here, not the path the input was opened from.
    result.outcome = convertOne(entry, named, *input, toM8, run);
  } catch (const IoError& e) {
    // A read error can strike in the middle of a report line. It has its own handler so that the
    // message blames reading the file and not converting it.
    if (con.position().column > 1) con.newline();
    log.LogLine("Unreadable=" + entry.name + " / Error (" + e.what() + ")");
    errorBlock(con, log, {"Could not read " + displayName(entry.name) + ": " + e.what() + "."});
  } catch (const std::exception& e) {
    result.outcome = Outcome::kFailed;
    unforeseenFailure(entry, whatOf(e), con, log);
  }
  return result;
}

}  // namespace

// Clears the console's noted reason first, runs the conversion, then takes whatever was noted
// meanwhile. Calling convertReported directly would let one file's reason turn up under the next.
EntryResult convertEntry(const InputEntry& entry, const FileList& list, bool toM8, RunContext& run) {
  run.console.takeReason();  // nothing noted before belongs to this file
  EntryResult result = convertReported(entry, list, toM8, run);
  std::string reason = run.console.takeReason();
  // The reason was taken off the console either way, but it is kept only for a failure; one noted
  // during a conversion that did not fail is dropped.
  if (result.outcome == Outcome::kFailed) result.reason = std::move(reason);
  result.notices = std::move(run.file.notices);
  return result;
}

// Looks at the extension alone and opens nothing. Formats without a recogniser do not count, since
// convertOne could never accept them as input; a name that matches none means the run makes
// pictures from MipMaps.
bool picturesToM8(const std::string& fileSpec) {
  for (const PictureFormat& format : pictureFormats()) {
    if (format.recognise && hasExtension(fileSpec, format.extension)) return true;
  }
  return false;
}

}  // namespace m8
