// Decoding a baseline JPEG on several threads, in bands at its restart markers or, without
// them, with its MCUs entropy-decoded ahead of libjpeg's output: every byte is what one decode
// by libjpeg gives, at every DCT scale; anything that does not split soundly (no aligned
// restarts, corrupt or lying files) is left to the one decode.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "JpegReference.h"
#include "imaging/SourceFile.h"
#include "imaging/jpeg/JpegBands.h"
#include "imaging/jpeg/JpegCoefficients.h"
#include "imaging/jpeg/JpegDecoder.h"
#include "tests/support/TestSupport.h"

namespace {

using jpegreference::Busy;
using jpegreference::Decode;
using jpegreference::ExpectSamePixels;
using jpegreference::Pixels;
using jpegreference::Reference;

// The MCUs of one MCU row: 16 pixels wide for 4:2:0 and 4:2:2, 8 for 4:4:4 and grey.
int McusPerRow(int width, const fixtures::JpegLayout& layout) {
  const int mcu = layout.grey ? 8 : 8 * layout.lumaH;
  return (width + mcu - 1) / mcu;
}

class JpegBandsTest : public ::testing::Test {
 protected:
  // The file decoded in four bands (forced on whatever its size) next to libjpeg's own decode.
  imaging::BandDecode DecodeBoth(const std::string& bytes, int denom, Reference& bands,
                                 Reference& single, int* used = nullptr) {
    const std::string path = dir.Write("f" + std::to_string(files++) + ".jpg", bytes);
    imaging::SourceFile file;
    EXPECT_TRUE(file.Open(path));
    std::unique_ptr<platform::Image> image;
    imaging::BandOptions options;
    options.minPixels = 0;
    options.bands = 4;
    const imaging::BandDecode result =
        imaging::DecodeJpegInBands(file, denom, image, options, used);
    bands = image ? Pixels(*image) : Reference{};
    EXPECT_EQ(result == imaging::BandDecode::kDecoded, image != nullptr);
    single = Decode(bytes, denom);
    return result;
  }

