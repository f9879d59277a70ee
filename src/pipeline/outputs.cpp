#include "pipeline/outputs.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "files/stale.h"
#include "pipeline/naming.h"
#include "pipeline/pipeline.h"
#include "pipeline/report_steps.h"
#include "platform/dir.h"
#include "platform/path.h"
#include "report/blocks.h"
#include "report/console.h"

namespace m8 {
namespace {

struct IdentityHash {
  size_t operator()(const FileIdentity& id) const {
    return std::hash<uint64_t>()(id.device) * 31 + std::hash<uint64_t>()(id.inode);
  }
};

// A folder as the system is asked about it: without the separators that
// end it (a root and a drive's root keep theirs), "" as ".".
std::string folderItself(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && isPathSeparator(path.back()) && path[path.size() - 2] != ':') path.pop_back();
  return path.empty() ? "." : path;
}

// Makes `folder` and every folder above it that is missing ("" and a root
// need nothing). False with *reason naming the folder that could not be
// made and why.
bool makeFolders(const std::string& folder, std::string* reason) {
  std::string path = folder;
  while (path.size() > 1 && isPathSeparator(path.back()) && path[path.size() - 2] != ':') path.pop_back();
  // Nothing, a root ("/"), a drive or a drive's root ("C:", "C:\\").
  if (path.empty() || directoryPartLength(path) == path.size()) return true;
  if (pathKindOf(path) == PathKind::kDirectory) return true;
  const size_t parent = directoryPartLength(path);
  if (parent > 0 && !makeFolders(path.substr(0, parent), reason)) return false;
  std::string why;
  if (!makeDirectory(path, &why)) {
    if (reason) *reason = path + ": " + why;
    return false;
  }
  return true;
}

// Removes the program's temporary files in `folder` whose process no longer
// runs; this process's own only when `ownToo`.
void removeStaleTempFiles(const std::string& folder, bool ownToo) {
  DirectoryReader reader;
  if (!reader.open(folder)) return;
  const int self = processId();
  std::string name;
  while (reader.next(&name)) {
    const std::optional<int> owner = tempFileOwner(name);
    if (!owner) continue;
    if (*owner == self ? !ownToo : processAlive(*owner)) continue;
    if (reader.kindOf(name) != PathKind::kFile) continue;
    removeFile(folder + name);
  }
}

}  // namespace

struct RunOutputs::State {
  std::string outputFolder;
  std::shared_ptr<PakOutput> archive;
  // Set when the first output is readied: from then on temporaries of this
  // process may be outputs under way.
  std::atomic<bool> begun{false};

  std::mutex foldersMutex;  // held while a folder is readied, so that it is readied once
  std::unordered_map<std::string, std::string> byText;  // folder as spelled -> "" or why it could not be made
  std::unordered_set<FileIdentity, IdentityHash> known;   // folders cleared or made by this run

  struct Written {
    FileIdentity output;
    FileIdentity input;
    uint64_t inputStart = 0;
  };
  mutable std::mutex writtenMutex;
  std::vector<Written> written;
  // Inputs of the run no output may replace; set before the first conversion.
  std::unordered_set<FileIdentity, IdentityHash> inputs;
};

RunOutputs::RunOutputs(std::string outputFolder, std::shared_ptr<PakOutput> archive)
    : state_(std::make_shared<State>()) {
  state_->outputFolder = std::move(outputFolder);
  state_->archive = std::move(archive);
}

PakOutput* RunOutputs::archive() const { return state_->archive.get(); }

bool RunOutputs::besideInputs() const { return state_->outputFolder.empty(); }

std::string RunOutputs::entryName(const std::string& outPath) const {
  const size_t below = state_->outputFolder.size() + 1;  // the archive's path never ends in a separator
  return below < outPath.size() ? outPath.substr(below) : std::string();
}

std::string prepareArchiveFolder(const std::string& archivePath) {
  const std::string folder = archivePath.substr(0, directoryPartLength(archivePath));
  const bool existed = pathKindOf(folderItself(folder)) == PathKind::kDirectory;
  std::string reason;
  if (!makeFolders(folder, &reason)) return reason;
  if (existed) removeStaleTempFiles(folder, true);  // no conversion has begun
  return "";
}

std::string RunOutputs::placeOf(std::string_view path, std::string_view below) const {
  const std::string& folder = state_->outputFolder;
  if (folder.empty()) return std::string(path);
  std::string out(folder);
  if (directoryPartLength(out) != out.size()) out += '/';
  return out + std::string(below);
}

void RunOutputs::clearStaleTemporaries(const std::vector<std::string>& places) {
  State& s = *state_;
  const std::lock_guard<std::mutex> lock(s.foldersMutex);
  const bool ownToo = !s.begun.load();
  std::unordered_set<std::string> seen;
  for (const std::string& place : places) {
    std::string folder = place.substr(0, directoryPartLength(place));
    if (!seen.insert(folder).second) continue;
    const FileIdentity id = identityOfPath(folderItself(folder));
    // A folder that is not there holds nothing; one met under another name is cleared once.
    if (!id.valid || !s.known.insert(id).second) continue;
    removeStaleTempFiles(folder, ownToo);
  }
}

