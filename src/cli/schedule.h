#pragma once
// The scheduling rules of a batch run on several workers: how many files
// are converted at once, and which file must wait for which.
#include <cstddef>
#include <vector>

#include "cli/options.h"
#include "pipeline/naming.h"

namespace m8 {

// For each file, the earlier one that must end before it starts
// (OrderedWork::kNone when there is none): files that write one output, or
// one of which reads what another writes, go in list order, so that what a
// one-at-a-time run decides from the files before (an output another input
// of the run made, an input replaced by an earlier output) comes out the same.
std::vector<size_t> listOrderDependencies(const std::vector<OutputName>& names);

// For each listed file, the folder its outputs go into, as a number (one
// number a folder, its path's letter case ignored as the scheduler does).
std::vector<size_t> outputFolders(const std::vector<OutputName>& names);

// How many files are converted at once: -J, or one per processor (at most
// 64), never more than there are files; one for the screen preview.
int conversionsAtOnce(const OptionSet& options, size_t files);

}  // namespace m8