  testsupport::TempDir dir;
  int files = 0;
};

TEST_F(JpegBandsTest, BandsGiveTheSingleDecodeByteForByte) {
  using fixtures::JpegLayout;
  auto layout = [](int lumaH, int lumaV, bool grey = false) {
    JpegLayout l;
    l.lumaH = lumaH;
    l.lumaV = lumaV;
    l.grey = grey;
    return l;
  };
  const JpegLayout s420 = layout(2, 2), s422 = layout(2, 1), s444 = layout(1, 1),
                   grey = layout(1, 1, true);
  enum Restart { kRows1, kMcu1, kHalfRow, kRows3, kNeverAligned };
  const struct {
    const char* name;
    JpegLayout layout;
    Restart restart;
    int width, height;
    bool splits;
  } cases[] = {
      // 301 x 251 leaves a partial MCU column and a partial last MCU row.
      {"4:2:0, a row", s420, kRows1, 301, 251, true},
      {"4:2:2, a row", s422, kRows1, 301, 251, true},
      {"4:4:4, a row", s444, kRows1, 301, 251, true},
      {"grey, a row", grey, kRows1, 301, 251, true},
      {"4:2:0, a row, whole MCUs", s420, kRows1, 320, 240, true},
      {"4:2:0, every MCU", s420, kMcu1, 301, 251, true},
      {"4:4:4, every MCU", s444, kMcu1, 301, 251, true},
      {"4:4:4, half a row", s444, kHalfRow, 301, 251, true},
      {"grey, half a row", grey, kHalfRow, 301, 251, true},
      {"4:2:0, three rows", s420, kRows3, 301, 251, true},
      {"4:2:2, three rows", s422, kRows3, 301, 251, true},
      {"4:2:0, never on a row start", s420, kNeverAligned, 301, 251, false},
      {"grey, never on a row start", grey, kNeverAligned, 301, 251, false},
  };
  for (const auto& c : cases) {
    JpegLayout l = c.layout;
    const int perRow = McusPerRow(c.width, l);
    const int mcuHeight = l.grey ? 8 : 8 * l.lumaV;
    const int rows = (c.height + mcuHeight - 1) / mcuHeight;
    switch (c.restart) {
      case kRows1:
        l.restartRows = 1;
        break;
      case kMcu1:
        l.restartMcus = 1;
        break;
      case kHalfRow:
        l.restartMcus = perRow / 2;
        break;
      case kRows3:
        l.restartRows = 3;
        break;
      // Coprime with the row's MCUs and longer than all rows but one: no row starts at a restart.
      case kNeverAligned:
        l.restartMcus = perRow * rows - 1;
        break;
    }
    if (c.restart == kHalfRow) {
      ASSERT_EQ(perRow % 2, 0) << c.name;
    }
    const std::string bytes = fixtures::JpegBytes(c.width, c.height, Busy, l);
    for (int denom : {1, 2, 4, 8}) {
      const std::string what = std::string(c.name) + " at 1/" + std::to_string(denom);
      Reference bands, single;
      int used = 0;
      const imaging::BandDecode result = DecodeBoth(bytes, denom, bands, single, &used);
      ASSERT_FALSE(single.pixels.empty()) << what;
      if (!c.splits) {
        EXPECT_EQ(result, imaging::BandDecode::kNotSplit) << what;
        continue;
      }
      ASSERT_EQ(result, imaging::BandDecode::kDecoded) << what;
      EXPECT_GE(used, 2) << what;
      ExpectSamePixels(bands, single, what);
    }
  }
}

TEST_F(JpegBandsTest, FilesThatDoNotSplitSoundlyAreLeftToTheSingleDecode) {
  fixtures::JpegLayout l;
  l.restartRows = 1;
  const std::string good = fixtures::JpegBytes(301, 251, Busy, l);
  // Offsets of the RST markers and of the DRI value.
  std::vector<size_t> restarts;
  size_t scan = good.find("\xFF\xDA");
  for (size_t i = scan; i + 1 < good.size(); ++i) {
    const auto b = uint8_t(good[i + 1]);
    if (uint8_t(good[i]) == 0xFF && b >= 0xD0 && b <= 0xD7) restarts.push_back(i);
  }
  ASSERT_EQ(restarts.size(), 15u) << "sixteen MCU rows, one interval each";
  const size_t dri = good.find("\xFF\xDD");
  ASSERT_NE(dri, std::string::npos);

  const size_t middle = restarts[7];
  std::string misnumbered = good, missing = good, lyingDri = good, otherMarker = good, fill = good;
  fill.insert(middle, "\xFF");  // a fill byte before a marker
  misnumbered[middle + 1] = char(0xD0 + (uint8_t(good[middle + 1]) - 0xD0 + 1) % 8);
  missing.erase(middle, 2);
  lyingDri[dri + 5] = char(uint8_t(good[dri + 5]) * 2);  // the interval claims two rows
  otherMarker[middle + 1] = char(0xC4);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a misnumbered marker", misnumbered},
      {"a missing marker", missing},
      {"a restart interval that lies", lyingDri},
      {"another marker among the data", otherMarker},
      {"a fill byte among the data", fill},
      {"cut off in the middle", good.substr(0, middle + 100)},
      {"cut off before its end marker", good.substr(0, good.size() - 2)},
  };
  for (const auto& c : cases) {
    Reference bands, single;
    EXPECT_EQ(DecodeBoth(c.bytes, 2, bands, single), imaging::BandDecode::kNotSplit) << c.name;
  }

  fixtures::JpegLayout cmyk;
  cmyk.cmyk = true;
  cmyk.restartRows = 1;
  Reference bands, single;
  EXPECT_EQ(DecodeBoth(fixtures::JpegBytes(301, 251, Busy, cmyk), 1, bands, single),
            imaging::BandDecode::kNotSplit)
      << "CMYK is converted on one thread";
}

// Damaged entropy data, wherever it falls: either the bands notice (a warning in any of them)
// and the single decode shows the file, or the bands give exactly what it gives.
TEST_F(JpegBandsTest, DamagedDataNeverChangesThePicture) {
  fixtures::JpegLayout l;
  l.restartRows = 1;
  const std::string good = fixtures::JpegBytes(301, 251, Busy, l);
  const size_t scan = good.find("\xFF\xDA") + 14;
  int notSplit = 0;
  for (size_t at = scan; at + 4 < good.size(); at += (good.size() - scan) / 37) {
    if (uint8_t(good[at]) == 0xFF || uint8_t(good[at - 1]) == 0xFF) continue;
    for (uint8_t flip : {0x01, 0x10, 0x7E}) {
      std::string bytes = good;
      bytes[at] = char(uint8_t(bytes[at]) ^ flip);
      if (uint8_t(bytes[at]) == 0xFF) continue;
      Reference bands, single;
      const imaging::BandDecode result = DecodeBoth(bytes, 1, bands, single);
      if (result == imaging::BandDecode::kNotSplit) {
        ++notSplit;
        continue;
      }
      ExpectSamePixels(bands, single, "a flip at " + std::to_string(at));
    }
  }
  EXPECT_GT(notSplit, 0) << "some damage makes libjpeg warn";
}

