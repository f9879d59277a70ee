#include <windows.h>

#include <string>
#include <vector>

#include "platform/utf16_win.h"
#include "platform/window.h"

namespace m8 {

struct PreviewWindow::Impl {
  HWND window = nullptr;
  BITMAPINFO info{};  // of the picture at the window's size
  std::vector<uint8_t> pixels;  // the picture as a top-down DIB: blue, green, red, rows of 4n bytes
  bool done = false;

  ~Impl() {
    if (window != nullptr) DestroyWindow(window);
  }

  void paint(HDC dc) const {
    SetStretchBltMode(dc, COLORONCOLOR);
    const int width = info.bmiHeader.biWidth;
    const int height = -info.bmiHeader.biHeight;
    StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  }
};

namespace {

constexpr wchar_t kClassName[] = L"m8tool.PreviewWindow";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

PreviewWindow::Impl* implOf(HWND window) {
  return reinterpret_cast<PreviewWindow::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  PreviewWindow::Impl* impl = implOf(window);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (impl != nullptr) impl->paint(dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the picture covers the whole client area
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // A key already held when the window came up repeats; it is not a new press.
      if ((lparam & (1 << 30)) == 0 && impl != nullptr) impl->done = true;
      return 0;
    case WM_CLOSE:
      if (impl != nullptr) impl->done = true;
      return 0;  // the window goes when waitForKey is over
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool registerClass(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, kClassName, &existing)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kClassName;
  return RegisterClassExW(&wc) != 0;
}

// Whether windows opened here can be seen: not in a service or a remote
// shell's hidden window station, and under Wine only with a display to
// draw on.
bool desktopAvailable() {
  USEROBJECTFLAGS flags{};
  if (GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, nullptr) &&
      (flags.dwFlags & WSF_VISIBLE) == 0) {
    return false;
  }
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) {
    const wchar_t* names[] = {L"DISPLAY", L"WAYLAND_DISPLAY"};
    for (const wchar_t* name : names) {
      wchar_t value[4];
      if (GetEnvironmentVariableW(name, value, 4) > 0) return true;
    }
    return false;
  }
  return true;
}

// The DIB of the picture: rows top-down, blue-green-red, each padded to 4 bytes.
std::vector<uint8_t> dibOf(const RgbPicture& picture) {
  const size_t stride = (static_cast<size_t>(picture.width) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> out(stride * static_cast<size_t>(picture.height), 0);
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* src = picture.rgb.data() + static_cast<size_t>(y) * picture.width * 3;
    uint8_t* dst = out.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < picture.width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return out;
}

}  // namespace

PreviewWindow::PreviewWindow() = default;
PreviewWindow::~PreviewWindow() = default;

bool PreviewWindow::open(const RgbPicture& picture, std::string_view title) {
  impl_.reset();
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
    return false;
  }
  if (!desktopAvailable()) return false;
  // The scale is counted in the screen's own pixels, so that the blocks stay sharp.
  SetProcessDPIAware();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!registerClass(instance)) return false;

  auto impl = std::make_unique<Impl>();
  RECT area{0, 0, 640, 400};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
    area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  // The whole window, frame and title bar included, fits the work area.
  RECT frameOnly{0, 0, 0, 0};
  AdjustWindowRectEx(&frameOnly, kStyle, FALSE, 0);
  const WindowSize size = FitWindow((area.right - area.left) - (frameOnly.right - frameOnly.left),
                                    (area.bottom - area.top) - (frameOnly.bottom - frameOnly.top),
                                    picture.width, picture.height);
  impl->pixels = dibOf(ResizedPicture(picture, size.width, size.height));
  BITMAPINFOHEADER& h = impl->info.bmiHeader;
  h.biSize = sizeof h;
  h.biWidth = size.width;
  h.biHeight = -size.height;  // top-down
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;

  RECT frame{0, 0, size.width, size.height};
  AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = area.left + ((area.right - area.left) - width) / 2;
  const int y = area.top + ((area.bottom - area.top) - height) / 2;
  const std::wstring name = toUtf16(title);
  impl->window = CreateWindowExW(0, kClassName, name.c_str(), kStyle, x > area.left ? x : area.left,
                                 y > area.top ? y : area.top, width, height, nullptr, nullptr,
                                 instance, impl.get());
  if (impl->window == nullptr) return false;
  ShowWindow(impl->window, SW_SHOWNORMAL);
  SetForegroundWindow(impl->window);
  UpdateWindow(impl->window);
  impl_ = std::move(impl);
  return true;
}

void PreviewWindow::waitForKey() {
  if (!impl_) return;
  MSG message;
  while (!impl_->done && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  impl_.reset();
}

}  // namespace m8
