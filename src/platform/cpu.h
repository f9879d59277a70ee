#pragma once
// How many processors this process may run on.

namespace m8 {

// The processors the program may be scheduled on (its affinity mask, which
// a container, taskset or a job object may narrow), at least 1.
int usableProcessorCount();

}  // namespace m8
