#pragma once
// The PictureWriter and PictureReader objects of the formats, around their
// Write and Read functions.
#include "formats/format.h"

namespace m8 {

// The writer object of a format: runs its Write function.
template <void (*Write)(WriteJob&)>
class WriterOf final : public PictureWriter {
 public:
  void write(WriteJob& job) const override { Write(job); }
};

template <void (*Write)(WriteJob&)>
const PictureWriter& writerOf() {
  static const WriterOf<Write> writer;
  return writer;
}

// The header and pixel steps of a reader whose format keeps its decoded
// header between the steps:
//   ReadFailure ReadHeader(ByteSource&, Header&, PictureSize&)
//   void ReadPixels(ByteSource&, const Header&, PictureSize, ByteSink&, Spinner&)
// The format adds its palette step and incompleteMessage().
template <class Header, auto ReadHeader, auto ReadPixels>
class HeaderReader : public PictureReader {
 public:
  ReadFailure readHeader(ByteSource& in, PictureSize& size) override {
    return ReadHeader(in, header_, size);
  }
  void readPixels(ByteSource& in, PictureSize size, ByteSink& out, Spinner& spinner) override {
    ReadPixels(in, header_, size, out, spinner);
  }

 protected:
  Header header_;
};

}  // namespace m8
