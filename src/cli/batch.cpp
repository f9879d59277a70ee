#include "cli/batch.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "cli/archive_output.h"
#include "cli/contact_sheets.h"
#include "cli/dispatch.h"
#include "cli/listing_report.h"
#include "cli/ordered_pool.h"
#include "cli/schedule.h"
#include "cli/texture_listing.h"
#include "files/memory_budget.h"
#include "files/file_ops.h"
#include "formats/quantiser_threads.h"
#include "formats/registry.h"
#include "pipeline/naming.h"
#include "pipeline/pipeline.h"
#include "pipeline/report_steps.h"
#include "pipeline/texture_kinds.h"
#include "platform/cpu.h"
#include "platform/path.h"
#include "platform/signals.h"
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
  if (toM8 && options.replacement != 0) {
    // Replacement pictures: PNG of the picture's own colours, no texture.
    const bool hd = options.replacement == 1;
    writeRuns(con, {{kLightGreen, "Replacement pictures"}, {kDarkGrey, " ("}, {kYellow, "PNG"}, {kDarkGrey, ", "},
                    {kLightRed, hd ? "HDTextures/" : "the game's paths"}, {kDarkGrey, ")"}});
    con.newline();
    log.LogLine(hd ? "Output is replacement pictures (PNG, HDTextures/)" : "Output is replacement pictures (PNG, the game's paths)");
    return;
  }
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
  if (!toM8 && formatForOption(options.outputFormat)->listing) {
    // A table of the headers: no pictures, of any depth.
    con.write(kLightGreen, name);
    con.newline();
    log.LogLine(logText);
    return;
  }
  writeRuns(con, {{kLightGreen, name}, {kDarkGrey, " ("}, {kYellow, bits}, {kBrown, "bpp"}});
  if (!kind.empty()) writeRuns(con, {{kDarkGrey, "/"}, {kLightRed, kind}});
  con.write(kDarkGrey, ")");
  con.newline();
  log.LogLine(logText);
}

