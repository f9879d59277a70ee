#pragma once
// The scheduling rules of a batch run on several workers: how many files
// are converted at once, and which file must wait for which.
#include <cstddef>
#include <string>
#include <vector>

#include "cli/enumeration.h"
#include "cli/options.h"

namespace m8 {

// The name every file a conversion of `entry` reads or writes comes down
// to: the input's bare name without its extension, in lower case.
std::string touchedName(const InputEntry& entry);

// For each file, the last earlier one that reads or writes a file of the
// same name (OrderedWork::kNone when there is none): it must end first.
std::vector<size_t> listOrderDependencies(const std::vector<InputEntry>& entries);

// How many files are converted at once: -J, or one per processor (at most
// 64), never more than there are files; one for the screen preview.
int conversionsAtOnce(const OptionSet& options, size_t files);

}  // namespace m8
