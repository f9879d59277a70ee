#include "pipeline/outputs.h"

#include <algorithm>

#include "pipeline/naming.h"
#include "pipeline/pipeline.h"
#include "report/blocks.h"
#include "report/console.h"

namespace m8 {

bool outputRefused(const std::string& outPath, InputFile& input, RunContext& run) {
  const FileIdentity existing = identityOfPath(outPath);
  if (!existing.valid) return false;
  const FileIdentity source = input.identity();
  if (existing == source) {
    errorBlock(run.console, run.log, {"Output would replace the input file."});
    return true;
  }
  // The same input named twice makes the same output again: no conflict.
  bool taken = false;
  {
    RunOutputs::Shared& written = *run.outputs.written;
    const std::lock_guard<std::mutex> lock(written.mutex);
    taken = std::any_of(written.list.begin(), written.list.end(), [&](const RunOutputs::Written& w) {
      return w.output == existing && !(w.input == source && source.valid && w.inputStart == input.start());
    });
  }
  if (taken) {
    // Named as the report names outputs: by the path below the output's folder.
    const std::string shown(run.belowFrom < outPath.size() ? std::string_view(outPath).substr(run.belowFrom)
                                                           : bareName(outPath));
    errorBlock(run.console, run.log, {"Another file of this run was written as " + displayName(shown) + "."});
    return true;
  }
  return false;
}

void outputWritten(const std::string& outPath, InputFile& input, RunContext& run) {
  const FileIdentity made = identityOfPath(outPath);
  if (!made.valid) return;
  RunOutputs::Shared& written = *run.outputs.written;
  const std::lock_guard<std::mutex> lock(written.mutex);
  written.list.push_back({made, input.identity(), input.start()});
}

}  // namespace m8
