/*
 * Decodes the built-in palette from its text and maps pixels from one palette to another.
 * BuildRemapTable compares each source colour with the target colours and stores an index per
 * source entry; RemapPixels then replaces every pixel byte through that table, so the table has to
 * be built first.
 */
#include "palette/palette.h"

#include <cstdlib>

#include "report/console.h"

namespace m8 {

namespace {

// The standard Quake 2 palette, 32 bytes a piece.
constexpr std::string_view kQuake2Text =
    "0000000f0f0f1f1f1f2f2f2f3f3f3f4b4b4b5b5b5b6b6b6b7b7b7b8b8b8b9b9b"
    "9babababbbbbbbcbcbcbdbdbdbebebeb634b235b431f533f1f4f3b1b47371b3f"
    "2f173b2b173327132f23132b1f13271b0f23170f1b130b170f0b130f070f0b07"
    "5f5f6f5b5b675b535f574f5b534b534f474b473f433f3b3b3b3737332f2f2f2b"
    "2b2727272323231b1b1b1717171313138f77537b6343735b3b674f2fcf974ba7"
    "7b3b8b672f6f5327eb9f27cb8b23af771f93631b774f175b3b0f3f270b231707"
    "a73b2b9f2f23972b1b8b27137f1f0f73170b6717075713004b0f00430f003b0f"
    "00330b002b0b00230b001b07001307007b5f4b7357436b533f674f3b5f473757"
    "4333533f2f4b372b4333273f2f2337271b2f2317271b131f170f170f0b0f0b07"
    "6f3b175f3717532f17432b17372313271b0f1b130b0f0b07b35b4fbf7b6fcb9b"
    "93d7bbb7cbd7dfb3c7d39fb7c387a7b77397a75b879b47778b2f677f17536f13"
    "4b670f435b0b3f5307374b072f3f072733001f2b00171f000f1300070b000000"
    "8b5757834f4f7b47477343436b3b3b6333335b2f2f572b2b4b23233f1f1f331b"
    "1b2b13131f0f0f130b0b0b0707000000979f7b8f9773878b6b7f8363777b5f73"
    "73576b6b4f6363475b5b434f4f3b43433337372b2f2f2323231b1717130f0f0b"
    "9f4b3f9343378b3b2f7f3727772f236b2b1b632317571f134f1b0f43170b3713"
    "0b2b0f071f0b071707000b0000000000777bcf6f73c3676bb76363a75b5b9b53"
    "578f4b4f7f4747733f3f673737572f2f4b27273f231f2f1b1723130f170b0707"
    "9bab7b8f9f6f8797637b8b5773834b6777435f6f3b5767334b5b273f4f1b3743"
    "132f3b0b232f071b23001317000b0f0000ff0023e70f3fd31b53bb275fa72f5f"
    "8f335f7b33ffffffffffd3ffffa7ffff7fffff53ffff27ffeb1fffd717ffbf0f"
    "ffab07ff9300ef7f00e36b00d35700c74700b73b00ab2b009b1f008f17007f0f"
    "007307005f00004700002f00001b0000ef00003737ffff00000000ff2b2b231b"
    "1b1713130feb977fc373539f57337b3f1bebd3c7c7ab9ba78b77876b579f5b53";

// 256 entries of 3 channels with 2 digits each. The decoding loop takes two digits per palette
// byte without checking the length of the text.
static_assert(kQuake2Text.size() == 1536);

// Takes digits of either case; any other character counts as 0 and raises no error.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

std::string_view PaletteText() { return kQuake2Text; }

Palette BuiltinPalette(std::string_view name) {
  Palette palette{};
  // The comparison is exact, so "q2" gets the black palette too.
  if (name != "Q2") return palette;
  const std::string_view text = PaletteText();
  for (size_t i = 0; i < palette.size(); ++i) {
    // The high digit comes first: "4b" gives 4 * 16 + 11 = 75.
    palette[i] = static_cast<uint8_t>(hexDigit(text[2 * i]) * 16 + hexDigit(text[2 * i + 1]));
  }
  return palette;
}

void BuildRemapTable(const Palette& source, const Palette& target, RemapTable& table,
                     Spinner* spinner) {
  for (int s = 0; s < 256; ++s) {
    const int r1 = source[3 * s], g1 = source[3 * s + 1], b1 = source[3 * s + 2];
    // Because the first target is always below this, every table entry is written, and nothing of
    // the table's earlier content survives.
    int best = 1000;  // above any distance (at most 3 x 255)
    for (int t = 0; t < 256; ++t) {
      const int r2 = target[3 * t], g2 = target[3 * t + 1], b2 = target[3 * t + 2];
      // An identical colour ends the scan, so of several equal target colours the lowest index is
      // taken.
      if (r1 == r2 && g1 == g2 && b1 == b2) {
        table[s] = static_cast<int16_t>(t);
        break;
      }
      const int d = std::abs(r1 - r2) + std::abs(g1 - g2) + std::abs(b1 - b2);
      // The strict comparison keeps the earlier entry on a tie: with distances 7, 5, 5 the second
      // entry stays.
      if (d < best) {
        best = d;
        table[s] = static_cast<int16_t>(t);
      }
    }
    if (spinner) spinner->turn();
  }
}

void RemapPixels(const RemapTable& table, std::span<uint8_t> pixels) {
  // The table holds 16-bit values and the cast keeps the low byte. Indices from BuildRemapTable
  // are 0 to 255 and pass unchanged, but a marker such as -1 would turn into 255.
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(table[p]);
}

}  // namespace m8
