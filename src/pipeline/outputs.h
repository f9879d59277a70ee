#pragma once
// Which files a conversion may write: never its own input, and never a file
// that this run wrote for another input. Every way of naming outputs goes
// through these two calls, so the rules hold wherever an output lands.
#include <string>
#include <utility>
#include <vector>

#include "files/file.h"
#include "platform/fs.h"

namespace m8 {

class Console;
struct RunContext;

// The outputs written so far in a run, by the file they are (so that two
// names of one file, as on a system that ignores letter case, are one),
// each with the input it was made from: its file and where it begins there
// (entries of one archive are different inputs of one file).
struct RunOutputs {
  struct Written {
    FileIdentity output;
    FileIdentity input;
    uint64_t inputStart = 0;
  };
  std::vector<Written> written;
};

// True, with the error block shown, when `outPath` must not be written for
// `input`: it is the input itself, or another input of this run was already
// written there. To be asked before anything of the output is created.
bool outputRefused(const std::string& outPath, InputFile& input, RunContext& run);
// Notes that `outPath` now holds what was made from `input`.
void outputWritten(const std::string& outPath, InputFile& input, RunContext& run);

}  // namespace m8
