#pragma once
// The batch loop: the output format line, then every listed input on its
// workers, reported in list order.
#include <memory>

#include "cli/enumeration.h"
#include "cli/options.h"
#include "cli/summary.h"
#include "files/originals.h"
#include "files/pak_output.h"
#include "report/console.h"
#include "report/log.h"

namespace m8 {

// Runs every listed input (the summary is WriteSummary's), up to
// options.jobs at once (one per processor when not given). Returns the
// counters of the run.
// With `archive` the outputs are its entries, and it is written after the
// last file. `originals`: the sources of -T, opened (a run of pictures into
// MipMaps reports them and searches them).
RunCounters RunBatch(const OptionSet& options, const FileList& list, Console& console, Log& log,
                     std::shared_ptr<PakOutput> archive = nullptr, OriginalSources* originals = nullptr);

}  // namespace m8
