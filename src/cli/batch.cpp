#include "cli/batch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "cli/ordered_pool.h"
#include "files/file.h"
#include "files/file_ops.h"
#include "files/stale.h"
#include "formats/quantiser_threads.h"
#include "formats/registry.h"
#include "pipeline/naming.h"
#include "pipeline/pipeline.h"
#include "pipeline/texture_kinds.h"
#include "platform/cpu.h"
#include "report/ascii.h"
#include "report/blocks.h"
#include "report/recording.h"

namespace m8 {
namespace {

// The texture kind whose extension every specification has; nullptr when
// they name other files, or several kinds.
const TextureKind* kindOfEverySpec(const std::vector<std::string>& specs) {
  for (const TextureKind& kind : textureKinds()) {
    if (!specs.empty() && std::all_of(specs.begin(), specs.end(), [&](const std::string& spec) {
          return hasExtension(spec, kind.extension);
        })) {
      return &kind;
    }
  }
  return nullptr;
}

void outputFormatLine(Console& con, Log& log, bool toM8, const OptionSet& options) {
  writeRuns(con, {{kDarkGrey, "├─ "}, {kWhite, "O"}, {kLightGrey, "utput "}, {kWhite, "f"},
                  {kLightGrey, "ormat"}, {kDarkGrey, "............ "}});
  std::string_view name, bits = "8 ", kind;
  std::string logText;
  if (toM8) {
    const TextureKind& made = createdKind(options.mipKind);
    name = made.name;
    bits = made.bits;
    logText = "Output is " + std::string(made.name);
  } else {
    const PictureFormat& format = *formatForOption(options.outputFormat);
    name = format.outputName;
    kind = format.outputKind;
    logText = format.outputLog;
    // The line is written before any file is read: it tells of 32-bit
    // pictures only when every file specification names 32-bit MipMaps.
    if (const TextureKind* listed = kindOfEverySpec(options.fileSpecs);
        listed && listed->bits != bits && !format.rgbaOutputKind.empty()) {
      bits = listed->bits;
      kind = format.rgbaOutputKind;
    }
  }
  writeRuns(con, {{kLightGreen, name}, {kDarkGrey, " ("}, {kYellow, bits}, {kBrown, "bpp"}});
  if (!kind.empty()) writeRuns(con, {{kDarkGrey, "/"}, {kLightRed, kind}});
  con.write(kDarkGrey, ")");
  con.newline();
  log.LogLine(logText);
}

void refusal(Console& con, std::initializer_list<std::string_view> lines) {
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
          con.write(kLightRed, "Error");
          refusal(con, {format.refusal});
          log.LogLine(std::string(format.refusalLogTag) + "=" + name + " / Error");
          return Outcome::kFailed;
      }
    }
    con.write(kLightRed, "Error");
    refusal(con, {" File is not a valid PCX v5/BMP or TGA (8 bpp).", " TGA must be of Type 1.",
                  " WAL files must have .WAL extension."});
    log.LogLine("Unknow=" + name + " / Error");
    return Outcome::kFailed;
  }
  const int32_t version = static_cast<int32_t>(magic[0] | (magic[1] << 8) | (magic[2] << 16) |
                                               (static_cast<uint32_t>(magic[3]) << 24));
  if (const TextureKind* kind = textureKindOfVersion(version)) {
    detected(con, kind->bits, "bpp");
    log.LogLine(std::string(kind->logTag) + "=" + name);
    return kind->extract(path, input, run);
  }
  con.write(kLightRed, "Error");
  refusal(con, {" File is not a valid Heretic II MipMap File (8 bpp)."});
  log.LogLine("Unknow=" + name + " / Error");
  return Outcome::kFailed;
}

// What one listed file gave the run.
struct EntryResult {
  Outcome outcome = Outcome::kFailed;
  int64_t inputBytes = 0;
};

// A failure no file step foresaw (memory running out, say): that file fails
// alone, its unfinished output removed as it unwinds.
void unforeseenFailure(const InputEntry& entry, const std::string& what, Console& con, Log& log) {
  if (con.position().column > 1) con.newline();
  errorBlock(con, {"Could not convert " + displayName(entry.name) + ": " + what + "."});
  log.LogLine("Failed=" + entry.name + " / Error (" + what + ")");
}

std::string whatOf(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "not enough memory";
  return e.what();
}

