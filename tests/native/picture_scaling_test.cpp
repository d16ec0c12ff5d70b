#include <gtest/gtest.h>

#include <algorithm>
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

// Made band by band, each band reading only the source rows SourceRowsOf
// names (held between rows of another colour, which would show if any more
// were read), the picture is the same as made whole.
TEST(PictureScaling, BandsReadOnlyTheirSourceRowsAndMakeTheWholePicture) {
  struct Case {
    int sw, sh, tw, th, bandRows;
  };
  const Case cases[] = {
      {40, 30, 20, 15, 4},   // reduced
      {40, 30, 20, 15, 1},   // a row at a time
      {7, 5, 20, 16, 3},     // enlarged, the last band short
      {12, 9, 12, 9, 32},    // same size, one band for everything
      {1200, 600, 300, 150, 32},
      {30, 1, 10, 4, 2},     // a single source row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " to " << c.tw << "x" << c.th << " by " << c.bandRows);
    Pixels source(static_cast<size_t>(c.sw * c.sh));
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint32_t>(i * 2654435761u);
    const Pixels whole = Scale(source, c.sw, c.sh, c.tw, c.th);
    Pixels banded(static_cast<size_t>(c.tw * c.th), 0xDEADBEEF);
    for (int top = 0; top < c.th; top += c.bandRows) {
      int first = -1, end = -1;
      SourceRowsOf(c.sh, c.th, top, c.bandRows, &first, &end);
      ASSERT_LE(0, first);
      ASSERT_LT(first, end);
      ASSERT_LE(end, c.sh);
      Pixels band(static_cast<size_t>(c.sw * (end - first + 2)), 0x5A5A5A5A);
      std::copy(source.begin() + first * c.sw, source.begin() + end * c.sw, band.begin() + c.sw);
      ScalePixelRows(band.data() + c.sw, first, c.sw, c.sh, c.sw, banded.data(), c.tw, c.th, c.tw, top, c.bandRows);
    }
    EXPECT_EQ(banded, whole);
  }
  int first = -1, end = -1;
  SourceRowsOf(30, 15, 15, 4, &first, &end);
  EXPECT_EQ(first, end) << "rows past the target read nothing";
  SourceRowsOf(0, 15, 0, 4, &first, &end);
  EXPECT_EQ(first, end) << "an empty source reads nothing";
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
