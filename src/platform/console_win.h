#pragma once
// The console behind standard output: set up once for escape sequences and
// UTF-8, and given back as it was when the program ends.

namespace m8 {

// Puts the console's output mode and code page back as they were before
// the program changed them; nothing when they were not changed. Safe to
// call from the console control handler's thread.
void restoreConsoleModes();

}  // namespace m8
