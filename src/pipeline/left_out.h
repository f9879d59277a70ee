#pragma once
// Pictures that write nothing because they are their originals unedited
// (-C, and the replacement pictures of -D1/-D2): so that a folder or an
// archive holds only what the modder changed, and the game reads every
// other texture from its own files.
#include <string>

#include "files/originals.h"
#include "pipeline/pipeline.h"

namespace m8 {

// Whether the run leaves a picture that is its original unedited out.
bool leavesUneditedOut(const OptionSet& options);

// What stands at `outPath` (the output the picture would have made) once
// it is left out: in the run's archive, an older archive's entry of that
// name is dropped; in a folder, an older file there stays, and a notice
// names it, since the game reads it in place of the original. Neither is
// done when what stands there is the original itself (`original`).
void leaveOutputOut(RunContext& run, const std::string& outPath, const OriginalPlace& original);

}  // namespace m8
