#pragma once
// The batch loop: the output format line, then every listed input on its
// workers, reported in list order.
#include "cli/enumeration.h"
#include "cli/options.h"
#include "cli/summary.h"
#include "report/console.h"
#include "report/log.h"

namespace m8 {

// Runs every listed input (the summary is WriteSummary's), up to
// options.jobs at once (one per processor when not given). Returns the
// counters of the run.
RunCounters RunBatch(const OptionSet& options, const FileList& list, Console& console, Log& log);

}  // namespace m8
