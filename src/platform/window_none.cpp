// Built without SDL2 on a system with no window of its own (Windows has
// window_win.cpp): there is no window to open, and the screen preview falls
// back to the terminal.
#if !defined(M8TOOL_HAVE_SDL) && !defined(_WIN32)

#include "platform/window.h"

namespace m8 {

struct PreviewWindow::Impl {};

PreviewWindow::PreviewWindow() = default;
PreviewWindow::~PreviewWindow() = default;

bool PreviewWindow::open(const RgbPicture&, std::string_view) { return false; }

void PreviewWindow::waitForKey() {}

}  // namespace m8

#endif
