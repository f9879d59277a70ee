#pragma once
// The output side of a run, in one place: where each output goes (beside
// its input, or below an output folder that mirrors the tree), the folders
// made for it and which of them are one folder (known by the folder they
// are, not by how a path spells them: a link, or letter case on a system
// that ignores it), the clearing of the temporary files that killed runs
// left there, and which files a conversion may write: never its own input,
// and never a file this run wrote for another input. Every pipeline opens
// and commits its output through here (openOutput, commitOutput), so the
// rules hold wherever an output lands, and a place other than a folder (one
// file holding every output) would change these two calls and no pipeline.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/file.h"
#include "files/pak_output.h"
#include "platform/fs.h"

namespace m8 {

class Console;
class Spinner;
struct RunContext;

// Copies share one state, which the workers of a run may use at once.
class RunOutputs {
 public:
  // Outputs beside their inputs (""), or below `outputFolder` (-O, as typed),
  // or with `archive` as the entries of that archive (-O NAME.pak, the
  // archive's path as typed being `outputFolder`).
  explicit RunOutputs(std::string outputFolder = "", std::shared_ptr<PakOutput> archive = nullptr);

  // The archive the outputs go into, or nullptr.
  PakOutput* archive() const;
  // Whether the outputs go beside their inputs (no -O).
  bool besideInputs() const;
  // An output's entry name inside the archive: its path below it.
  std::string entryName(const std::string& outPath) const;

  // The path an input's outputs are named after: the input's `path`, or
  // below the output folder the folder and `below` (the input's path below
  // its file specification's folder), so that the tree is mirrored.
  std::string placeOf(std::string_view path, std::string_view below) const;

  // Before the first conversion: clears each folder that the outputs named
  // after `places` go to, and that is there, of the temporary files that
  // processes no longer running left there. This process's id counts as
  // ended too (the system gave it again) while no conversion has begun;
  // once one has, a temporary of this process is never swept.
  void clearStaleTemporaries(const std::vector<std::string>& places);

  // Readies the folder of an output before the output is created: below an
  // output folder, makes it and the folders above it as needed, and clears
  // a folder met for the first time of the temporaries other ended
  // processes left. Returns "" when the folder is there, otherwise the
  // folder and why it could not be made ("png/castle: Permission denied").
  std::string prepareFolder(const std::string& outputPath);

  // Whether `outPath` may be written for an input (its file and where it
  // begins there: entries of one archive are different inputs of one file).
  // kIsAnInput: another of the inputs guarded (guardInputs).
  enum class Claim { kFree, kIsTheInput, kIsAnInput, kTaken };
  Claim claim(const std::string& outPath, const FileIdentity& input, uint64_t inputStart) const;
  // Before the first conversion: no output may replace the files at these
  // paths (the run's inputs, for replacement pictures).
  void guardInputs(const std::vector<std::string>& paths);
  // Notes that `outPath` now holds what was made from that input.
  void noteWritten(const std::string& outPath, const FileIdentity& input, uint64_t inputStart);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Readies the folder of an archive output (-O NAME.pak) before any
// conversion: makes it as needed and clears it of the temporaries that
// ended processes left there. "" or the folder and why it could not be made.
std::string prepareArchiveFolder(const std::string& archivePath);

// What the pipelines call, with the run's report:
// True, with the error block shown, when `outPath` must not be written for
// `input` (see RunOutputs::claim). To be asked before anything of the
// output is created.
bool outputRefused(const std::string& outPath, InputFile& input, RunContext& run);
// Readies the output's folder and creates its temporary file, or inside an
// archive the output of the run's file `run.file.listIndex`; nullptr with the
// error block shown when this fails.
std::unique_ptr<Output> openOutput(Console& con, const std::string& outPath, InputFile& input, RunContext& run);
// Gives the output its final name (or takes it into the archive) and notes
// it as made from `input`. Throws IoError as OutputFile::commit does. An
// archive entry left to go in later is told to run.file.committedLater,
// with `spinner` (the output's) as it stands.
void commitOutput(Output& out, const std::string& outPath, InputFile& input, RunContext& run,
                  const Spinner& spinner);

}  // namespace m8
