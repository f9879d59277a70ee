#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstring>
#include <string>

#include "platform/terminal.h"
#include "platform/window.h"

namespace m8 {

struct PreviewWindow::Impl {
  SDL_Window* window = nullptr;
  SDL_Surface* picture = nullptr;  // already scaled to the window's size

  // SDL's video stays up for the next preview of the batch: shutting it
  // down unloads libraries that still hold memory of their own.
  ~Impl() {
    if (picture != nullptr) SDL_FreeSurface(picture);
    if (window != nullptr) {
      SDL_DestroyWindow(window);
      SDL_PumpEvents();  // the desktop hears of it now, not at the next preview
    }
  }

  void draw() {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    SDL_BlitSurface(picture, nullptr, surface, nullptr);
    SDL_UpdateWindowSurface(window);
  }
};

namespace {

bool isSet(const char* name) {
  const char* value = environment(name);
  return value != nullptr && *value != '\0';
}

// The video drivers for the desktops named in the environment, in SDL's
// order of preference; empty when there is none. Without this SDL would go
// on to try drivers that take over the whole console.
std::string desktopDrivers() {
  std::string drivers;
  if (isSet("DISPLAY")) drivers = "x11";
  if (isSet("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
  return drivers;
}

// A surface holding the picture as it is.
SDL_Surface* surfaceOf(const RgbPicture& picture) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, picture.width, picture.height, 24, SDL_PIXELFORMAT_RGB24);
  if (s == nullptr) return nullptr;
  auto* base = static_cast<uint8_t*>(s->pixels);
  const size_t row = static_cast<size_t>(picture.width) * 3;
  for (int y = 0; y < s->h; ++y) {
    std::memcpy(base + static_cast<size_t>(y) * s->pitch, picture.rgb.data() + static_cast<size_t>(y) * row, row);
  }
  return s;
}

}  // namespace

PreviewWindow::PreviewWindow() = default;
PreviewWindow::~PreviewWindow() = default;

bool PreviewWindow::open(const RgbPicture& picture, std::string_view title) {
  impl_.reset();
  const std::string drivers = desktopDrivers();
  if (drivers.empty()) return false;
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
    return false;
  }
  // The program's own handlers end it on Ctrl-C and give the terminal back.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());  // SDL_VIDEODRIVER, when set, still wins
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  auto impl = std::make_unique<Impl>();  // from here on, what is made is freed on every return
  // What came in before this window, such as the quit that closing the last
  // one brings, is not for it.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

  SDL_Rect area{0, 0, 640, 400};
  if (SDL_GetDisplayUsableBounds(0, &area) != 0) SDL_GetDisplayBounds(0, &area);
  const WindowSize size = FitWindow(area.w, area.h, picture.width, picture.height);

  impl->picture = surfaceOf(ResizedPicture(picture, size.width, size.height));
  if (impl->picture == nullptr) return false;
  const std::string name(title);
  impl->window = SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  size.width, size.height, SDL_WINDOW_SHOWN);
  if (impl->window == nullptr) return false;
  SDL_RaiseWindow(impl->window);
  impl->draw();
  impl_ = std::move(impl);
  return true;
}

void PreviewWindow::waitForKey() {
  if (!impl_) return;
  SDL_Event event;
  bool done = false;
  while (!done && SDL_WaitEvent(&event) == 1) {
    switch (event.type) {
      case SDL_KEYDOWN:
        // A key already held when the window came up repeats; it is not a new press.
        if (event.key.repeat == 0) done = true;
        break;
      case SDL_QUIT:
        done = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          done = true;
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SHOWN ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          impl_->draw();
        }
        break;
      default:
        break;
    }
  }
  impl_.reset();
}

}  // namespace m8
