/*
 * Sorts the listed files into sheets by folder, gathers a cell from each file's conversion, and
 * composes and writes a sheet once its last file is done. The constructor fixes the sheets before
 * it starts the writer threads; after that, prepare lends a file its cell and fileDone moves the
 * filled cells into a job. Writers take jobs from a queue guarded by mutex_, or fileDone writes
 * the sheet itself when there are none. finish joins the writers before it reads the failures they
 * left, so it has to come after the last fileDone.
 */
#include "cli/contact_sheets.h"

#include <unordered_map>

#include "base/ascii.h"
#include "files/file.h"
#include "pipeline/naming.h"
#include "pipeline/outputs.h"
#include "pipeline/sheet_names.h"
#include "platform/signals.h"
#include "report/blocks.h"

namespace m8 {

ContactSheets::ContactSheets(const OptionSet& options, const FileList& list, const std::string& currentFolder,
                             RunOutputs outputs, int writers)
    : format_(*formatForOption(options.outputFormat)),
      outputs_(std::move(outputs)),
      names_(list.entries.size()),
      sheetOf_(list.entries.size()),
      cells_(list.entries.size()) {
  // Each folder by its name in lower case (the game ignores letter case),
  // named as first met; its files in list order, 256 a sheet.
  std::unordered_map<std::string, std::vector<size_t>> byFolder;
  // The map has no order of its own, so the lower-case keys are kept here as first met, with the
  // spelling to show at the same index in spelled.
  std::vector<std::string> order;
  std::vector<std::string> spelled;
  for (size_t i = 0; i < list.entries.size(); ++i) {
    const InputEntry& e = list.entries[i];
    names_[i] = bareName(e.name);
    const std::string folder = sheetFolderOf(e.directoryPart, e.name, currentFolder);
    auto [at, added] = byFolder.try_emplace(lowerAscii(folder));
    if (added) {
      order.push_back(at->first);
      spelled.push_back(folder);
    }
    at->second.push_back(i);
  }
  for (size_t f = 0; f < order.size(); ++f) {
    const std::vector<size_t>& files = byFolder[order[f]];
    // With 300 files in a folder and 256 cells a sheet, page 0 takes files 0 to 255 and page 1
    // files 256 to 299; page 2 fails the test since 512 is past the end. Exactly 256 files make
    // one sheet, not a second empty one.
    for (size_t page = 0; page * kCellsPerSheet < files.size(); ++page) {
      Sheet sheet;
      sheet.shown = sheetPathOf("", spelled[f], page);
      sheet.path = sheetPathOf(options.outputFolder, spelled[f], page);
      for (size_t k = page * kCellsPerSheet; k < files.size() && k < (page + 1) * kCellsPerSheet; ++k) {
        sheet.files.push_back(files[k]);
        // The sheet is pushed after this loop, so the present size is the index it will get.
        sheetOf_[files[k]] = sheets_.size();
      }
      sheets_.push_back(std::move(sheet));
    }
  }
  // The writers start last because they index into sheets_, which must not grow once they run.
  const ExitSignalsKeptFromNewThreads kept;  // the calling thread takes them
  for (int w = 0; w < writers; ++w) writers_.emplace_back([this] { writerLoop(); });
}

// After finish the thread list is empty and nothing is joined. Without it, jobs still queued are
// written before the join returns, because a writer leaves only when the queue is empty.
ContactSheets::~ContactSheets() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : writers_) t.join();
}

void ContactSheets::prepare(size_t index, FileInRun& file) {
  cells_[index] = std::make_unique<SheetCell>();
  cells_[index]->name = names_[index];
  // The pointer stays good until fileDone handles the last file of this sheet, which frees the
  // cells.
  file.sheetCell = cells_[index].get();
  file.sheetShown = sheets_[sheetOf_[index]].shown;
}

void ContactSheets::fileDone(size_t index) {
  const size_t s = sheetOf_[index];
  Sheet& sheet = sheets_[s];
  // Relies on the calls coming in list order: for a sheet of files 0, 2 and 5, the calls for 0 and
  // 2 return here and the one for 5 makes the job.
  if (sheet.files.empty() || sheet.files.back() != index) return;
  // The textures of the sheet: the files a MipMap pipeline took (the others are no textures).
  Job job{s, {}};
  for (size_t i : sheet.files) {
    if (cells_[i] && !cells_[i]->facts.empty()) job.cells.push_back(std::move(*cells_[i]));
    cells_[i].reset();
  }
  // Set before the job is queued. Writers leave this field alone, so the calling thread can read
  // it without the lock.
  sheet.textures = job.cells.size();
  if (job.cells.empty()) return;
  if (writers_.empty()) {
    write(job);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void ContactSheets::writerLoop() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
      // Being closed does not end the loop by itself; jobs left in the queue are taken first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs outside the lock, so several sheets can be composed at once and fileDone can go on
    // queueing.
    write(job);
  }
}

// Composes and writes one sheet; only its own Sheet's failure is set.
void ContactSheets::write(Job& job) {
  Sheet& sheet = sheets_[job.sheet];
  std::string why;
  try {
    if (!format_.sheetWriter) {
      why = "contact sheets are not available in this build";
    } else {
      const SheetPicture picture = composeSheet(job.cells);
      // The cells are not needed once the picture is composed, so their memory goes back before
      // the file is written.
      job.cells.clear();
      why = outputs_.prepareFolder(sheet.path);
      std::unique_ptr<OutputFile> out = why.empty() ? OutputFile::create(sheet.path, &why) : nullptr;
      if (out) {
        format_.sheetWriter(*out, picture.width, picture.height, picture.rgb);
        // Reached only when the sheet writer returned without throwing.
        out->commit();
      }
    }
  } catch (const IoError& e) {
    why = e.what();
  } catch (const std::bad_alloc&) {
    why = "not enough memory";
  }
  // Needs no lock: a sheet gets at most one job, and finish reads this after joining the writers.
  sheet.failure = why;
}

void ContactSheets::finish(Console& con, Log& log, RunCounters& counters) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : writers_) t.join();
  // Emptied so that the destructor does not join the same threads again.
  writers_.clear();
  for (const Sheet& sheet : sheets_) {
    if (sheet.textures == 0) continue;
    writeRuns(con, {{kDarkGrey, "├─ "}, {kWhite, "W"}, {kLightGrey, "riting "}, {kWhite, "s"},
                    {kLightGrey, "heet"}, {kDarkGrey, "............ "}});
    if (!sheet.failure.empty()) {
      errorBlock(con, log, {"Could not write " + displayName(sheet.shown) + ": " + sheet.failure + "."});
      // The failure is recorded in the counters below, so a reason noted on the console is taken
      // off and not left for a later caller.
      con.takeReason();
      counters.runOutputFailed = true;
      counters.failures.push_back({sheet.path, sheet.failure + "."});
      continue;
    }
    writeRuns(con, {{kLightGreen, displayName(sheet.shown)}, {kDarkGrey, " ("},
                    {kLightCyan, std::to_string(sheet.textures)},
                    {kCyan, sheet.textures == 1 ? " texture" : " textures"}, {kDarkGrey, ")"}});
    con.newline();
    log.LogLine("Sheet " + sheet.shown + ": " + std::to_string(sheet.textures) + " texture(s)");
  }
}

}  // namespace m8
