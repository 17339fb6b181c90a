// A progressive JPEG's scans entropy-decoded here rather than by libjpeg: every byte is what
// libjpeg's own decode gives, whatever the progression, the sampling and the scale, and data
// that is not a sound file's is left to libjpeg's decode, warnings and all. With the custom
// paths off (NOXEL_JPEG=plain, or a build without them) every scan is libjpeg's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixtures.h"
#include "JpegReference.h"
#include "imaging/SourceFile.h"
#include "imaging/jpeg/JpegDecoder.h"
#include "tests/support/TestSupport.h"

namespace {

using fixtures::JpegLayout;
using jpegreference::Busy;
using jpegreference::Decode;
using jpegreference::ExpectSamePixels;
using jpegreference::Pixels;
using jpegreference::Reference;
using Scan = JpegLayout::Scan;

// Where each scan's header (its SOS marker) starts.
std::vector<size_t> ScanStarts(const std::string& bytes) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (uint8_t(bytes[i]) == 0xFF && uint8_t(bytes[i + 1]) == 0xDA) starts.push_back(i);
  return starts;
}

class JpegProgressiveTest : public ::testing::Test {
 protected:
  struct Result {
    Reference pixels;
    int64_t decoded = 0, abandoned = 0;  // the decodes whose scans were decoded here, or not
  };
  // DecodeJpeg's pixels and how its scans were decoded.
  Result Ours(const std::string& bytes, int eighths) {
    imaging::SourceFile file;
    EXPECT_TRUE(file.Open(dir.Write("p" + std::to_string(files++) + ".jpg", bytes)));
    const imaging::JpegCounts before = imaging::JpegCountsSoFar();
    auto image = imaging::DecodeJpeg(file, eighths);
    const imaging::JpegCounts after = imaging::JpegCountsSoFar();
    return {image ? Pixels(*image) : Reference{}, after.progressive - before.progressive,
            after.progressiveAbandoned - before.progressiveAbandoned};
  }

  // 1 where the scans of a file this decoder takes are decoded here.
  const int here = imaging::JpegCustomPathsOn() ? 1 : 0;
  testsupport::TempDir dir;
  int files = 0;
};

JpegLayout Sampled(int lumaH, int lumaV) {
  JpegLayout l;
  l.lumaH = lumaH;
  l.lumaV = lumaV;
  l.progressive = true;
  return l;
}

JpegLayout WithScans(JpegLayout l, std::vector<Scan> scans) {
  l.progressive = false;
  l.scans = std::move(scans);
  return l;
}

TEST_F(JpegProgressiveTest, ScansDecodedHereGiveLibjpegsPixels) {
  const JpegLayout s420 = Sampled(2, 2), s444 = Sampled(1, 1);
  JpegLayout grey = s444, optimized = s420, fine = s444, coarse = s420;
  grey.grey = true;
  optimized.optimizeTables = true;
  fine.quality = 100;   // large values, beyond the one-look tables
  coarse.quality = 20;  // long runs of empty bands
  // Spectral selection alone: no refinement scans.
  const JpegLayout spectral = WithScans(s420, {{{0, 1, 2}, 0, 0, 0, 0},
                                               {{0}, 1, 5, 0, 0},
                                               {{0}, 6, 63, 0, 0},
                                               {{1}, 1, 63, 0, 0},
                                               {{2}, 1, 20, 0, 0},
                                               {{2}, 21, 63, 0, 0}});
  // Four refinements of every band, DC in a scan per component.
  std::vector<Scan> deep;
  for (int c = 0; c < 3; ++c) deep.push_back({{c}, 0, 0, 0, 3});
  for (int c = 0; c < 3; ++c) deep.push_back({{c}, 1, 63, 0, 4});
  for (int al = 2; al >= 0; --al) deep.push_back({{0, 1, 2}, 0, 0, al + 1, al});
  for (int al = 3; al >= 0; --al)
    for (int c = 0; c < 3; ++c) deep.push_back({{c}, 1, 63, al + 1, al});
  // Refinements whose bands differ from their first scans' in where they split.
  const JpegLayout split = WithScans(s444, {{{0, 1, 2}, 0, 0, 0, 1},
                                            {{0}, 1, 9, 0, 2},
                                            {{0}, 10, 63, 0, 2},
                                            {{1}, 1, 63, 0, 1},
                                            {{2}, 1, 63, 0, 1},
                                            {{0}, 1, 9, 2, 1},
                                            {{0}, 10, 63, 2, 1},
                                            {{0, 1, 2}, 0, 0, 1, 0},
                                            {{0}, 1, 63, 1, 0},
                                            {{1}, 1, 63, 1, 0},
                                            {{2}, 1, 63, 1, 0}});
  const struct {
    const char* name;
    JpegLayout layout;
    int width, height;
  } cases[] = {
      // 301 x 251 leaves a partial MCU column and a partial last MCU row.
      {"4:2:0", s420, 301, 251},
      {"4:2:2", Sampled(2, 1), 301, 251},
      {"4:4:4", s444, 301, 251},
      {"grey", grey, 301, 251},
      {"optimized tables", optimized, 301, 251},
      {"quality 100", fine, 301, 251},
      {"quality 20", coarse, 301, 251},
      {"spectral selection alone", spectral, 301, 251},
      {"four refinements", WithScans(s420, deep), 301, 251},
      {"refinements split elsewhere", split, 301, 251},
      {"one pixel", s420, 1, 1},
      {"9 x 7", s444, 9, 7},
  };
  for (const auto& c : cases) {
    const std::string bytes = fixtures::JpegBytes(c.width, c.height, Busy, c.layout);
    for (int eighths : {8, 3, 1}) {
      const std::string what = std::string(c.name) + " at " + std::to_string(eighths) + "/8";
      const Result got = Ours(bytes, eighths);
      EXPECT_EQ(got.decoded, here) << what << ": its scans were not decoded here";
      EXPECT_EQ(got.abandoned, 0) << what;
      ExpectSamePixels(got.pixels, Decode(bytes, 8, eighths), what);
    }
  }
  // libjpeg makes no colour of CMYK, so four components compare with the decode whose scans
  // are libjpeg's.
  JpegLayout cmyk = s444;
  cmyk.cmyk = true;
  const std::string bytes = fixtures::JpegBytes(301, 251, Busy, cmyk);
  for (int eighths : {8, 3}) {
    const std::string what = "CMYK at " + std::to_string(eighths) + "/8";
    const Result got = Ours(bytes, eighths);
    EXPECT_EQ(got.decoded, here) << what;
    ASSERT_GT(got.pixels.width, 0) << what;
    imaging::JpegTuning libjpegs;
    libjpegs.progressive = false;
    const imaging::JpegTuning before = imaging::SetJpegTuning(libjpegs);
    const Result theirs = Ours(bytes, eighths);
    imaging::SetJpegTuning(before);
    EXPECT_EQ(theirs.decoded, 0) << what;
    ExpectSamePixels(got.pixels, theirs.pixels, what);
  }
}

