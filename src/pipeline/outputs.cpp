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
    errorBlock(run.console, {"Output would replace the input file."});
    return true;
  }
  // The same input named twice makes the same output again: no conflict.
  const auto& written = run.outputs.written;
  const bool taken = std::any_of(written.begin(), written.end(), [&](const RunOutputs::Written& w) {
    return w.output == existing && !(w.input == source && source.valid && w.inputStart == input.start());
  });
  if (taken) {
    // Named as the report names outputs: by the path below the output's folder.
    const std::string shown(run.belowFrom < outPath.size() ? std::string_view(outPath).substr(run.belowFrom)
                                                           : bareName(outPath));
    errorBlock(run.console, {"Another file of this run was written as " + displayName(shown) + "."});
    return true;
  }
  return false;
}

void outputWritten(const std::string& outPath, InputFile& input, RunContext& run) {
  const FileIdentity made = identityOfPath(outPath);
  if (made.valid) run.outputs.written.push_back({made, input.identity(), input.start()});
}

}  // namespace m8
