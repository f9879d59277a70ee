#include "cli/dispatch.h"

#include <memory>
#include <new>
#include <string>

#include "files/file.h"
#include "files/file_ops.h"
#include "formats/registry.h"
#include "pipeline/naming.h"
#include "pipeline/texture_kinds.h"
#include "report/ascii.h"
#include "report/blocks.h"

namespace m8 {
namespace {

// The "Error" of a file refused by its type and the lines saying why; the
// log gets them after its tag line.
void refusal(Console& con, Log& log, std::initializer_list<std::string_view> lines) {
  con.write(kLightRed, "Error");
  con.newline();
  con.write(kDarkGrey, "│");
  con.newline();
  for (std::string_view l : lines) {
    con.write(kDarkGrey, "│");
    con.write(kCyan, l);
    con.newline();
  }
  con.write(kDarkGrey, "│");
  con.newline();
  bool first = true;
  for (std::string_view l : lines) {
    log.LogLine((first ? "   Error:" : "  ") + std::string(l));
    first = false;
  }
}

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
  readPadded(input, 0, magic);
  if (toM8) {
    for (const PictureFormat& format : pictureFormats()) {
      if (!format.recognise) continue;
      switch (format.recognise(magic, name)) {
        case Recognition::kOther:
          continue;
        case Recognition::kAccepted:
          detected(con, format.checkKind, format.checkDetail);
          log.LogLine(std::string(format.logTag) + "=" + name);
          return createdKind(run.options.mipKind).create(format, path, input, run);
        case Recognition::kRefused:
          log.LogLine(std::string(format.refusalLogTag) + "=" + name + " / Error");
          refusal(con, log, {format.refusal});
          return Outcome::kFailed;
      }
    }
    log.LogLine("Unknow=" + name + " / Error");
    refusal(con, log, {" File is not a valid PCX v5/BMP or TGA (8 bpp).", " TGA must be of Type 1.",
                       " WAL files must have .WAL extension."});
    return Outcome::kFailed;
  }
  const int32_t version = static_cast<int32_t>(magic[0] | (magic[1] << 8) | (magic[2] << 16) |
                                               (static_cast<uint32_t>(magic[3]) << 24));
  if (const TextureKind* kind = textureKindOfVersion(version)) {
    detected(con, kind->bits, "bpp");
    log.LogLine(std::string(kind->logTag) + "=" + name);
    return kind->extract(path, input, run);
  }
  log.LogLine("Unknow=" + name + " / Error");
  refusal(con, log, {" File is not a valid Heretic II MipMap File (8 bpp)."});
  return Outcome::kFailed;
}

}  // namespace

void unforeseenFailure(const InputEntry& entry, const std::string& what, Console& con, Log& log) {
  if (con.position().column > 1) con.newline();
  log.LogLine("Failed=" + entry.name + " / Error (" + what + ")");
  errorBlock(con, log, {"Could not convert " + displayName(entry.name) + ": " + what + "."});
}

std::string whatOf(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "not enough memory";
  return e.what();
}

EntryResult convertEntry(const InputEntry& entry, const FileList& list, bool toM8, RunContext& run) {
  Console& con = run.console;
  Log& log = run.log;
  EntryResult result;
  const std::string shown = displayName(upperAscii(entry.name));
  writeRuns(con, {{kDarkGrey, "├─ "}, {kWhite, "C"}, {kLightGrey, "heking "}, {kYellow, shown}});
  const int width = cellWidth(shown);
  con.write(kDarkGrey, std::string(width < 14 ? static_cast<size_t>(14 - width) : 0, '.') + "... ");
  const std::string path = entry.directoryPart + entry.name;
  std::string reason;
  std::unique_ptr<InputFile> input =
      entry.archive >= 0
          ? InputFile::openPart(list.archives[static_cast<size_t>(entry.archive)], entry.offset,
                                entry.length, &reason)
          : InputFile::open(ShortNameForOpen(path), &reason);
  // Under an output folder the outputs are named after the mirrored place.
  const std::string named = run.outputs.placeOf(path, entry.name);
  run.belowFrom = named.size() - entry.name.size();
  if (!input) {
    log.LogLine("Unreadable=" + entry.name + " / Error (" + reason + ")");
    errorBlock(con, log, {"Could not open " + displayName(entry.name) + ": " + reason + "."});
    return result;
  }
  result.inputBytes = static_cast<int64_t>(input->size());
  try {
    result.outcome = convertOne(entry, named, *input, toM8, run);
  } catch (const IoError& e) {
    if (con.position().column > 1) con.newline();
    log.LogLine("Unreadable=" + entry.name + " / Error (" + e.what() + ")");
    errorBlock(con, log, {"Could not read " + displayName(entry.name) + ": " + e.what() + "."});
  } catch (const std::exception& e) {
    result.outcome = Outcome::kFailed;
    unforeseenFailure(entry, whatOf(e), con, log);
  }
  return result;
}

bool picturesToM8(const std::string& fileSpec) {
  for (const PictureFormat& format : pictureFormats()) {
    if (format.recognise && hasExtension(fileSpec, format.extension)) return true;
  }
  return false;
}

}  // namespace m8
