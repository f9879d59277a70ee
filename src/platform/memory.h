#pragma once

namespace m8 {

// Keeps the allocator from handing the per-file buffers back to the system
// after every file of a batch, only to ask for them again for the next.
void tuneMemory();

}  // namespace m8
