/*
 * Reads the header of each listed texture and reports it on the console, in the log and as a row
 * of a table. Reading one entry yields a ListedTexture that carries its own error text, so a
 * damaged file becomes a line of the report and does not stop the run. Reporting then needs the
 * whole list at once, because the animation frames are worked out across all textures before the
 * first line is shown. The same pass adds to the run's counters, and the finished table is written
 * last, through a temporary file that takes its final name on commit.
 */
#include "cli/texture_listing.h"

#include <algorithm>
#include <memory>

#include "files/file.h"
#include "files/file_ops.h"
#include "formats/registry.h"
#include "pipeline/naming.h"
#include "pipeline/texture_kinds.h"
#include "platform/path.h"
#include "base/ascii.h"
#include "base/bytes.h"
#include "report/blocks.h"

namespace m8 {
namespace {

int32_t versionOf(const Signature& magic) { return getLeI32(magic, 0); }

// What is wrong with a header's levels ("" when nothing): none, or one
// outside the file.
template <class Header, class Inside>
std::string levelsFault(const Header& header, int count, uint64_t fileLength, Inside inside) {
  if (count == 0) return "The file holds no picture.";
  // Stops at the first level outside the file, so one message stands for however many follow it.
  for (int i = 0; i < count; ++i) {
    if (!inside(header, i, fileLength)) return "The Picture Ratio 1:" + std::to_string(i + 1) + " lies outside the file.";
  }
  return "";
}

void readHeaderOf(InputFile& input, ListedTexture& t) {
  Signature magic{};
  // Counts the signature for now; once the kind is known, the full header read replaces this
  // number.
  t.bytesRead = static_cast<int64_t>(readPadded(input, 0, magic));
  const TextureKind* kind = textureKindOfVersion(versionOf(magic));
  if (!kind) {
    t.error = "The file is not a Heretic II MipMap.";
    return;
  }
  t.kind = std::string(kind->extension);
  // Either kind alike: its header, its levels, and whether they lie in the file.
  const auto read = [&](auto raw, const auto& readHeader, const auto& count, auto levelInside, auto& header) {
    // Starts again at offset 0, since the raw header includes the signature. The count below is
    // therefore set, not added, or those bytes would count twice.
    const size_t got = readPadded(input, 0, raw);
    t.bytesRead = static_cast<int64_t>(got);
    header = readHeader(raw);
    t.ratios = count(*header);
    // A short read is reported ahead of any level fault, as levels taken from an incomplete header
    // mean little. The header and ratio count stay set either way, which lets showLine print them
    // beside the error.
    t.error = got < raw.size() ? "The file ends inside its header."
                               : levelsFault(*header, t.ratios, input.size(), levelInside);
  };
  if (kind->version == M8_VERSION_8BIT) {
    read(M8HeaderBytes{}, readM8Header, [](const M8Header& h) { return countRatios(h); }, m8LevelInsideFile, t.m8);
  } else {
    read(M32HeaderBytes{}, readM32Header, [](const M32Header& h) { return countM32Levels(h); }, m32LevelInsideFile,
         t.m32);
  }
}

// The size of ratio 1:1 as the line shows it ("" when there is none).
std::string sizeOf(const ListedTexture& t) {
  if (t.ratios == 0) return "";
  if (t.m8) return std::to_string(t.m8->width[0]) + "x" + std::to_string(t.m8->height[0]);
  if (t.m32) return std::to_string(t.m32->width[0]) + "x" + std::to_string(t.m32->height[0]);
  return "";
}

// The widest line of the listing, in cells: one less than the terminal's
// 80 columns, so that no terminal wraps it.
constexpr int kLineCells = 79;

// The first `cells` cells of a text, and "~" in the last of them when it is cut.
std::string cutToCells(const std::string& text, int cells) {
  if (cellWidth(text) <= cells) return text;
  if (cells <= 0) return "";
  std::string out;
  int taken = 0;
  // Stops one cell early to leave room for the "~". Continuation bytes (10xxxxxx) go along with
  // their lead byte, so a UTF-8 character is never split.
  for (size_t i = 0; i < text.size() && taken < cells - 1;) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    out += text.substr(i, n);
    i += n;
    ++taken;
  }
  return out + "~";
}

// The last `cells` cells of a text, with "~" in the first when it is cut.
std::string tailToCells(const std::string& text, int cells) {
  const int width = cellWidth(text);
  if (width <= cells) return text;
  // One more cell than the excess is dropped, for the "~": a width of 30 cut to 20 skips 11 and
  // keeps the last 19.
  int skip = width - (cells - 1);
  size_t i = 0;
  while (i < text.size() && skip > 0) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    --skip;
  }
  return "~" + text.substr(i);
}