// One listed file: its checking line, its type and its conversion, reported
// on `run.console` (the run's console, or a block kept for it).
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
  const std::string named =
      run.options.outputFolder.empty() ? path : mirroredPath(run.options.outputFolder, entry.name);
  run.belowFrom = named.size() - entry.name.size();
  if (!input) {
    con.write(kLightRed, "Error");
    con.newline();
    framedLines(con, {"Could not open " + displayName(entry.name) + ": " + reason + "."});
    log.LogLine("Unreadable=" + entry.name + " / Error (" + reason + ")");
    return result;
  }
  result.inputBytes = static_cast<int64_t>(input->size());
  try {
    result.outcome = convertOne(entry, named, *input, toM8, run);
  } catch (const IoError& e) {
    if (con.position().column > 1) con.newline();
    errorBlock(con, {"Could not read " + displayName(entry.name) + ": " + e.what() + "."});
    log.LogLine("Unreadable=" + entry.name + " / Error (" + e.what() + ")");
  } catch (const std::exception& e) {
    result.outcome = Outcome::kFailed;
    unforeseenFailure(entry, whatOf(e), con, log);
  }
  return result;
}

// After a file's block, in list order: its counts, a log that could not
// be written, and a push of the output.
void finishEntry(const EntryResult& result, RunCounters& counters, Console& con, Log& log) {
  counters.totalInputBytes += result.inputBytes;
  (result.outcome == Outcome::kConverted ? counters.converted : counters.failed)++;
  if (std::string failure = log.takeFailure(); !failure.empty()) showLogFailure(con, failure);
  con.pace();
}

// The names of the files a conversion reads and writes come down to the
// input's bare name without its extension (an output is named after its
// input, with another extension, beside it or in an output folder), in
// lower case so that names a system may take for one another count as one.
std::string touchedName(const InputEntry& entry) {
  std::string name = lowerAscii(bareName(entry.path()));
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// For each file, the last earlier one that reads or writes a file of the
// same name: it must end first, so that what a one-at-a-time run decides
// from the files before (an older output found, an output another input
// of the run made, an input replaced by an earlier output) comes out the same.
std::vector<size_t> listOrderDependencies(const std::vector<InputEntry>& entries) {
  std::vector<size_t> after(entries.size(), OrderedWork::kNone);
  std::map<std::string, size_t> last;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string name = touchedName(entries[i]);
    const auto [it, fresh] = last.try_emplace(name, i);
    if (!fresh) {
      after[i] = it->second;
      it->second = i;
    }
  }
  return after;
}

// How many files are converted at once: -J, or one per processor; one at a
// time for the screen preview, which shows each picture in turn.
int conversionsAtOnce(const OptionSet& options, size_t files) {
  if (options.screenOutput) return 1;
  int n = options.jobs > 0 ? options.jobs : std::min(usableProcessorCount(), 64);
  if (static_cast<size_t>(n) > files) n = static_cast<int>(std::max<size_t>(files, 1));
  return n;
}

// The files of the list on `threads` workers. Each file's report is kept in
// a block of its own; the block of the file at the head of the list is
// shown live and the blocks behind it follow as soon as they are at the
// head, so the console and the log read as in a one-at-a-time run.
void runInParallel(const OptionSet& options, const FileList& list, bool toM8, int threads,
                   RunCounters& counters, Console& con, Log& log, OutputPlaces* places) {
  struct Block {
    Block(Console::Mode mode, const Clock& clock, bool logOpen) : console(mode), log(clock, logOpen) {}
    RecordingConsole console;
    RecordingLog log;
    EntryResult result;
  };
  const std::vector<InputEntry>& entries = list.entries;
  std::vector<std::unique_ptr<Block>> blocks(entries.size());
  for (auto& b : blocks) b = std::make_unique<Block>(con.mode(), log.clock(), log.isOpen());
  std::vector<RemapTable> remaps(static_cast<size_t>(threads), RemapTable{});
  const RunOutputs outputs;  // one list for every worker

  OrderedWork work;
  work.count = entries.size();
  work.threads = threads;
  work.lookAhead = static_cast<size_t>(threads) * 4;
  work.after = listOrderDependencies(entries);
  work.startWorker = [](int) {
    nameThisThread("m8tool-worker");
    quantiseOnThisThreadOnly();
  };
  work.run = [&](size_t i, int worker) {
    Block& b = *blocks[i];
    RunContext run{options, b.console, b.log, remaps[static_cast<size_t>(worker)], outputs, places};
    b.result = convertEntry(entries[i], list, toM8, run);
  };
  work.head = [&](size_t i) {
    blocks[i]->console.goLive(con);
    blocks[i]->log.goLive(log);
  };
  work.done = [&](size_t i, std::exception_ptr error) {
    if (error) {
      std::string what = "unknown failure";
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        what = whatOf(e);
      } catch (...) {
      }
      unforeseenFailure(entries[i], what, con, log);
      blocks[i]->result.outcome = Outcome::kFailed;
    }
    finishEntry(blocks[i]->result, counters, con, log);
    blocks[i].reset();
  };
  runOrdered(work);
}

}  // namespace

