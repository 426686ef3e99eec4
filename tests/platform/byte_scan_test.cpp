// The vector byte scans against a byte-by-byte reading of the same texts:
// every length up to a few vector rounds, every alignment of the output, a
// marker at every place, and bytes from 0x80 that share a marker's low bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_scan.h"

namespace {

// "ab" then 0xFB (the low bits of "{") or 0xDE (those of "^"), repeated.
std::string sample(size_t n) {
  const char* const pieces[] = {"ab\xFB", "ab\xDE"};
  std::string text;
  while (text.size() < n) text += pieces[(text.size() / 3) % 2];
  text.resize(n);
  return text;
}

TEST(ByteScan, CopyUnlessEitherAtEveryLengthPlaceAndAlignment) {
  std::vector<char> out(400 + 64);
  for (size_t n = 0; n <= 300; n += (n < 70 ? 1 : 7)) {
    const std::string plain = sample(n);
    for (size_t shift = 0; shift < 32; shift += (n < 70 ? 1 : 5)) {
      char* dst = out.data() + shift;
      // None: the whole text is copied and answered clean; the bytes
      // around it are not touched.
      std::fill(out.begin(), out.end(), '#');
      ASSERT_TRUE(platform::copyUnlessEither(dst, plain.data(), n, '{', '^')) << n << " " << shift;
      ASSERT_EQ(std::string(dst, n), plain);
      ASSERT_EQ(out[shift + n], '#');
      if (shift > 0) {
        ASSERT_EQ(out[shift - 1], '#');
      }
      for (size_t at = 0; at < n; at += (n < 70 ? 1 : 3)) {
        for (const char marker : {'{', '^'}) {
          std::string text = plain;
          text[at] = marker;
          EXPECT_FALSE(platform::copyUnlessEither(dst, text.data(), n, '{', '^'))
              << n << " " << shift << " " << at;
          EXPECT_EQ(platform::findEither(text.data(), n, '{', '^'), at) << n << " " << at;
        }
      }
    }
    EXPECT_EQ(platform::findEither(plain.data(), n, '{', '^'), n);
  }
}

TEST(ByteScan, MarkersFromTheHighHalfAndWithTheSameLowBits) {
  // 0xFB has '{''s low bits, 0xDE has '^''s; as markers themselves they are
  // found too, as are two markers sharing their low bits.
  const std::string text = sample(200) + "\xFB";
  std::vector<char> out(text.size());
  EXPECT_TRUE(platform::copyUnlessEither(out.data(), text.data(), 200, '{', '^'));
  EXPECT_FALSE(platform::copyUnlessEither(out.data(), text.data(), 200, '\xFB', '^'));
  EXPECT_FALSE(platform::copyUnlessEither(out.data(), text.data(), 200, 'q', '\xDE'));
  EXPECT_FALSE(platform::copyUnlessEither(out.data(), text.data(), 200, 'Q', 'a'));
  EXPECT_TRUE(platform::copyUnlessEither(out.data(), text.data(), 200, 'Q', 'A'));
  EXPECT_EQ(platform::findEither(text.data(), text.size(), '\xFB', 'x'), 2u);
}

}  // namespace
