#pragma once
// A window of its own on the desktop that shows one picture until a key is
// pressed. Without SDL2, or without a display, it cannot be opened.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace m8 {

// A picture of 8-bit red, green, blue triples, row by row from the top.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes
};

// The largest whole factor by which a picture fits an area, and never below 2
// (a picture of 320 x 200 pixels is too small to look at unscaled).
constexpr int WindowScale(int areaWidth, int areaHeight, int width, int height) {
  if (width <= 0 || height <= 0) return 2;
  const int byWidth = areaWidth / width;
  const int byHeight = areaHeight / height;
  const int fit = byWidth < byHeight ? byWidth : byHeight;
  return fit > 2 ? fit : 2;
}

// The size of a window showing a picture on a desktop area: the picture
// enlarged by WindowScale's whole factor. A picture larger than 320 x 200
// gets the largest whole factor that fits, at least 1; one larger than the
// area even so is reduced to fit it, keeping its proportions.
struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};
WindowSize FitWindow(int areaWidth, int areaHeight, int width, int height);

// The picture at another size: each output pixel the mean of the input
// pixels it covers (a whole enlargement repeats each pixel as a block).
RgbPicture ResizedPicture(const RgbPicture& picture, int width, int height);

class PreviewWindow {
 public:
  PreviewWindow();
  ~PreviewWindow();
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  // Opens a window titled `title` showing `picture` at the size FitWindow
  // gives for the display (ResizedPicture). Returns false when there is no
  // display to open it on (nothing is left open then).
  bool open(const RgbPicture& picture, std::string_view title);
  // Waits until a key is pressed in the window or the window is closed; the
  // key is taken. Then closes the window.
  void waitForKey();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace m8
