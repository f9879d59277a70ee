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
  const bool taken = std::any_of(written.begin(), written.end(), [&](const auto& w) {
    return w.first == existing && !(w.second == source && source.valid);
  });
  if (taken) {
    errorBlock(run.console, {"Another file of this run was written as " + displayName(bareName(outPath)) + "."});
    return true;
  }
  return false;
}

void outputWritten(const std::string& outPath, InputFile& input, RunContext& run) {
  const FileIdentity made = identityOfPath(outPath);
  if (made.valid) run.outputs.written.emplace_back(made, input.identity());
}

}  // namespace m8