// Through the decoder the show uses: pictures large enough for several threads, with restart
// markers (bands) and without (the MCUs streamed), whole and damaged.
TEST_F(JpegBandsTest, TheDecoderShowsLargeFilesAsLibjpegDoes) {
  const int width = 2400, height = 1800;
  ASSERT_GE(int64_t(width) * height, imaging::kBandMinPixels);
  fixtures::JpegLayout restartLayout;
  restartLayout.restartRows = 1;
  const std::string restarts = fixtures::JpegBytes(width, height, Busy, restartLayout);
  const std::string plain = fixtures::JpegBytes(width, height, Busy, {});
  // A misnumbered marker half way, and a flipped byte near the end of either file.
  std::string misnumbered = restarts;
  for (size_t i = misnumbered.size() / 2; i + 1 < misnumbered.size(); ++i) {
    const auto b = uint8_t(misnumbered[i + 1]);
    if (uint8_t(misnumbered[i]) == 0xFF && b >= 0xD0 && b <= 0xD7) {
      misnumbered[i + 1] = char(0xD0 + (b - 0xD0 + 3) % 8);
      break;
    }
  }
  auto flipped = [](std::string bytes) {
    bytes[bytes.size() - 5000] = char(uint8_t(bytes[bytes.size() - 5000]) ^ 0x21);
    return bytes;
  };
  const bool several = std::thread::hardware_concurrency() > 1;
  if (several) {
    const std::string path = dir.Write("bands.jpg", restarts);
    imaging::SourceFile file;
    ASSERT_TRUE(file.Open(path));
    std::unique_ptr<platform::Image> image;
    EXPECT_EQ(imaging::DecodeJpegInBands(file, 1, image), imaging::BandDecode::kDecoded)
        << "the decoder below takes the bands";
  }
  const struct {
    const char* name;
    std::string bytes;
    int streams;  // decodes whose MCUs stream to the end; -1: either, as the damage falls
  } inputs[] = {
      {"restart markers", restarts, 0},
      {"restart markers, damaged", flipped(misnumbered), 0},
      {"no markers", plain, several ? 1 : 0},
      {"no markers, damaged", flipped(plain), -1},
  };
  for (const auto& f : inputs) {
    for (int denom : {1, 4}) {
      const std::string what = std::string(f.name) + " at 1/" + std::to_string(denom);
      const std::string path = dir.Write("file" + std::to_string(files++) + ".jpg", f.bytes);
      imaging::SourceFile file;
      ASSERT_TRUE(file.Open(path));
      const int64_t before = imaging::JpegStreamCountsSoFar().streamed;
      auto image = imaging::DecodeJpeg(file, 8 / denom);
      ASSERT_TRUE(image) << what;
      if (f.streams >= 0) {
        EXPECT_EQ(imaging::JpegStreamCountsSoFar().streamed, before + f.streams) << what;
      }
      ExpectSamePixels(Pixels(*image), Decode(f.bytes, denom), what);
    }
  }
}

// A sequential picture without restart markers has its MCUs entropy-decoded on several threads
// from guessed starts in its data, each decode carrying on until it meets the next; libjpeg
// does the rest. Tuned here so that small files take that path, in chunks of every size.
class JpegStreamTest : public JpegBandsTest {
 protected:
  struct Tuned {
    imaging::JpegStreamTuning before;
    Tuned(int threads, size_t chunkBytes, size_t readBytes = size_t(1) << 20) {
      imaging::JpegStreamTuning t;
      t.minPixels = 0;
      t.threads = threads;
      t.chunkBytes = chunkBytes;
      t.readBytes = readBytes;
      before = imaging::SetJpegStreamTuning(t);
    }
    ~Tuned() { imaging::SetJpegStreamTuning(before); }
  };
  // DecodeJpeg's pixels of bytes at eighths/8.
  Reference Streamed(const std::string& bytes, int eighths) {
    imaging::SourceFile file;
    EXPECT_TRUE(file.Open(dir.Write("s" + std::to_string(files++) + ".jpg", bytes)));
    auto image = imaging::DecodeJpeg(file, eighths);
    if (!image) return {};
    return Pixels(*image);
  }
};

