// The date and description a photo's header holds, as the loader reads them for captions.

#include <gtest/gtest.h>

#include "imaging/Imaging.h"
#include "imaging/PhotoInfo.h"
#include "imaging/Picture.h"
#include "tests/imaging/Fixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using imaging::PhotoDate;
using imaging::PhotoInfo;

PhotoInfo Read(const std::vector<std::string>& segments) {
  PhotoInfo info;
  for (const std::string& s : segments)
    imaging::ReadPhotoInfoSegment(reinterpret_cast<const uint8_t*>(s.data()), s.size(), info);
  return info;
}

std::string Xmp(const std::string& description) {
  return fixtures::XmpPayload(
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
      description + "</rdf:Description></rdf:RDF></x:xmpmeta>");
}

TEST(PhotoInfoTest, ExifDateAndDescriptionsInTheirOrder) {
  struct Case {
    const char* what;
    fixtures::ExifFields exif;
    std::vector<std::string> more;  // segments after the EXIF one
    PhotoDate date;
    std::string description;
  };
  const std::string ascii("ASCII\0\0\0", 8);
  const std::string unicode("UNICODE\0", 8);
  const Case cases[] = {
      {"date and description",
       {"2019:07:14 15:30:00", "  Harbour at dusk \n", ""},
       {},
       {2019, 7, 14},
       "Harbour at dusk"},
      {"big-endian", {"2001:02:03 04:05:06", "Snow", "", true}, {}, {2001, 2, 3}, "Snow"},
      {"user comment when no description",
       {"", "", ascii + "Grandma's garden"},
       {},
       {},
       "Grandma's garden"},
      {"UCS-2 user comment", {"", "", unicode + std::string("B\0e\0r\0g\0", 8)}, {}, {}, "Berg"},
      {"description wins over comment", {"", "Pier", ascii + "ignored"}, {}, {}, "Pier"},
      {"blank description falls to comment", {"", "   ", ascii + "Lake"}, {}, {}, "Lake"},
      {"blank date", {"    :  :     :  :  ", "", ""}, {}, {}, ""},
      {"zero date", {"0000:00:00 00:00:00", "", ""}, {}, {}, ""},
      {"EXIF before XMP in either order",
       {"", "From EXIF", ""},
       {Xmp("<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">From XMP</rdf:li>"
            "</rdf:Alt></dc:description>")},
       {},
       "From EXIF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> segments{fixtures::ExifPayload(c.exif)};
    segments.insert(segments.end(), c.more.begin(), c.more.end());
    PhotoInfo info = Read(segments);
    EXPECT_EQ(info.taken, c.date);
    EXPECT_EQ(info.Description(), c.description);
    std::reverse(segments.begin(), segments.end());
    EXPECT_EQ(Read(segments).Description(), c.description) << "segments reversed";
  }
}

TEST(PhotoInfoTest, XmpDescriptionForms) {
  struct Case {
    const char* what;
    std::string body;
    std::string description;
  };
  const Case cases[] = {
      {"x-default chosen",
       "<dc:description><rdf:Alt><rdf:li xml:lang=\"de\">Hafen</rdf:li><rdf:li "
       "xml:lang=\"x-default\">Harbour</rdf:li></rdf:Alt></dc:description>",
       "Harbour"},
      {"first when no x-default",
       "<dc:description><rdf:Alt><rdf:li xml:lang=\"fr\">Port</rdf:li><rdf:li "
       "xml:lang=\"de\">Hafen</rdf:li></rdf:Alt></dc:description>",
       "Port"},
      {"entities",
       "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>Tom &amp; Jerry &#233;t&#xE9; "
       "&lt;3</rdf:li></rdf:Alt></dc:description>",
       "Tom & Jerry \xC3\xA9t\xC3\xA9 <3"},
      {"attribute form", "<rdf:Description dc:description=\"Short form\"/>", "Short form"},
      {"unknown entity kept",
       "<dc:description><rdf:Alt><rdf:li>a &bogus; b</rdf:li></rdf:Alt></dc:description>",
       "a &bogus; b"},
      {"unclosed element", "<dc:description><rdf:Alt><rdf:li>cut off", ""},
      {"no description", "<dc:title><rdf:Alt><rdf:li>Title</rdf:li></rdf:Alt></dc:title>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read({Xmp(c.body)}).Description(), c.description);
  }
}

TEST(PhotoInfoTest, DamagedSegmentsGiveNothing) {
  const std::string whole = fixtures::ExifPayload({"2019:07:14 15:30:00", "Harbour", ""});
  // Every cut of the payload must read without fault; a cut through a value loses it.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    PhotoInfo info = Read({whole.substr(0, cut)});
    if (info.taken.year != 0) {
      EXPECT_EQ(info.taken, (PhotoDate{2019, 7, 14}));
    }
  }
  EXPECT_EQ(Read({std::string("Exif\0\0MM\0*\xFF\xFF\xFF\xFF", 14)}), PhotoInfo{});
  EXPECT_EQ(Read({"not a segment of ours"}), PhotoInfo{});
}

// The loader reads them with the header and keeps them with the picture: a second load, served
// from the cache, still has them.
TEST(PhotoInfoTest, LoaderReadsThemOnceAndKeepsThem) {
  testsupport::TempDir dir;
  fixtures::JpegLayout layout;
  layout.app1 = {fixtures::ExifPayload({"2019:07:14 15:30:00", "Harbour", ""})};
  const std::string path =
      dir.Write("harbour.jpg", fixtures::JpegBytes(
                                   64, 48, [](int, int) { return 0x336699u; }, layout));
  imaging::ClearPictureCache();
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load == 0 ? "first load" : "cached load");
    imaging::Picture picture;
    ASSERT_EQ(picture.Load(path), 1);
    ASSERT_TRUE(picture.Resample(32, 24));  // the decode stores the picture in the cache
    EXPECT_EQ(picture.Info().taken, (PhotoDate{2019, 7, 14}));
    EXPECT_EQ(picture.Info().Description(), "Harbour");
  }
  imaging::Picture other;
  ASSERT_EQ(
      other.Load(dir.Write("plain.jpg", fixtures::JpegBytes(8, 8, [](int, int) { return 0u; }))),
      1);
  EXPECT_EQ(other.Info(), PhotoInfo{}) << "a picture without metadata must not inherit any";
}

}  // namespace
