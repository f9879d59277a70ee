#pragma once
// The listing of a run's textures (-F7): each listed file's header read
// (on the workers), then one report line per texture in list order and
// the table TEXTURES.TSV, below the output folder or in the current one.
// Nothing else is written.
#include <string>
#include <vector>

#include "cli/enumeration.h"
#include "cli/summary.h"
#include "pipeline/outputs.h"
#include "pipeline/texture_table.h"
#include "report/console.h"
#include "report/log.h"

namespace m8 {

// The name of the table the listing writes.
inline constexpr const char* kListingTable = "TEXTURES.TSV";

// Reads what the listing shows of one listed file: its kind, header and
// ratio count, or why it is damaged or could not be read.
ListedTexture ReadListedTexture(const InputEntry& entry, const FileList& list);

// The place of the table: below the output folder (-O), or in the current folder.
std::string listingTablePath(const OptionSet& options);

// After every header was read (in list order): follows the animations,
// shows one line per texture (each within 80 columns) and logs it, writes
// the table and reports it. Damaged textures count as failed, the others
// as converted; a table that cannot be written is a failure of the run.
void ReportListing(const OptionSet& options, std::vector<ListedTexture>& textures, Console& con, Log& log,
                   RunOutputs& outputs, RunCounters& counters);

}  // namespace m8