TEST_F(JpegStreamTest, StreamedMcusGiveLibjpegsPixels) {
  fixtures::JpegLayout yuv420, yuv422, yuv444, grey, optimized;
  yuv422.lumaV = 1;
  yuv444.lumaH = yuv444.lumaV = 1;
  grey.grey = true;
  optimized.optimizeTables = true;
  const struct {
    const char* name;
    std::string bytes;
  } inputs[] = {
      {"4:2:0", fixtures::JpegBytes(301, 251, Busy, yuv420)},
      {"4:2:2", fixtures::JpegBytes(301, 251, Busy, yuv422)},
      {"4:4:4", fixtures::JpegBytes(301, 251, Busy, yuv444)},
      {"grey", fixtures::JpegBytes(301, 251, Busy, grey)},
      {"optimised tables", fixtures::JpegBytes(301, 251, Busy, optimized)},
      {"4:2:0, whole MCUs", fixtures::JpegBytes(320, 240, Busy, yuv420)},
      {"4:4:4, a tall picture", fixtures::JpegBytes(96, 1203, Busy, yuv444)},
  };
  // One thread takes every chunk from a true start; several meet each other's. A chunk of
  // 4 KB holds a few dozen MCUs, enough for two decodes to fall into step; one of 1 MB is
  // the whole file, read whole. The smaller chunks read the file 777 bytes at a time, so that
  // pieces end between a 0xFF and its stuffed zero.
  for (const int threads : {1, 2, 4}) {
    for (const size_t chunk : {size_t(64), size_t(4096), size_t(1) << 20}) {
      // Too short for two decodes to meet, but one thread needs no meeting; and the data,
      // shorter than stored by its stuffed bytes, ends chunks before the last one planned.
      if (chunk == 64 && threads > 1) continue;
      const Tuned tuned(threads, chunk, chunk == 4096 ? 777 : chunk);
      for (const auto& f : inputs) {
        for (const int eighths : {8, 4, 2, 1}) {
          const std::string what = std::string(f.name) + ", " + std::to_string(threads) +
                                   " threads, chunks of " + std::to_string(chunk) + " at " +
                                   std::to_string(eighths) + "/8";
          const imaging::JpegStreamCounts before = imaging::JpegStreamCountsSoFar();
          ExpectSamePixels(Streamed(f.bytes, eighths), Decode(f.bytes, 8, eighths), what);
          const imaging::JpegStreamCounts after = imaging::JpegStreamCountsSoFar();
          EXPECT_EQ(after.streamed, before.streamed + 1) << what;
          EXPECT_EQ(after.abandoned, before.abandoned) << what;
        }
      }
    }
  }
}

// Whatever the data holds, the picture is libjpeg's own decode of it: a stream that meets
// anything a sound file does not hold fails, and libjpeg decodes the file by itself.
TEST_F(JpegStreamTest, DataThatIsNotSoundIsLibjpegsToDecode) {
  const Tuned tuned(4, 512, 333);
  const std::string good = fixtures::JpegBytes(301, 251, Busy, {});
  const size_t end = good.size() - 2;
  ASSERT_EQ(good.substr(end), "\xFF\xD9");
  std::string extra = good, restart = good, fill = good;
  extra.insert(end, "\x12\x34\x56\x78\x12\x34\x56\x78");
  restart.insert(end / 2, "\xFF\xD0");
  // libjpeg's fast path takes FF FF for a marker, its careful one for a fill byte.
  const size_t stuffed = good.find(std::string("\xFF\x00", 2), good.find("\xFF\xDA") + 2);
  ASSERT_NE(stuffed, std::string::npos);
  fill.insert(stuffed, "\xFF");
  const struct {
    const char* name;
    std::string bytes;
  } unsound[] = {
      {"cut off in the middle", good.substr(0, end / 2) + "\xFF\xD9"},
      {"cut off before its end marker", good.substr(0, end)},
      {"bytes left after the last MCU", extra},
      {"a restart marker among the data", restart},
      {"a fill byte before a stuffed byte", fill},
  };
  for (const auto& c : unsound) {
    const imaging::JpegStreamCounts before = imaging::JpegStreamCountsSoFar();
    ExpectSamePixels(Streamed(c.bytes, 8), Decode(c.bytes, 1), c.name);
    EXPECT_EQ(imaging::JpegStreamCountsSoFar().streamed, before.streamed) << c.name;
  }
  const size_t scan = good.find("\xFF\xDA") + 14;
  int abandoned = 0;
  for (size_t at = scan; at + 4 < good.size(); at += (good.size() - scan) / 37) {
    if (uint8_t(good[at]) == 0xFF || uint8_t(good[at - 1]) == 0xFF) continue;
    for (const uint8_t flip : {0x01, 0x10, 0x7E}) {
      std::string bytes = good;
      bytes[at] = char(uint8_t(bytes[at]) ^ flip);
      if (uint8_t(bytes[at]) == 0xFF) continue;
      const imaging::JpegStreamCounts before = imaging::JpegStreamCountsSoFar();
      ExpectSamePixels(Streamed(bytes, 8), Decode(bytes, 1), "a flip at " + std::to_string(at));
      abandoned += int(imaging::JpegStreamCountsSoFar().abandoned - before.abandoned);
    }
  }
  EXPECT_GT(abandoned, 0) << "some damage is met only while the MCUs stream";
}

