#include "formats/quantiser_threads.h"

#if M8TOOL_HAVE_OPENMP
#include <omp.h>
#endif

namespace m8 {

void quantiseOnThisThreadOnly() {
#if M8TOOL_HAVE_OPENMP
  omp_set_num_threads(1);  // the calling thread's own setting
#endif
}

}  // namespace m8
