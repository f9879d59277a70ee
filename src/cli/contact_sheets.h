#pragma once
// The contact sheets of a run (-F6): the listed files sorted into their
// game folders' sheets (a folder's loose and packed textures together, in
// list order, 256 a sheet), each file's cell filled by its conversion on
// a worker, each sheet composed and written (on threads of its own) as
// soon as the last of its files is done, and the sheets reported in order
// after the last file.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/enumeration.h"
#include "cli/summary.h"
#include "formats/registry.h"
#include "pipeline/pipeline.h"
#include "pipeline/sheet_layout.h"
#include "report/console.h"
#include "report/log.h"

namespace m8 {

class ContactSheets {
 public:
  // `currentFolder` names the sheet of files in the current folder itself.
  // `writers` sheets are written at once (0: each as its last file is done,
  // on the calling thread).
  ContactSheets(const OptionSet& options, const FileList& list, const std::string& currentFolder,
                RunOutputs outputs, int writers);
  ~ContactSheets();
  ContactSheets(const ContactSheets&) = delete;
  ContactSheets& operator=(const ContactSheets&) = delete;

  // Before file `index` is converted: where its cell goes and the sheet's name.
  void prepare(size_t index, FileInRun& file);
  // After file `index`'s block, in list order: each sheet whose last file it
  // was goes to be written.
  void fileDone(size_t index);
  // After the last file: waits for the sheets and reports each in order. A
  // sheet that could not be written fails the run.
  void finish(Console& con, Log& log, RunCounters& counters);

 private:
  struct Sheet {
    std::string path;   // below the output folder
    std::string shown;  // as the report shows it: below the output folder
    std::vector<size_t> files;
    size_t textures = 0;  // the cells it was made of (0: none of its files was a texture)
    std::string failure;  // why it could not be written ("" when it was)
  };
  struct Job {
    size_t sheet;
    std::vector<SheetCell> cells;
  };
  void write(Job& job);
  void writerLoop();

  const PictureFormat& format_;
  RunOutputs outputs_;
  std::vector<std::string> names_;                 // each listed file's bare name
  std::vector<Sheet> sheets_;
  std::vector<size_t> sheetOf_;                    // each listed file's sheet
  std::vector<std::unique_ptr<SheetCell>> cells_;  // each listed file's cell, until its sheet is made

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool closed_ = false;
  std::vector<std::thread> writers_;
};

}  // namespace m8
