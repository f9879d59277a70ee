#pragma once
// The report of the input list: the "Reading file directory" line with the
// count of files found, and an error for each specification that matched
// nothing and each folder, archive or entry that could not be read.
#include "cli/enumeration.h"
#include "cli/options.h"
#include "report/console.h"
#include "report/log.h"

namespace m8 {

constexpr const char* kLogFileName = "M8TOOL.LOG";

// Opens the log when asked for (a failure is said once and the run goes on
// without it), reports "Reading file directory" with the count of files
// found, and each specification that matched nothing and each folder,
// archive or entry that could not be read.
void ReportInputs(const OptionSet& options, const FileList& list, Console& console, Log& log);

// ListInputs and ReportInputs.
FileList CollectInputNames(const OptionSet& options, Console& console, Log& log);

}  // namespace m8
