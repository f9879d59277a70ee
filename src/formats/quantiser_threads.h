#pragma once
// libimagequant spreads the quantising of one picture over every processor
// (OpenMP). A batch worker that quantises pictures of its own keeps it to
// its own thread, so that the workers do not compete for the processors.
namespace m8 {

// From now on pictures quantised on the calling thread use that thread
// alone. A setting: it loads nothing (the quantiser's library is loaded
// when a picture is first quantised).
void quantiseOnThisThreadOnly();

}  // namespace m8
