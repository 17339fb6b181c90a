// Fonts and text on Pango: cell geometry with and without escapement, opaque cells, measuring
// and tolerance of text that is not UTF-8.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/Text.h"

namespace platformtest {
namespace {

using namespace platform;

constexpr Color kWhite = 0xFFFFFF;
constexpr Color kGrey = 0x808080;

std::unique_ptr<Font> MakeFont(int height, int escapement = 0) {
  FontDesc desc;
  desc.height = height;
  desc.escapement = escapement;
  return Font::Create(desc);
}

// Bounding box of every pixel that is not black.
Rect Inked(const Image& image) {
  Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  bool any = false;
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x)
      if (image.PixelColor(x, y) != 0) {
        any = true;
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
               std::max(box.bottom, y + 1)};
      }
  return any ? box : Rect{};
}

bool SamePixels(const Image& a, const Image& b) {
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.PixelColor(x, y) != b.PixelColor(x, y)) return false;
  return true;
}

TEST(TextTest, PositiveHeightIsTheCellAndNegativeTheCharacters) {
  for (int height : {12, 20, 47}) {
    SCOPED_TRACE(height);
    auto cell = MakeFont(height);
    ASSERT_TRUE(cell);
    EXPECT_NEAR(MeasureText(*cell, "Hg").cy, height, 1);
    // A character height leaves room for the internal leading, so its cell is taller.
    auto chars = MakeFont(-height);
    EXPECT_GT(MeasureText(*chars, "Hg").cy, height);
  }
}

TEST(TextTest, PointFontOf35PointsHasCharactersAbout47PixelsHigh) {
  auto font = Font::CreatePoint(350, "Tahoma");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->Desc().height, -46);
  EXPECT_GT(MeasureText(*font, "Noxel").cy, 47);
  EXPECT_LT(MeasureText(*font, "Noxel").cy, 70);
}

TEST(TextTest, MeasuredWidthGrowsWithTheText) {
  auto font = MakeFont(20);
  Size empty = MeasureText(*font, "");
  Size one = MeasureText(*font, "Powered");
  Size two = MeasureText(*font, "Powered by Noxel");
  EXPECT_EQ(empty.cx, 0);
  EXPECT_GT(one.cx, 0);
  EXPECT_GT(two.cx, one.cx);
  EXPECT_EQ(one.cy, two.cy);
}

TEST(TextTest, HorizontalTextLiesInItsCell) {
  auto font = MakeFont(20);
  auto image = Image::Create(200, 60);
  const char* text = "Hello, world";
  Size cell = MeasureText(*font, text);
  DrawText(*image, Region(image->Bounds()), *font, 30, 15, text, kWhite, false, 0);
  Rect ink = Inked(*image);
  ASSERT_FALSE(ink.IsEmpty()) << "no text was drawn";
  Rect expected = Rect::FromXYWH(30, 15, cell.cx, cell.cy);
  EXPECT_EQ(ink.Intersected(expected), ink) << "ink outside the cell";
  // The glyphs fill most of the cell's width.
  EXPECT_GT(ink.Width(), cell.cx * 3 / 4);
}

TEST(TextTest, EscapementOf900RunsUpwardsFromTheReferencePoint) {
  auto font = MakeFont(12, 900);
  auto image = Image::Create(60, 300);
  const char* text = "Powered by Noxel, www.noxel.example";
  Size cell = MeasureText(*font, text);
  ASSERT_GT(cell.cx, 100);
  const int x = 5, y = 280;
  DrawText(*image, Region(image->Bounds()), *font, x, y, text, kWhite, false, 0);
  Rect ink = Inked(*image);
  ASSERT_FALSE(ink.IsEmpty()) << "no text was drawn";
  EXPECT_GE(ink.left, x);
  EXPECT_LE(ink.right, x + cell.cy);
  EXPECT_LE(ink.bottom, y + 1);
  EXPECT_GE(ink.top, y - cell.cx - 1);
  EXPECT_GT(ink.Height(), cell.cx * 3 / 4) << "the text should run along y";
  EXPECT_LT(ink.Width(), 14);
}