void showLine(Console& con, Log& log, const ListedTexture& t) {
  const std::string prefix = "├─ ";
  std::string path = displayName(t.shown.empty() ? t.path : t.shown);
  if (!t.error.empty() && !t.m8 && !t.m32) {
    // Not read as a MipMap at all: the path and why.
    const int room = kLineCells - 3;
    const std::string why = " " + t.error;
    // The path keeps at least 20 cells and the reason takes what is left. With 76 cells of room
    // and a reason of 70, a long path is cut to 20 and the reason to 56.
    path = tailToCells(path, std::max(20, room - cellWidth(why)));
    writeRuns(con, {{kDarkGrey, prefix}, {kYellow, path}, {kLightRed, cutToCells(why, room - cellWidth(path))}});
    con.newline();
    log.LogLine("List=" + t.path + " / Error (" + t.error + ")");
    return;
  }
  std::string facts = " " + t.kind;
  if (const std::string size = sizeOf(t); !size.empty()) facts += " " + size;
  facts += " " + std::to_string(t.ratios) + (t.ratios == 1 ? " ratio" : " ratios");
  std::vector<std::string> fields = setFields(t);
  if (!t.frames.empty()) {
    // The frames go right after the animName field, or last when there is none.
    auto at = std::find_if(fields.begin(), fields.end(), [](const std::string& f) { return f.starts_with("animName="); });
    fields.insert(at == fields.end() ? at : at + 1, "frames=" + t.frames);
  }
  std::string rest;
  for (const std::string& f : fields) rest += " " + displayName(f);
  // The error goes in front of the fields, so that cutting the line loses fields first.
  if (!t.error.empty()) rest = " " + t.error + rest;

  const int room = kLineCells - 3;
  // Reserves at most 24 cells for the rest. With facts of 20 cells and a rest of 40, the path may
  // take 76 - 20 - 24 = 32; if it needs only 15, the rest gets 41. The order matters: each later
  // cut uses the width the earlier parts really took.
  path = tailToCells(path, std::max(20, room - cellWidth(facts) - std::min(cellWidth(rest), 24)));
  facts = cutToCells(facts, room - cellWidth(path));
  rest = cutToCells(rest, room - cellWidth(path) - cellWidth(facts));
  writeRuns(con, {{kDarkGrey, prefix}, {kYellow, path}, {kLightCyan, facts}});
  if (!rest.empty()) con.write(t.error.empty() ? kCyan : kLightRed, rest);
  con.newline();
  // The log line has no width limit and takes the full path and the uncut fields.
  std::string logged = "List=" + t.path + " " + t.kind + " " + sizeOf(t) + " " + std::to_string(t.ratios) + " ratio(s)";
  for (const std::string& f : fields) logged += " " + f;
  if (!t.error.empty()) logged += " / Error (" + t.error + ")";
  log.LogLine(logged);
}

}  // namespace

ListedTexture ReadListedTexture(const InputEntry& entry, const FileList& list) {
  ListedTexture t;
  t.path = entry.path();
  t.shown = entry.name;
  if (entry.archive >= 0) {
    // Inside an archive: from the archive's name on.
    const std::string& archive = list.archives[static_cast<size_t>(entry.archive)];
    // The length of the folder part: an archive path of 14 characters with a bare name of 8 gives
    // 6, and the entry's path is shown from there.
    const size_t from = archive.size() - bareName(archive).size();
    if (t.path.size() > from) t.shown = t.path.substr(from);
  }
  std::string reason;
  std::unique_ptr<InputFile> input =
      entry.archive >= 0
          ? InputFile::openPart(list.archives[static_cast<size_t>(entry.archive)], entry.offset, entry.length,
                                &reason)
          : InputFile::open(ShortNameForOpen(t.path), &reason);
  if (!input) {
    t.error = "Could not open it: " + reason + ".";
    return t;
  }
  try {
    readHeaderOf(*input, t);
  } catch (const IoError& e) {
    // When the second read fails, the kind is already set but no header is, so showLine picks its
    // short form by the headers and not by the kind.
    t.error = std::string("Could not read it: ") + e.what() + ".";
  }
  return t;
}

std::string listingTablePath(const OptionSet& options) {
  if (options.outputFolder.empty()) return kListingTable;
  std::string folder = options.outputFolder;
  if (!isPathSeparator(folder.back())) folder += '/';
  return folder + kListingTable;
}

void ReportListing(const OptionSet& options, std::vector<ListedTexture>& textures, Console& con, Log& log,
                   RunOutputs& outputs, RunCounters& counters) {
  // One element per texture, matched by index below.
  const std::vector<std::string> frames = animationFrames(textures);
  std::string table = tableHeaderRow();
  for (size_t i = 0; i < textures.size(); ++i) {
    ListedTexture& t = textures[i];
    t.frames = frames[i];
    showLine(con, log, t);
    table += tableRow(t);
    // Only the header bytes read count as input, not the file's size, and damaged files add theirs
    // too.
    counters.totalInputBytes += t.bytesRead;
    if (t.error.empty()) {
      ++counters.converted;
    } else {
      ++counters.failed;
      counters.failures.push_back({t.path, t.error});
    }
  }

  const std::string path = listingTablePath(options);
  writeRuns(con, {{kDarkGrey, "├─ "}, {kWhite, "W"}, {kLightGrey, "riting "}, {kWhite, "t"}, {kLightGrey, "able"},
                  {kDarkGrey, "............ "}});
  // An empty reason means success so far: each step below runs only while it is empty, and the
  // check after them covers all three ways to fail.
  std::string why = outputs.prepareFolder(path);
  if (why.empty()) {
    std::unique_ptr<OutputFile> out = OutputFile::create(path, &why);
    if (out) {
      try {
        // If this or the commit throws, the output's destructor removes the temporary file, and an
        // older table stays as it was.
        out->write(std::span(reinterpret_cast<const uint8_t*>(table.data()), table.size()));
        out->commit();
      } catch (const IoError& e) {
        why = e.what();
      }
    }
  }
  if (!why.empty()) {
    errorBlock(con, log, {"Could not write " + displayName(path) + ": " + why + "."});
    // Kept apart from the failed count, which is for textures; the failures list takes both.
    counters.runOutputFailed = true;
    counters.failures.push_back({path, why + "."});
    con.takeReason();
    return;
  }
  writeRuns(con, {{kLightGreen, displayName(path)}, {kDarkGrey, " ("}, {kLightCyan, std::to_string(textures.size())},
                  {kCyan, textures.size() == 1 ? " texture" : " textures"}, {kDarkGrey, ")"}});
  con.newline();
  log.LogLine("Table " + path + ": " + std::to_string(textures.size()) + " texture(s)");
}

}  // namespace m8
