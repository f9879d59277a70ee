#include "texture/chain.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace m8 {

int32_t halveSize(int32_t size) {
  const int32_t half = size / 2;
  if (size % 2 == 0) return half;
  return (half % 2 == 0) ? half : half + 1;  // x.5 goes to the even neighbour
}

void halveRow(std::span<const uint8_t> row, std::vector<uint8_t>& halved) {
  halved.resize((row.size() + 1) / 2);
  const uint8_t* in = row.data();
  uint8_t* out = halved.data();
  const size_t n = halved.size();
  size_t i = 0;
#if defined(__SSE2__)
  // 32 bytes in, 16 out: keep the low byte of every 16-bit lane and pack.
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (; 2 * i + 32 <= row.size(); i += 16) {
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i)), low);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16)), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < n; ++i) out[i] = in[2 * i];
}

int computeLevelChain(M8Header& h, int32_t width, int32_t height) {
  h.width[0] = width;
  h.height[0] = height;
  h.offset[0] = M8_HEADER_SIZE;
  int q = 1;
  for (; q < M8_MAX_RATIOS; ++q) {
    h.width[q] = halveSize(h.width[q - 1]);
    h.height[q] = halveSize(h.height[q - 1]);
    h.offset[q] = h.offset[q - 1] + h.width[q - 1] * h.height[q - 1];
    if (h.width[q] == 1 || h.height[q] == 1) break;
  }
  return std::min(q, M8_MAX_RATIOS - 1);
}

}  // namespace m8