// A progressive decode faults its pixels in ahead of the rows it writes, and where its
// coefficients are at least twice its pixels it gives them back behind those rows and faults
// in only a window ahead; at 3/8 and below its coefficients are kept packed: none of it may
// change a pixel. The files are large enough for both (coefficients and pixels of 8 MB or
// more; the large 4:4:4 one takes the window at 4/8 with libjpeg's arrays and at 3/8 with the
// packed ones); the cut ones leave later scans unread, so libjpeg smooths its blocks with rows
// either side of the one it makes, reading one more row than it asks for at the image's top
// where a component has one block row per iMCU row.
using JpegDecodeTest = JpegBandsTest;
TEST_F(JpegDecodeTest, AProgressiveDecodeGivesLibjpegsPixels) {
  // Packed from the smallest component on, as a photo's large ones are.
  struct PackedFrom {
    size_t before = imaging::JpegCoefficients::SetPackedFrom(0);
    ~PackedFrom() { imaging::JpegCoefficients::SetPackedFrom(before); }
  } packedFrom;
  auto progressive = [](fixtures::JpegLayout layout) {
    layout.progressive = true;
    return layout;
  };
  fixtures::JpegLayout yuv420, yuv444, grey;
  yuv444.lumaH = yuv444.lumaV = 1;
  grey.grey = true;
  const std::string full420 = fixtures::JpegBytes(2300, 1300, Busy, progressive(yuv420));
  const std::string full444 = fixtures::JpegBytes(2300, 1300, Busy, progressive(yuv444));
  const struct {
    const char* name;
    std::string bytes;
    std::vector<int> scales;  // in eighths
    bool whole = true;        // a cut file's scans are libjpeg's to decode
  } inputs[] = {
      {"4:2:0", full420, {8, 3, 2, 1}},
      {"4:4:4", full444, {8, 3, 2, 1}},
      {"grey", fixtures::JpegBytes(2900, 1500, Busy, progressive(grey)), {8, 3, 2, 1}},
      {"4:2:0 cut in its later scans",
       full420.substr(0, full420.size() * 2 / 3),
       {8, 3, 2, 1},
       false},
      {"4:4:4 cut in its later scans", full444.substr(0, full444.size() * 2 / 3), {3, 1}, false},
      {"4:4:4, large", fixtures::JpegBytes(2900, 2900, Busy, progressive(yuv444)), {4, 3}},
  };
  for (const auto& f : inputs) {
    for (int eighths : f.scales) {
      const std::string what = std::string(f.name) + " at " + std::to_string(eighths) + "/8";
      const std::string path = dir.Write("p" + std::to_string(files++) + ".jpg", f.bytes);
      imaging::SourceFile file;
      ASSERT_TRUE(file.Open(path));
      const int64_t before = imaging::JpegStreamCountsSoFar().progressive;
      auto image = imaging::DecodeJpeg(file, eighths);
      ASSERT_TRUE(image) << what;
      EXPECT_EQ(imaging::JpegStreamCountsSoFar().progressive - before, f.whole ? 1 : 0) << what;
      ExpectSamePixels(Pixels(*image), Decode(f.bytes, 8, eighths), what);
    }
  }
  // libjpeg makes no colour of CMYK, so those files compare with the decode that keeps
  // libjpeg's own arrays.
  fixtures::JpegLayout cmyk;
  cmyk.cmyk = true;
  const std::string fullCmyk = fixtures::JpegBytes(1200, 900, Busy, progressive(cmyk));
  for (const std::string& bytes : {fullCmyk, fullCmyk.substr(0, fullCmyk.size() * 2 / 3)}) {
    for (int eighths : {3, 1}) {
      const std::string what =
          "CMYK of " + std::to_string(bytes.size()) + " bytes at " + std::to_string(eighths) + "/8";
      imaging::SourceFile file;
      ASSERT_TRUE(file.Open(dir.Write("c" + std::to_string(files++) + ".jpg", bytes)));
      auto packed = imaging::DecodeJpeg(file, eighths);
      imaging::JpegCoefficients::SetPackedFrom(~size_t(0));
      auto plain = imaging::DecodeJpeg(file, eighths);
      imaging::JpegCoefficients::SetPackedFrom(0);
      ASSERT_TRUE(packed && plain) << what;
      ExpectSamePixels(Pixels(*packed), Pixels(*plain), what);
    }
  }
}

}  // namespace
