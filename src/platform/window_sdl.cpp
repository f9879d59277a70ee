#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstring>
#include <string>

#include "platform/library.h"
#include "platform/terminal.h"
#include "platform/window.h"

namespace m8 {
namespace {

// SDL2 is loaded when a window is to be opened, not when the program
// starts: a run that opens none (nearly every run) does not load SDL's
// audio, X11 and Wayland libraries at all. The functions come from the
// library found at that point; without it (or with one that lacks any of
// them) there is no window, and the preview uses the terminal.
struct Sdl {
  bool loaded = false;
#define M8_SDL_FUNCTIONS(F)                                                          \
  F(SetHint) F(WasInit) F(InitSubSystem) F(PumpEvents) F(FlushEvents)               \
  F(GetDisplayUsableBounds) F(GetDisplayBounds) F(CreateRGBSurfaceWithFormat)       \
  F(FreeSurface) F(CreateWindow) F(DestroyWindow) F(RaiseWindow) F(GetWindowSurface) \
  F(UpperBlit) F(UpdateWindowSurface) F(WaitEvent)
#define M8_SDL_POINTER(name) decltype(&SDL_##name) name = nullptr;
  M8_SDL_FUNCTIONS(M8_SDL_POINTER)
#undef M8_SDL_POINTER
};

Sdl loadSdl() {
  Sdl sdl;
  // Kept for the rest of the run: SDL's video stays up between previews.
  void* library = openLibrary("libSDL2-2.0.so.0", nullptr);
  if (library == nullptr) return sdl;
  bool all = true;
#define M8_SDL_RESOLVE(name)                                                             \
  sdl.name = reinterpret_cast<decltype(sdl.name)>(librarySymbol(library, "SDL_" #name)); \
  all = all && sdl.name != nullptr;
  M8_SDL_FUNCTIONS(M8_SDL_RESOLVE)
#undef M8_SDL_RESOLVE
  sdl.loaded = all;
  return sdl;
}

// Loaded at the first window of the run, once (it is only read afterwards).
const Sdl& sdl() {
  static const Sdl loaded = loadSdl();
  return loaded;
}

}  // namespace

struct PreviewWindow::Impl {
  SDL_Window* window = nullptr;
  SDL_Surface* picture = nullptr;  // already scaled to the window's size

  // SDL's video stays up for the next preview of the batch: shutting it
  // down unloads libraries that still hold memory of their own.
  ~Impl() {
    if (picture != nullptr) sdl().FreeSurface(picture);
    if (window != nullptr) {
      sdl().DestroyWindow(window);
      sdl().PumpEvents();  // the desktop hears of it now, not at the next preview
    }
  }

  void draw() {
    SDL_Surface* surface = sdl().GetWindowSurface(window);
    if (surface == nullptr) return;
    sdl().UpperBlit(picture, nullptr, surface, nullptr);
    sdl().UpdateWindowSurface(window);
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
  SDL_Surface* s = sdl().CreateRGBSurfaceWithFormat(0, picture.width, picture.height, 24, SDL_PIXELFORMAT_RGB24);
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
  if (drivers.empty() || !sdl().loaded) return false;
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
    return false;
  }
  // The program's own handlers end it on Ctrl-C and give the terminal back.
  sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl().SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());  // SDL_VIDEODRIVER, when set, still wins
  if (sdl().WasInit(SDL_INIT_VIDEO) == 0 && sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  auto impl = std::make_unique<Impl>();  // from here on, what is made is freed on every return
  // What came in before this window, such as the quit that closing the last
  // one brings, is not for it.
  sdl().PumpEvents();
  sdl().FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

  SDL_Rect area{0, 0, 640, 400};
  if (sdl().GetDisplayUsableBounds(0, &area) != 0) sdl().GetDisplayBounds(0, &area);
  const WindowSize size = FitWindow(area.w, area.h, picture.width, picture.height);

  impl->picture = surfaceOf(ResizedPicture(picture, size.width, size.height));
  if (impl->picture == nullptr) return false;
  const std::string name(title);
  impl->window = sdl().CreateWindow(name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  size.width, size.height, SDL_WINDOW_SHOWN);
  if (impl->window == nullptr) return false;
  sdl().RaiseWindow(impl->window);
  impl->draw();
  impl_ = std::move(impl);
  return true;
}

void PreviewWindow::waitForKey() {
  if (!impl_) return;
  SDL_Event event;
  bool done = false;
  while (!done && sdl().WaitEvent(&event) == 1) {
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
