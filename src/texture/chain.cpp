/*
 * Works out the sizes and file offsets of a picture's halved levels, and thins a row to every
 * other byte.
 */
#include "texture/chain.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace m8 {

int32_t halfSide(int32_t side) { return std::max<int32_t>(1, side / 2); }

void halveRow(std::span<const uint8_t> row, size_t width, std::vector<uint8_t>& halved) {
  // Keeps 2 * i inside the row: 5 bytes allow 3 results, 4 allow 2, an empty row none.
  const size_t n = std::min(width, (row.size() + 1) / 2);
  halved.resize(n);
  const uint8_t* in = row.data();
  uint8_t* out = halved.data();
  size_t i = 0;
#if defined(__SSE2__)
  // 32 bytes in, 16 out: keep the low byte of every 16-bit lane and pack.
  const __m128i low = _mm_set1_epi16(0x00FF);
  // Runs only while a full 32-byte read fits; the plain loop below does the rest.
  for (; i + 16 <= n && 2 * i + 32 <= row.size(); i += 16) {
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i)), low);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16)), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < n; ++i) out[i] = in[2 * i];
}

int computeLevelChain(M8Header& h, int32_t width, int32_t height) {
  h.width.fill(0);
  h.height.fill(0);
  h.offset.fill(0);
  h.width[0] = width;
  h.height[0] = height;
  h.offset[0] = M8_HEADER_SIZE;
  int q = 0;
  // A side at 1 stays there while the other goes on: 4 x 1, 2 x 1, 1 x 1.
  while (q + 1 < M8_MAX_RATIOS && (h.width[q] > 1 || h.height[q] > 1)) {
    ++q;
    h.width[q] = halfSide(h.width[q - 1]);
    h.height[q] = halfSide(h.height[q - 1]);
    // One byte per pixel: 64 x 64 at 1040 puts the next level at 5136.
    h.offset[q] = h.offset[q - 1] + h.width[q - 1] * h.height[q - 1];
  }
  return q;
}

}  // namespace m8
