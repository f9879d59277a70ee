#pragma once
// True-colour pictures made into 256 colours for M8 files: the colours of
// the whole picture are gathered in a first reading, a palette of at most
// 256 is chosen with libimagequant, and a second reading maps every pixel to
// it. Transparency is laid over black. Neither reading holds the picture:
// rows go to the quantiser a few megabytes at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "formats/rgba.h"

namespace m8 {

// Whether this build has the quantiser.
bool CanQuantise();

// Rows of RGBA, 8 bits a channel, top row first, width pixels each, handed
// to the quantiser a few megabytes at a time. A row of another length fails
// the sink.
class QuantiserSink : public ByteSink {
 public:
  // Hands over the rows still held; false when the quantiser failed on any
  // of the rows written.
  virtual bool finish() = 0;
  // Rows written so far.
  virtual uint64_t rows() const = 0;
};

// One palette of at most 256 colours for one picture. Feed the picture's
// rows to gather(), choose the palette, then write rows (of this picture,
// or of any other that should share its colours) to remap(), which gives
// one index per pixel.
class Quantiser {
 public:
  Quantiser();
  ~Quantiser();
  Quantiser(const Quantiser&) = delete;
  Quantiser& operator=(const Quantiser&) = delete;

  // The first reading: every row of the picture, `width` pixels wide and
  // `height` rows high. Call finish() on it before choosePalette().
  std::unique_ptr<QuantiserSink> gather(uint32_t width, uint32_t height);
  // Chooses the palette from the rows gathered; entries past the colours
  // chosen are black. Empty result: success. Fails when gathering failed.
  ReadFailure choosePalette(Palette& palette);
  // The number of colours chosen.
  int colours() const;
  // After choosePalette(): rows of RGBA written to the sink come out in
  // `indices` as rows of width palette indices (nearest colour, no
  // dithering), a chunk at a time; finish() writes out the last of them.
  // With `colours`, each chunk's rows laid over black go there as well,
  // after their indices.
  std::unique_ptr<QuantiserSink> remap(uint32_t width, uint32_t height, ByteSink& indices,
                                       ByteSink* colours = nullptr);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// A reader for the M8 creation pipeline around RGBA readers that `make`
// starts afresh for each reading; nullptr without the quantiser.
std::unique_ptr<PictureReader> makeQuantisingReader(std::function<std::unique_ptr<RgbaReader>()> make,
                                                    std::string kind);

}  // namespace m8
