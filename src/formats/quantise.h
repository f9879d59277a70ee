#pragma once
// True-colour pictures made into 256 colours for M8 files: the colours of
// the whole picture are gathered in a first reading, a palette of at most
// 256 is chosen with libimagequant, and a second reading maps every pixel to
// it. Transparency is laid over black. Neither reading holds the picture:
// rows go to the quantiser a few megabytes at a time.
#include <functional>
#include <memory>

#include "formats/rgba.h"

namespace m8 {

// Whether this build has the quantiser.
bool CanQuantise();

// A reader for the M8 creation pipeline around RGBA readers that `make`
// starts afresh for each reading; nullptr without the quantiser.
std::unique_ptr<PictureReader> makeQuantisingReader(std::function<std::unique_ptr<RgbaReader>()> make,
                                                    std::string kind);

}  // namespace m8