bool picturesToM8(const std::string& fileSpec) {
  for (const PictureFormat& format : pictureFormats()) {
    if (format.recognise && hasExtension(fileSpec, format.extension)) return true;
  }
  return false;
}

float roundElapsed(double seconds) {
  const float hundredths = static_cast<float>(seconds) * 100.0f;
  return std::nearbyint(hundredths) / 100.0f;  // the default rounding sends halves to even
}

std::string timeText(float elapsedSeconds) {
  char buf[64];
  // The shortest form of at most 7 significant digits that reads back as the same value.
  for (int digits = 1; digits <= 7; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(elapsedSeconds));
    if (std::strtof(buf, nullptr) == elapsedSeconds || digits == 7) break;
  }
  std::string t = buf;
  if (t.find('e') != std::string::npos) {  // never an exponent
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(elapsedSeconds));
    t = buf;
  }
  if (t.rfind("0.", 0) == 0) t.erase(0, 1);
  if (t.rfind("-0.", 0) == 0) t.erase(1, 1);
  if (!t.empty() && t[0] == '.') t = "0" + t;
  const size_t dot = t.find('.');
  if (dot == std::string::npos) {
    t += ".00";
  } else if (t.size() - dot - 1 == 1) {
    t += "0";
  }
  return t;
}

int64_t throughput(int64_t bytes, float elapsedSeconds, int divisor) {
  const float denominator = elapsedSeconds * static_cast<float>(divisor);
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(bytes) / static_cast<double>(denominator)));
}

void WriteSummary(const OptionSet& options, const RunCounters& counters, Console& con,
                  float elapsedSeconds) {
  writeRuns(con, {{kDarkGrey, "└─ "}, {kWhite, "F"}, {kLightGrey, "inished"}, {kDarkGrey, "."}});
  con.newline();
  con.setColour(kWhite);
  con.newline();
  const std::string t = timeText(elapsedSeconds);
  const size_t dot = t.find('.');
  writeRuns(con, {{kWhite, "W"}, {kLightGrey, "ork "}, {kWhite, "f"}, {kLightGrey, "inished "},
                  {kWhite, "i"}, {kLightGrey, "n "}});
  writeRuns(con, {{kLightGreen, std::string_view(t).substr(0, dot)}, {kGreen, "."},
                  {kLightGreen, std::string_view(t).substr(dot + 1)}});
  writeRuns(con, {{kWhite, " s"}, {kLightGrey, "econds"}, {kDarkGrey, "."}});
  con.setColour(kLightGrey);
  const float rateSeconds = elapsedSeconds == 0.0f ? 0.005f : elapsedSeconds;
  if (options.infoLevel >= 1) {
    con.newline();
    const bool bytes = options.infoLevel == 2;
    const std::string value =
        options.screenOutput
            ? "N/A"
            : std::to_string(throughput(counters.totalInputBytes, rateSeconds, bytes ? 1 : 1024));
    writeRuns(con, {{kWhite, "I"}, {kLightGrey, "nput "}, {kWhite, "S"}, {kLightGrey, "peed "},
                    {kWhite, "o"}, {kLightGrey, "f "}, {kLightGreen, value},
                    {kGreen, bytes ? " Bytes" : " Kb"}, {kDarkGrey, "/"}, {kGreen, "sec"},
                    {kDarkGrey, "."}});
  }
  con.write(kLightGrey, " ");
}

RunCounters RunBatch(const OptionSet& options, const FileList& list, Console& con, Log& log) {
  RunCounters counters;
  const bool toM8 = picturesToM8(options.fileSpec);
  outputFormatLine(con, log, toM8, options);
  RemapTable remap{};
  OutputPlaces places;
  RunContext run{options, con, log, remap};
  const bool mirrored = !options.outputFolder.empty();
  if (mirrored) {
    run.places = &places;  // each folder there is readied when an output first needs it
  } else {
    // Outputs go next to their inputs: clear what killed runs left there.
    std::unordered_set<std::string> folders;
    for (const InputEntry& entry : list.entries) {
      const std::string folder = directoryPartOf(entry.path());
      if (folders.insert(folder).second) removeStaleTempFiles(folder);
    }
  }

  const int threads = conversionsAtOnce(options, list.entries.size());
  if (threads > 1) {
    runInParallel(options, list, toM8, threads, counters, con, log, run.places);
    return counters;
  }
  for (const InputEntry& entry : list.entries) {
    const EntryResult result = convertEntry(entry, list, toM8, run);
    finishEntry(result, counters, con, log);
  }
  return counters;
}

}  // namespace m8
