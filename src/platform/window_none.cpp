// Built without SDL2: there is no window to open, and the screen preview
// falls back to the terminal.
#ifndef M8TOOL_HAVE_SDL

#include "platform/window.h"

namespace m8 {

struct PreviewWindow::Impl {};

PreviewWindow::PreviewWindow() = default;
PreviewWindow::~PreviewWindow() = default;

bool PreviewWindow::open(const RgbPicture&, std::string_view) { return false; }

void PreviewWindow::waitForKey() {}

}  // namespace m8

#endif  // M8TOOL_HAVE_SDL