// How far the run is, on the terminal's last row and for a stopped run's
// last line. The screen preview takes the whole screen: no count beside it.
class Progress {
 public:
  Progress(const OptionSet& options, size_t total, Console& con, bool archive)
      : total_(std::to_string(total)), con_(con), shown_(!options.screenOutput) {
    show();  // from here on the terminal's last row is the count's
    const bool ansi = con.mode() == Console::Mode::kAnsi;
    setSignalDoneCount(0);
    setSignalStopLine(con.statusEraseSequence() + "Stopped: ", " of " + total_ + " files done." +
                                                                    (archive ? kNoArchiveWritten : "") +
                                                                    (ansi ? "\r\n" : "\n"));
  }
  ~Progress() {
    if (shown_) con_.showStatus(kLightGrey, "");
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void fileDone() {
    ++done_;
    setSignalDoneCount(done_);
    show();
  }

 private:
  void show() {
    if (!shown_) return;
    con_.showStatus(kLightCyan, std::to_string(done_) + " of " + total_ + " files done");
  }

  int done_ = 0;
  std::string total_;
  Console& con_;
  bool shown_;
};

// The file at `index` of the list, its outputs named `name`: with an
// archive, its place there is settled once it has ended, however it ended,
// so the files after it may go in. With contact sheets, its picture goes
// into its cell on its sheet.
EntryResult convertListed(size_t index, const InputEntry& entry, const FileList& list, bool toM8,
                          const OutputName& name, RunContext& run, ContactSheets* sheets,
                          std::function<void(const Spinner&, const std::string&)> committedLater = nullptr) {
  struct Settle {
    PakOutput* archive;
    size_t index;
    ~Settle() {
      if (archive) archive->settle(index);
    }
  } settle{run.outputs.archive(), index};
  run.file = FileInRun{};
  run.file.listIndex = index;
  run.file.name = name;
  run.file.committedLater = std::move(committedLater);
  if (sheets) sheets->prepare(index, run.file);
  return convertEntry(entry, list, toM8, run);
}

// After a file's block, in list order: its counts, a log that could not
// be written, and a push of the output.
void finishEntry(const InputEntry& entry, const EntryResult& result, RunCounters& counters, Console& con,
                 Log& log, Progress& progress) {
  counters.totalInputBytes += result.inputBytes;
  if (result.outcome != Outcome::kFailed) {
    ++(result.outcome == Outcome::kConverted ? counters.converted : counters.leftOut);
    for (const std::string& n : result.notices) counters.notices.push_back({entry.path(), n});
  } else {
    ++counters.failed;
    counters.failures.push_back({entry.path(), result.reason});
  }
  if (std::string failure = log.takeFailure(); !failure.empty()) showLogFailure(con, failure);
  progress.fileDone();
  con.pace();
}

// How many threads may stand waiting with an entry for the entries before
// it: only a file whose report is live waits so (an entry made ahead of its
// turn is left to the archive), each with its input open.
constexpr int kMostWaitingEntries = 256;

// The files of the list on `threads` workers. Each file's report is kept in
// a block of its own; the block of the file at the head of the list is
// shown live and the blocks behind it follow as soon as they are at the
// head, so the console and the log read as in a one-at-a-time run. A file
// starts as soon as a worker is free, unless an earlier file of the same
// output has not ended, while the finished blocks and archive entries held
// ahead of the head take less than kAheadMemory.
void runInParallel(const OptionSet& options, const FileList& list, bool toM8, int threads,
                   RunCounters& counters, Console& con, Log& log, const RunOutputs& outputs,
                   OriginalSources* originals, const std::vector<OutputName>& names, Progress& progress,
                   ContactSheets* sheets) {
  // Where a file's report stood when its archive entry was left to go in
  // later, to be taken back there should the entry not go in.
  struct LaterCommit {
    RecordingConsole::Mark console;
    size_t logLines;
    Spinner spinner;
    std::string writeName;
  };
  struct Block {
    Block(Console::Mode mode, const Clock& clock, bool logOpen) : console(mode), log(clock, logOpen) {}
    RecordingConsole console;
    RecordingLog log;
    EntryResult result;
    std::optional<LaterCommit> later;
    bool live = false;
  };
  const std::vector<InputEntry>& entries = list.entries;
  std::vector<std::unique_ptr<Block>> blocks(entries.size());
  for (auto& b : blocks) b = std::make_unique<Block>(con.mode(), log.clock(), log.isOpen());
  PakOutput* archive = outputs.archive();
  MemoryBudget budget;

  OrderedWork work;
  work.count = entries.size();
  work.threads = threads;
  // An entry made ahead of its turn waits in its thread for the entries before it.
  work.waitingThreads = archive ? kMostWaitingEntries : 0;
  work.after = listOrderDependencies(names);
  if (!archive) work.folder = outputFolders(names);
  work.budget = &budget;
  work.kept = [&](size_t i) {
    return uint64_t{blocks[i]->console.keptBytes() + blocks[i]->log.keptBytes() + sizeof(Block)};
  };
  work.startWorker = [](int) {
    nameThisThread("m8tool-worker");
    quantiseOnThisThreadOnly();
  };
  work.run = [&](size_t i, int) {
    Block& b = *blocks[i];
    RemapTable remap{};
    RunContext run{options, b.console, b.log, remap, outputs};
    run.originals = originals;
    const auto committedLater = [&b](const Spinner& spinner, const std::string& writeName) {
      b.later.emplace(LaterCommit{b.console.mark(), b.log.keptLines(), spinner, writeName});
    };
    b.result = convertListed(i, entries[i], list, toM8, names[i], run, sheets, committedLater);
  };
  const auto goLive = [&](Block& b) {
    b.console.goLive(con);
    b.log.goLive(log);
    b.live = true;
  };
  work.head = [&](size_t i) {
    // A file whose entry goes in later is shown once that is known (done).
    if (!archive || archive->goesLive(i)) goLive(*blocks[i]);
  };
  work.done = [&](size_t i, std::exception_ptr error) {
    Block& b = *blocks[i];
    if (b.later) {
      // Its report was written on as though the entry went in: when it did
      // not, the report ends where the commit stood, with its failure.
      const std::string why = archive->outcomeOf(i);
      if (!why.empty()) {
        b.console.backTo(b.later->console);
        b.log.backTo(b.later->logLines);
        commitFailed(b.console, b.log, b.later->spinner, b.later->writeName, why);
        b.result.outcome = Outcome::kFailed;
        b.result.reason = b.console.takeReason();
        b.result.notices.clear();
      }
    }
    if (!b.live) goLive(b);
    if (error) {
      std::string what = "unknown failure";
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        what = whatOf(e);
      } catch (...) {
      }
      con.takeReason();
      unforeseenFailure(entries[i], what, con, log);
      blocks[i]->result.outcome = Outcome::kFailed;
      blocks[i]->result.reason = con.takeReason();
    }
    finishEntry(entries[i], blocks[i]->result, counters, con, log, progress);
    blocks[i].reset();
    if (sheets) sheets->fileDone(i);
  };
  // A file that will not run has nothing for the archive: the entries after it may go in.
  work.dropped = [&](size_t i) {
    if (archive) archive->settle(i);
  };
  OrderedPool pool(work);
  struct Waits {
    PakOutput* archive;
    ~Waits() {
      if (!archive) return;
      archive->setTurnWaits(nullptr);
      archive->setAheadBudget(nullptr);
    }
  } waits{archive};  // the pool and the budget end before the archive
  if (archive) {
    archive->allowLaterCommits();
    archive->setAheadBudget(&budget);
    archive->setTurnWaits([&pool](bool waiting) { pool.taskWaits(waiting); });
  }
  pool.run();
}

