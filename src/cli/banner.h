#pragma once
// The banner at the top of the screen and the usage screen.
#include "report/console.h"

namespace m8 {

// Clears the screen and draws rows 1 to 3 (title, notice, rule) and the
// empty row 4; the cursor ends at row 5, column 1, in colour 7.
void ShowBanner(Console& console);
// Writes the usage screen from the cursor on. The program ends after it.
void ShowUsage(Console& console);
// Writes, in the style of the usage screen, every option it does not name:
// the rest of the help (--help).
void ShowMoreOptions(Console& console);

}  // namespace m8
