// The date a photo was taken, from the EXIF data of each format that carries it.

#include <gtest/gtest.h>

#include <string>

#include "imaging/ExifData.h"
#include "tests/imaging/Fixtures.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int64_t kDay = 86400;

TEST(ExifDataTest, DateTakenIsReadFromJpegPngAndWebp) {
  testsupport::TempDir dir;
  auto image = fixtures::MakeImage(8, 8, [](int, int) { return 0x336699u; });
  const std::string jpeg = fixtures::JpegBytes(8, 8, [](int, int) { return 0x336699u; });
  const std::string block = fixtures::ExifBlock(6, "2001:02:03 04:05:06");
  // 2001-02-03 is day 11356 since 1970-01-01.
  const int64_t expected = 11356 * kDay + 4 * 3600 + 5 * 60 + 6;
  EXPECT_EQ(imaging::ReadDateTaken(dir.Write("a.jpg", fixtures::WithExif(jpeg, block))), expected);
  EXPECT_EQ(imaging::ReadDateTaken(dir.Write("a.png", fixtures::PngWithExif(*image, block))),
            expected);
  EXPECT_EQ(imaging::ReadDateTaken(dir.Write("a.webp", fixtures::QuartersWebpWithExif(block))),
            expected);
  // A TIFF file is its own EXIF block; this one has no date.
  EXPECT_EQ(imaging::ReadDateTaken(dir.Write("a.tif", fixtures::TiffBytes(*image, 1))),
            std::nullopt);
  EXPECT_EQ(imaging::ReadDateTaken(dir.Write("plain.jpg", jpeg)), std::nullopt);
  EXPECT_EQ(imaging::ReadDateTaken(dir.Str() + "/missing.jpg"), std::nullopt);
  EXPECT_EQ(imaging::ReadExifOrientation(dir.Str() + "/a.png"), 6);
}

TEST(ExifDataTest, DatesOrderAsTheyReadAndMalformedOnesCountAsNone) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"1970:01:01 00:00:00", 0},
      {"1970:01:02 00:00:01", kDay + 1},
      {"2024:02:29 23:59:59", 19782 * kDay + 86399},
      {"1969:12:31 23:59:59", -1},
      {"0000:00:00 00:00:00", std::nullopt},  // what cameras write for "no date"
      {"2024:13:01 00:00:00", std::nullopt},
      {"2024-01-01 00:00:00", std::nullopt},
      {"2024:01:01", std::nullopt},
      {"    :  :     :  :  ", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string block = fixtures::ExifBlock(0, c.text);
    EXPECT_EQ(imaging::ParseExifBlock(block).taken.seconds, c.seconds) << c.text;
  }
  // Cut short anywhere before the date's last digit, the block gives no date and reads nothing
  // beyond its end.
  const std::string block = fixtures::ExifBlock(1, "2001:02:03 04:05:06");
  for (size_t n = 0; n + 1 < block.size(); ++n)
    EXPECT_EQ(imaging::ParseExifBlock(std::string_view(block).substr(0, n)).taken.seconds,
              std::nullopt)
        << n;
}

// One parse gives every tag, in every container, the same way: the order's seconds and the
// caption's day from the same date, the orientation beside them.
TEST(ExifDataTest, EveryContainerGivesTheSameTags) {
  testsupport::TempDir dir;
  auto image = fixtures::MakeImage(8, 8, [](int, int) { return 0x336699u; });
  const std::string jpeg = fixtures::JpegBytes(8, 8, [](int, int) { return 0x336699u; });
  const std::string block = fixtures::ExifBlock(8, "2001:02:03 04:05:06");
  imaging::ExifTags expected;
  expected.orientation = 8;
  expected.taken = {{2001, 2, 3}, 11356 * kDay + 4 * 3600 + 5 * 60 + 6};
  EXPECT_EQ(imaging::ParseExifBlock(block), expected);
  const std::string payload = std::string("Exif\0\0", 6) + block;
  EXPECT_EQ(
      imaging::ParseExifPayload(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()),
      expected);
  const std::string files[] = {dir.Write("a.jpg", fixtures::WithExif(jpeg, block)),
                               dir.Write("a.png", fixtures::PngWithExif(*image, block)),
                               dir.Write("a.webp", fixtures::QuartersWebpWithExif(block))};
  for (const std::string& path : files) EXPECT_EQ(imaging::ReadExifTags(path), expected) << path;
  EXPECT_EQ(imaging::ReadExifOrientation(dir.Write("a.tif", fixtures::TiffBytes(*image, 6))), 6);
  for (int orientation : {1, 2, 5, 7})
    EXPECT_EQ(imaging::ParseExifBlock(fixtures::ExifBlock(orientation)).orientation, orientation);
  // Absent or out of range: upright.
  EXPECT_EQ(imaging::ParseExifBlock(fixtures::ExifBlock(0, "2001:02:03 04:05:06")).orientation, 1);
  EXPECT_EQ(imaging::ParseExifBlock(fixtures::ExifBlock(9)).orientation, 1);
  EXPECT_EQ(imaging::ReadExifTags(dir.Write("plain.jpg", jpeg)), imaging::ExifTags{});
}

// The caption's day is read more leniently than the order's second: a date some writers put
// down with '-' or without its time still shows, but orders as none.
TEST(ExifDataTest, DayWithoutTheStandardTimeHasNoSeconds) {
  struct Case {
    const char* text;
    imaging::ExifDateTime taken;
  } cases[] = {
      {"2024:01:02 03:04:05", {{2024, 1, 2}, 19724 * kDay + 3 * 3600 + 4 * 60 + 5}},
      {"2024-01-02 03:04:05", {{2024, 1, 2}, std::nullopt}},
      {"2024:01:02", {{2024, 1, 2}, std::nullopt}},
      {"2024:01:02 25:00:00", {{2024, 1, 2}, std::nullopt}},
      {"2024:01:02 03:04", {{2024, 1, 2}, std::nullopt}},
      {"0000:00:00 00:00:00", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(imaging::ParseExifDateTime(c.text), c.taken) << c.text;
}

}  // namespace
