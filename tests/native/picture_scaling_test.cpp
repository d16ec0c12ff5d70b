#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ui/core/picture_scaling.h"

namespace ferncrest {
namespace {

using Pixels = std::vector<uint32_t>;

Pixels Scale(const Pixels& source, int sw, int sh, int tw, int th) {
  Pixels target(static_cast<size_t>(tw * th), 0xDEADBEEF);
  ScalePixels(source.data(), sw, sh, sw, target.data(), tw, th, tw);
  return target;
}

TEST(PictureScaling, ResamplesBilinearlyAtPixelCentres) {
  struct Case {
    const char* what;
    Pixels source;
    int sw, sh, tw, th;
    Pixels expected;
  };
  const uint32_t a = 0xFF00FF00, b = 0x00FF00FF;
  const Case cases[] = {
      {"same size copies", {a, b, b, a}, 2, 2, 2, 2, {a, b, b, a}},
      // Halving: each target pixel is the mean of its 2 x 2 block, channel by channel, rounded.
      {"halving averages blocks", {a, b, 0x10203040, 0x10203040, b, a, 0x30405060, 0x30405060}, 4, 2, 2, 1,
       {0x80808080, 0x20304050}},
      {"one pixel fills any size", {0x12345678}, 1, 1, 3, 2, Pixels(6, 0x12345678)},
      // Doubling: the outer samples fall beyond the edge centres and repeat them.
      {"edges repeat", {0x00000000, 0x000000FF}, 2, 1, 4, 1, {0x00000000, 0x00000040, 0x000000BF, 0x000000FF}},
      {"channels stay apart", {0xFF000000, 0x00FF0000}, 2, 1, 1, 1, {0x80800000}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scale(c.source, c.sw, c.sh, c.tw, c.th), c.expected) << c.what;
}

TEST(PictureScaling, KeepsToTheStridesAndIgnoresEmptySizes) {
  // Rows of 2 pixels in rows of 3: the third is padding and never read or written.
  const Pixels source = {1, 2, 0xFFFFFFFF, 3, 4, 0xFFFFFFFF};
  Pixels target(6, 7);
  ScalePixels(source.data(), 2, 2, 3, target.data(), 2, 2, 3);
  EXPECT_EQ(target, (Pixels{1, 2, 7, 3, 4, 7}));

  Pixels untouched(4, 9);
  ScalePixels(source.data(), 0, 2, 3, untouched.data(), 2, 2, 2);
  ScalePixels(source.data(), 2, 2, 3, untouched.data(), 2, -1, 2);
  ScalePixels(nullptr, 2, 2, 3, untouched.data(), 2, 2, 2);
  EXPECT_EQ(untouched, Pixels(4, 9));
}

}  // namespace
}  // namespace ferncrest