// The listing (-F7): every listed file's header read on `threads` workers
// (its own slot of `textures` each), then reported in list order.
void listTextures(const OptionSet& options, const FileList& list, int threads, RunCounters& counters,
                  Console& con, Log& log, RunOutputs& outputs, Progress& progress) {
  std::vector<ListedTexture> textures(list.entries.size());
  if (threads <= 1) {
    for (size_t i = 0; i < list.entries.size(); ++i) {
      textures[i] = ReadListedTexture(list.entries[i], list);
      progress.fileDone();
    }
  } else {
    OrderedWork work;
    work.count = list.entries.size();
    work.threads = threads;
    work.startWorker = [](int) { nameThisThread("m8tool-worker"); };
    work.run = [&](size_t i, int) { textures[i] = ReadListedTexture(list.entries[i], list); };
    work.done = [&](size_t i, std::exception_ptr error) {
      if (error) {
        textures[i] = ListedTexture{};
        textures[i].path = list.entries[i].path();
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          textures[i].error = "Could not read it: " + whatOf(e) + ".";
        } catch (...) {
          textures[i].error = "Could not read it.";
        }
      }
      progress.fileDone();
    };
    OrderedPool pool(work);
    pool.run();
  }
  ReportListing(options, textures, con, log, outputs, counters);
}

// Where each listed file's outputs go (see nameOutputs).
std::vector<OutputName> namesOf(const FileList& list, bool toM8, const OptionSet& options, const RunOutputs& outputs,
                                OriginalSources* originals) {
  std::vector<NamingInput> inputs;
  inputs.reserve(list.entries.size());
  for (const InputEntry& entry : list.entries) inputs.push_back({entry.path(), entry.name});
  NamingRun naming;
  naming.toTexture = toM8;
  if (toM8) {
    if (options.mipKindTyped) naming.typedKind = &createdKind(options.mipKind);
    naming.originals = originals;
    naming.replacement = options.replacement;
  } else if (const PictureFormat* format = formatForOption(options.outputFormat); format && !format->screen) {
    naming.pictureExtension = format->extension;
    naming.pictureText = format->headerText;
  }
  return nameOutputs(inputs, naming, outputs);
}