// Each must give libjpeg's pixels; the ones whose damage is met in the data must be left to
// libjpeg, and the sound ones decoded here.
TEST_F(JpegProgressiveTest, DataThatIsNotSoundIsLibjpegsToDecode) {
  JpegLayout layout = Sampled(2, 2);
  layout.quality = 90;
  const std::string bytes = fixtures::JpegBytes(301, 251, Busy, layout);
  const std::vector<size_t> scans = ScanStarts(bytes);
  ASSERT_EQ(scans.size(), 10u);
  const size_t midFirst = (scans[0] + scans[1]) / 2, midLast = (scans[9] + bytes.size()) / 2;
  auto inserted = [&](size_t at, const std::string& what) {
    return bytes.substr(0, at) + what + bytes.substr(at);
  };
  const std::string dri("\xFF\xDD\x00\x04\x00\x10", 6);  // a restart interval of 16 MCUs
  JpegLayout restarts = layout;
  restarts.restartRows = 1;
  enum Expect { kOurs, kAbandoned, kLibjpegs };
  const struct {
    const char* name;
    std::string bytes;
    Expect expect;
  } cases[] = {
      {"cut in its first scan", bytes.substr(0, midFirst), kAbandoned},
      {"cut in its last scan", bytes.substr(0, midLast), kAbandoned},
      {"without its end of image", bytes.substr(0, bytes.size() - 2), kOurs},
      {"fill bytes before a scan", inserted(scans[4], "\xFF\xFF\xFF"), kOurs},
      {"a stray restart marker among the data", inserted(midLast, "\xFF\xD0"), kAbandoned},
      {"a restart interval from its third scan on", inserted(scans[2], dri), kAbandoned},
      {"restart markers throughout", fixtures::JpegBytes(301, 251, Busy, restarts), kLibjpegs},
  };
  for (const auto& c : cases) {
    const Result got = Ours(c.bytes, 3);
    EXPECT_EQ(got.decoded, c.expect == kOurs ? here : 0) << c.name;
    EXPECT_EQ(got.abandoned, c.expect == kAbandoned ? here : 0) << c.name;
    ExpectSamePixels(got.pixels, Decode(c.bytes, 8, 3), c.name);
  }
  // Flipped bytes in the scans' data: some are met by a code no table has, or a run past its
  // band; any other still decodes as libjpeg decodes it.
  int abandoned = 0;
  for (size_t at = scans[0] + 20; at < bytes.size() - 2; at += (bytes.size() - scans[0]) / 97) {
    std::string flipped = bytes;
    flipped[at] = char(uint8_t(flipped[at]) ^ 0x5A);
    const std::string what = "a flip at " + std::to_string(at);
    const Result got = Ours(flipped, 8);
    abandoned += int(got.abandoned);
    ExpectSamePixels(got.pixels, Decode(flipped, 8, 8), what);
  }
  EXPECT_EQ(abandoned > 0, here == 1) << "some damage is met only in the scans' data";
}

}  // namespace
