/*
 * Passes the one-thread request to libimagequant where built in, otherwise does nothing.
 */
#include "formats/quantiser_threads.h"

#include "formats/imagequant.h"

namespace m8 {

void quantiseOnThisThreadOnly() {
#if M8TOOL_HAVE_IMAGEQUANT
  iq::useThisThreadOnly();
#endif
}

}  // namespace m8