// Reports the sources of original textures (-T): how many there are, each
// that cannot be read (an error), and each pattern that matches none (a
// line of its own: a game of loose files has no archive to match).
void reportOriginals(const OriginalSources& sources, Console& con, Log& log, RunCounters& counters) {
  writeRuns(con, {{kDarkGrey, "├─ "}, {kWhite, "O"}, {kLightGrey, "riginals"}, {kDarkGrey, "................ "}});
  std::vector<std::string> unreadable, unmatched;
  for (const SourceProblem& p : sources.problems()) {
    if (p.kind == SourceProblem::Kind::kMatchesNothing) {
      unmatched.push_back(p.source);
    } else {
      unreadable.push_back(p.text);
    }
  }
  if (unreadable.empty()) {
    const size_t n = sources.count();
    writeRuns(con, {{kLightGreen, "Ok "}, {kDarkGrey, "("}, {kLightCyan, std::to_string(n)},
                    {kCyan, n == 1 ? " folder or archive" : " folders and archives"}, {kDarkGrey, ")"}});
    con.newline();
    log.LogLine("Originals: " + std::to_string(n) + " folder(s) and archive(s)");
  } else {
    std::vector<std::string> lines;
    for (const std::string& p : unreadable) lines.push_back("-T: " + displayName(p) + ".");
    errorBlock(con, log, lines);
    counters.unusableSources = static_cast<int>(unreadable.size());
    for (const std::string& p : unreadable) counters.failures.push_back({"-T", p + "."});
    con.takeReason();  // not a file's
  }
  for (const std::string& pattern : unmatched) {
    writeRuns(con, {{kDarkGrey, "├─── "}, {kWhite, "N"}, {kLightGrey, "othing matches"}, {kDarkGrey, "........ "},
                    {kYellow, displayName(pattern)}});
    con.newline();
    log.LogLine("   No folder or archive matches " + pattern);
  }
}

}  // namespace

RunCounters RunBatch(const OptionSet& options, const FileList& list, Console& con, Log& log,
                     std::shared_ptr<PakOutput> archive, OriginalSources* originals) {
  RunCounters counters;
  // What the listing could not give counts first, named by what was typed.
  for (const InputProblem& p : list.problems) {
    if (p.kind != InputProblem::Kind::kOutputFolder) counters.failures.push_back({problemName(p), problemReason(p)});
  }
  const bool toM8 = picturesToM8(options.fileSpec);
  outputFormatLine(con, log, toM8, options);
  RemapTable remap{};
  RunContext run{options, con, log, remap, RunOutputs(options.outputFolder, archive)};
  if (toM8 && originals) {
    reportOriginals(*originals, con, log, counters);
    run.originals = originals;
  }
  if (!toM8 && formatForOption(options.outputFormat)->listing) {
    Progress progress(options, list.entries.size(), con, false);
    listTextures(options, list, conversionsAtOnce(options, list.entries.size()), counters, con, log, run.outputs,
                 progress);
    return counters;
  }
  const std::vector<OutputName> names = namesOf(list, toM8, options, run.outputs, run.originals);
  // Clear what killed runs left where the outputs go, before any is made.
  std::vector<std::string> places;
  for (const OutputName& name : names) places.push_back(name.place);
  run.outputs.clearStaleTemporaries(places);
  // Replacement pictures land where other pictures of the run may lie.
  if (options.replacement != 0) {
    std::vector<std::string> inputs;
    for (const InputEntry& entry : list.entries) {
      if (entry.archive < 0) inputs.push_back(entry.path());
    }
    run.outputs.guardInputs(inputs);
  }

  Progress progress(options, list.entries.size(), con, archive != nullptr);
  const int threads = conversionsAtOnce(options, list.entries.size());
  std::unique_ptr<ContactSheets> sheets;
  if (!toM8 && formatForOption(options.outputFormat)->sheets) {
    // Sheets are written on threads of their own beside the workers (none at -J1).
    sheets = std::make_unique<ContactSheets>(options, list, currentFolder(), run.outputs,
                                             threads > 1 ? std::max(1, threads / 2) : 0);
  }
  if (threads > 1) {
    runInParallel(options, list, toM8, threads, counters, con, log, run.outputs, run.originals, names, progress,
                  sheets.get());
  } else {
    for (size_t i = 0; i < list.entries.size(); ++i) {
      const EntryResult result = convertListed(i, list.entries[i], list, toM8, names[i], run, sheets.get());
      finishEntry(list.entries[i], result, counters, con, log, progress);
      if (sheets) sheets->fileDone(i);
    }
  }
  if (sheets) sheets->finish(con, log, counters);
  if (archive) {
    if (std::string why = finishRunArchive(*archive, con, log); !why.empty()) {
      counters.archiveFailed = true;
      counters.failures.push_back({archive->path(), why});
    } else if (archive->count() > 0 && archive->layout() == PakLayout::kPak2) {
      counters.notices.push_back({archive->path(), kPak2Notice});
    }
  }
  return counters;
}

}  // namespace m8
