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

// The first line of why a specification, folder, archive or entry gave no
// file, for the run's list of failures (named by InputProblem::subject,
// an entry by its archive's path and its name).
std::string problemName(const InputProblem& problem);
std::string problemReason(const InputProblem& problem);

// What follows a specification that names a whole folder or archive, up to
// the pattern of its files: " is a folder: name its files, as in ".
std::string namesFolderText(const InputProblem& problem);

// ListInputs and ReportInputs.
FileList CollectInputNames(const OptionSet& options, Console& console, Log& log);

}  // namespace m8