TEST(TextTest, OpaqueModeFillsTheWholeCellFirst) {
  auto font = MakeFont(20);
  auto image = Image::Create(200, 60);
  Size cell = MeasureText(*font, "Banner");
  DrawText(*image, Region(image->Bounds()), *font, 10, 10, "Banner", kWhite, true, kGrey);
  Rect r = Rect::FromXYWH(10, 10, cell.cx, cell.cy);
  // Only a glyph's overhang may leave the cell, by a pixel or two.
  Rect ink = Inked(*image);
  EXPECT_EQ(ink.Intersected(r), r);
  EXPECT_LE(ink.right, r.right + 2);
  EXPECT_EQ(ink.bottom, r.bottom);
  for (Point p : {Point{r.left, r.top}, Point{r.left, r.bottom - 1}, Point{r.right - 1, r.top},
                  Point{r.right - 1, r.bottom - 1}})
    EXPECT_EQ(image->PixelColor(p.x, p.y), kGrey) << p.x << "," << p.y;
}

TEST(TextTest, DrawingStaysInsideTheClip) {
  auto font = MakeFont(30);
  auto image = Image::Create(200, 60);
  Rect clip{0, 0, 40, 60};
  DrawText(*image, Region(clip), *font, 10, 10, "Clipped text", kWhite, true, kGrey);
  Rect ink = Inked(*image);
  ASSERT_FALSE(ink.IsEmpty());
  EXPECT_LE(ink.right, 40);
}

TEST(TextTest, BytesThatAreNotUtf8ReadAsLatin1) {
  auto font = MakeFont(20);
  auto latin1 = Image::Create(120, 40);
  auto utf8 = Image::Create(120, 40);
  DrawText(*latin1, Region(latin1->Bounds()), *font, 0, 0, "caf\xE9", kWhite, false, 0);
  DrawText(*utf8, Region(utf8->Bounds()), *font, 0, 0, "caf\xC3\xA9", kWhite, false, 0);
  EXPECT_FALSE(Inked(*latin1).IsEmpty());
  EXPECT_TRUE(SamePixels(*latin1, *utf8));
  EXPECT_EQ(MeasureText(*font, "caf\xE9").cx, MeasureText(*font, "caf\xC3\xA9").cx);
  // Truncated sequences, stray continuation bytes and NULs are drawn or dropped, never fatal.
  const std::string nasty("\xC3\x80\xBF\xF0\x9F\x92\0x\xE2\x82", 10);
  DrawText(*latin1, Region(latin1->Bounds()), *font, 0, 0, nasty, kWhite, true, 0);
  EXPECT_GT(MeasureText(*font, nasty).cx, 0);
}

TEST(TextTest, TwoThreadsDrawingAtOnceGetTheSameResultAsOne) {
  auto font = MakeFont(16);
  auto reference = Image::Create(150, 30);
  DrawText(*reference, Region(reference->Bounds()), *font, 2, 2, "Threads", kWhite, true, 0);
  auto work = [&](Image& image, bool& same) {
    same = true;
    for (int i = 0; i < 40; ++i) {
      std::memset(image.Bits(), 0, image.ByteSize());
      DrawText(image, Region(image.Bounds()), *font, 2, 2, "Threads", kWhite, true, 0);
      same = same && SamePixels(image, *reference) && MeasureText(*font, "Threads").cx > 0;
    }
  };
  auto a = Image::Create(150, 30), b = Image::Create(150, 30);
  bool sameA = false, sameB = false;
  std::thread ta(work, std::ref(*a), std::ref(sameA));
  std::thread tb(work, std::ref(*b), std::ref(sameB));
  ta.join();
  tb.join();
  EXPECT_TRUE(sameA);
  EXPECT_TRUE(sameB);
}

}  // namespace
}  // namespace platformtest
