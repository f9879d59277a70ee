// Runs the reading of a MipMap header text on arbitrary bytes, both as a
// PNG whose text chunk it looks for and as the text itself. Whatever the
// bytes, it must not crash, leak or read out of bounds; and a text that
// reads whole gives the same fields again once written and read back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "files/io.h"
#include "formats/png_text.h"
#include "texture/header_text.h"

namespace {

void checkRoundTrip(std::string_view text) {
  m8::HeaderText first;
  if (!m8::decodeHeaderText(text, &first).empty()) return;
  const std::string again = first.version == m8::M8_VERSION_8BIT ? m8::encodeHeaderText(first.m8)
                                                                  : m8::encodeHeaderText(first.m32);
  m8::HeaderText second;
  if (!m8::decodeHeaderText(again, &second).empty()) std::abort();
  if (second.version != first.version) std::abort();
  if (first.version == m8::M8_VERSION_8BIT) {
    const m8::M8Header &a = first.m8, &b = second.m8;
    if (a.name != b.name || a.animName != b.animName || a.flags != b.flags || a.contents != b.contents ||
        a.value != b.value) {
      std::abort();
    }
  } else if (m8::writeM32Header(first.m32) != m8::writeM32Header(second.m32)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkRoundTrip(std::string_view(reinterpret_cast<const char*>(data), size));
  m8::MemorySource in(std::vector<uint8_t>(data, data + size));
  const m8::PictureText found = m8::ReadPngHeaderText(in);
  if (found.found && !found.error.empty()) std::abort();
  if (found.found) checkRoundTrip(found.text);
  return 0;
}