std::string RunOutputs::prepareFolder(const std::string& outputPath) {
  State& s = *state_;
  s.begun.store(true);
  if (s.outputFolder.empty()) return "";  // beside the input: its folder is there
  const std::string folder = outputPath.substr(0, directoryPartLength(outputPath));
  const std::lock_guard<std::mutex> lock(s.foldersMutex);
  const auto found = s.byText.find(folder);
  if (found != s.byText.end()) return found->second;
  std::string reason;
  const bool existed = pathKindOf(folderItself(folder)) == PathKind::kDirectory;
  if (makeFolders(folder, &reason)) {
    reason.clear();
    const FileIdentity id = identityOfPath(folderItself(folder));
    // A folder there before the run was cleared then; one that came since
    // (made by another program) is cleared of what ended processes left,
    // never of this run's outputs under way.
    if (id.valid && s.known.insert(id).second && existed) removeStaleTempFiles(folder, false);
  }
  s.byText.emplace(folder, reason);
  return reason;
}

RunOutputs::Claim RunOutputs::claim(const std::string& outPath, const FileIdentity& input,
                                    uint64_t inputStart) const {
  const FileIdentity existing = identityOfPath(outPath);
  if (!existing.valid) return Claim::kFree;
  if (existing == input) return Claim::kIsTheInput;
  const State& s = *state_;
  if (s.inputs.count(existing)) return Claim::kIsAnInput;
  const std::lock_guard<std::mutex> lock(s.writtenMutex);
  // The same input named twice makes the same output again: no conflict.
  const bool taken = std::any_of(s.written.begin(), s.written.end(), [&](const State::Written& w) {
    return w.output == existing && !(w.input == input && input.valid && w.inputStart == inputStart);
  });
  return taken ? Claim::kTaken : Claim::kFree;
}

void RunOutputs::guardInputs(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (const FileIdentity id = identityOfPath(path); id.valid) state_->inputs.insert(id);
  }
}

void RunOutputs::noteWritten(const std::string& outPath, const FileIdentity& input, uint64_t inputStart) {
  const FileIdentity made = identityOfPath(outPath);
  if (!made.valid) return;
  State& s = *state_;
  const std::lock_guard<std::mutex> lock(s.writtenMutex);
  s.written.push_back({made, input, inputStart});
}

bool outputRefused(const std::string& outPath, InputFile& input, RunContext& run) {
  if (const std::string& why = run.file.name.refusal; !why.empty()) {
    errorBlock(run.console, run.log, {why});
    return true;
  }
  if (PakOutput* archive = run.outputs.archive()) {
    const std::string why = archive->refusal(run.outputs.entryName(outPath), input.identity(), input.start());
    if (why.empty()) return false;
    errorBlock(run.console, run.log, {displayName(why)});
    return true;
  }
  switch (run.outputs.claim(outPath, input.identity(), input.start())) {
    case RunOutputs::Claim::kFree:
      return false;
    case RunOutputs::Claim::kIsTheInput:
      errorBlock(run.console, run.log, {"Output would replace the input file."});
      return true;
    case RunOutputs::Claim::kIsAnInput: {
      const std::string shown(run.shownFrom() < outPath.size() ? std::string_view(outPath).substr(run.shownFrom())
                                                             : bareName(outPath));
      errorBlock(run.console, run.log, {"Output would replace another input of this run: " + displayName(shown) + "."});
      return true;
    }
    case RunOutputs::Claim::kTaken: {
      // Named as the report names outputs: by the path below the output's folder.
      const std::string shown(run.shownFrom() < outPath.size() ? std::string_view(outPath).substr(run.shownFrom())
                                                             : bareName(outPath));
      errorBlock(run.console, run.log, {"Another file of this run was written as " + displayName(shown) + "."});
      return true;
    }
  }
  return false;
}

std::unique_ptr<Output> openOutput(Console& con, const std::string& outPath, InputFile& input, RunContext& run) {
  if (PakOutput* archive = run.outputs.archive()) {
    std::string reason;
    std::unique_ptr<Output> out =
        archive->create(run.file.listIndex, run.outputs.entryName(outPath), input.identity(), input.start(), &reason);
    if (!out) errorBlock(con, run.log, {"Could not create " + displayName(outPath) + ": " + reason + "."});
    return out;
  }
  if (const std::string failure = run.outputs.prepareFolder(outPath); !failure.empty()) {
    errorBlock(con, run.log, {"Could not make folder " + displayName(failure) + "."});
    return nullptr;
  }
  std::string reason;
  std::unique_ptr<OutputFile> out = OutputFile::create(outPath, &reason);
  if (!out) errorBlock(con, run.log, {"Could not create " + displayName(bareName(outPath)) + ": " + reason + "."});
  return out;
}

void commitOutput(Output& out, const std::string& outPath, InputFile& input, RunContext& run,
                  const Spinner& spinner) {
  out.commit();
  if (run.outputs.archive()) {  // the archive notes its entries itself
    if (out.committedLater() && run.file.committedLater) run.file.committedLater(spinner, writeNameOf(run, outPath));
    return;
  }
  run.outputs.noteWritten(outPath, input.identity(), input.start());
}

}  // namespace m8
