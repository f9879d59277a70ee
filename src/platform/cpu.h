#pragma once
// How many processors this process may run on, and the names of its threads.

namespace m8 {

// The processors the program may be scheduled on (its affinity mask, which
// a container, taskset or a job object may narrow), at least 1.
int usableProcessorCount();

// Gives the calling thread a name that the system's tools show (at most 15
// characters kept); nothing where the system has no such names.
void nameThisThread(const char* name);

}  // namespace m8
