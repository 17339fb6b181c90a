// A progressive decode's coefficients held by our store (packed where the scale reads few of
// each block's, held whole where not, given back behind the output): every byte is what
// libjpeg's own decode gives, damaged files included; and the files whose decode would cost
// more than a picture may (scans, memory) are refused. With the custom paths off
// (NOXEL_JPEG=plain, or a build without them) the store is never used and the pixels are the
// same.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "JpegReference.h"
#include "imaging/SourceFile.h"
#include "imaging/jpeg/JpegDecoder.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using fixtures::JpegLayout;
using jpegreference::Busy;
using jpegreference::Decode;
using jpegreference::ExpectSamePixels;
using jpegreference::Pixels;
using jpegreference::Reference;

JpegLayout Progressive(JpegLayout layout) {
  layout.progressive = true;
  return layout;
}

class JpegCoefficientsTest : public ::testing::Test {
 protected:
  // The store takes every component of every file of several scans, as a photo's large ones
  // are taken, and gives back behind the output whatever their size.
  void SetUp() override {
    imaging::JpegTuning forced;
    forced.packedFrom = 0;
    forced.giveBackFrom = 0;
    before = imaging::SetJpegTuning(forced);
  }
  void TearDown() override { imaging::SetJpegTuning(before); }

  std::unique_ptr<platform::Image> Ours(const std::string& bytes, int eighths) {
    imaging::SourceFile file;
    EXPECT_TRUE(file.Open(dir.Write("p" + std::to_string(files++) + ".jpg", bytes)));
    return imaging::DecodeJpeg(file, eighths);
  }

  const bool custom = imaging::JpegCustomPathsOn();
  imaging::JpegTuning before;
  testsupport::TempDir dir;
  int files = 0;
};

// Sizes with partial MCUs; the large 4:4:4 one takes the window at 4/8 and 3/8; the cut ones
// leave later scans unread, so libjpeg smooths its blocks with rows either side of the one it
// makes, reading one more row than it asks for at the image's top where a component has one
// block row per iMCU row.
TEST_F(JpegCoefficientsTest, AProgressiveDecodeGivesLibjpegsPixels) {
  JpegLayout yuv420, yuv444, grey;
  yuv444.lumaH = yuv444.lumaV = 1;
  grey.grey = true;
  const std::string full420 = fixtures::JpegBytes(2300, 1300, Busy, Progressive(yuv420));
  const std::string full444 = fixtures::JpegBytes(2300, 1300, Busy, Progressive(yuv444));
  const struct {
    const char* name;
    std::string bytes;
    std::vector<int> scales;  // in eighths
  } inputs[] = {
      {"4:2:0", full420, {8, 3, 2, 1}},
      {"4:4:4", full444, {8, 3, 2, 1}},
      {"grey", fixtures::JpegBytes(2900, 1500, Busy, Progressive(grey)), {8, 3, 2, 1}},
      {"4:2:0 cut in its later scans", full420.substr(0, full420.size() * 2 / 3), {8, 3, 2, 1}},
      {"4:4:4 cut in its later scans", full444.substr(0, full444.size() * 2 / 3), {3, 1}},
      {"4:4:4, large", fixtures::JpegBytes(2900, 2900, Busy, Progressive(yuv444)), {4, 3}},
  };
  for (const auto& f : inputs) {
    for (int eighths : f.scales) {
      const std::string what = std::string(f.name) + " at " + std::to_string(eighths) + "/8";
      const imaging::JpegCounts was = imaging::JpegCountsSoFar();
      auto image = Ours(f.bytes, eighths);
      ASSERT_TRUE(image) << what;
      const imaging::JpegCounts now = imaging::JpegCountsSoFar();
      // Held by the store, and given back behind the rows, exactly when the custom paths are on
      // and the coefficients outweigh the pixels (not at 8/8, where they are fewer bytes).
      const bool held = custom && eighths < 8;
      EXPECT_EQ(now.stored - was.stored, held ? 1 : 0) << what;
      EXPECT_EQ(now.givenBackBytes > was.givenBackBytes, held) << what;
      ExpectSamePixels(Pixels(*image), Decode(f.bytes, 8, eighths), what);
    }
  }
  // libjpeg makes no colour of CMYK, so those files compare with the plain decode.
  JpegLayout cmyk;
  cmyk.cmyk = true;
  const std::string fullCmyk = fixtures::JpegBytes(1200, 900, Busy, Progressive(cmyk));
  for (const std::string& bytes : {fullCmyk, fullCmyk.substr(0, fullCmyk.size() * 2 / 3)}) {
    for (int eighths : {3, 1}) {
      const std::string what =
          "CMYK of " + std::to_string(bytes.size()) + " bytes at " + std::to_string(eighths) + "/8";
      auto stored = Ours(bytes, eighths);
      ScopedEnv plain;
      plain.Set("NOXEL_JPEG", "plain");
      auto libjpegs = Ours(bytes, eighths);
      ASSERT_TRUE(stored && libjpegs) << what;
      ExpectSamePixels(Pixels(*stored), Pixels(*libjpegs), what);
    }
  }
}

// Damaged data makes libjpeg's own AC decoders write past a scan's band (a run beyond its end,
// a refinement's new coefficient one past it). The store kept only the band and lost those
// coefficients; a later refinement then read another number of correction bits, and whole
// rows came out grey where libjpeg shows picture data. Flipped bytes throughout the scans of
// files with narrow bands, decoded by libjpeg's scans into the store, and by ours (which
// leave damage to libjpeg's), at the scales whose transforms read few coefficients.
TEST_F(JpegCoefficientsTest, DamagedFilesGiveLibjpegsPixels) {
  using Scan = JpegLayout::Scan;
  JpegLayout narrow;
  narrow.quality = 90;
  std::vector<Scan> scans = {{{0, 1, 2}, 0, 0, 0, 1}};
  for (int ss = 1; ss < 64; ss += 3) scans.push_back({{0}, ss, std::min(ss + 2, 63), 0, 1});
  scans.push_back({{1}, 1, 63, 0, 1});
  scans.push_back({{2}, 1, 63, 0, 1});
  scans.push_back({{0, 1, 2}, 0, 0, 1, 0});
  for (int ss = 1; ss < 64; ss += 5) scans.push_back({{0}, ss, std::min(ss + 4, 63), 1, 0});
  scans.push_back({{1}, 1, 63, 1, 0});
  scans.push_back({{2}, 1, 63, 1, 0});
  narrow.scans = scans;
  JpegLayout standard = Progressive(JpegLayout{});
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"narrow bands", fixtures::JpegBytes(200, 152, Busy, narrow)},
      {"libjpeg's progression", fixtures::JpegBytes(200, 152, Busy, standard)},
  };
  int differing = 0;
  for (const auto& f : files) {
    const size_t data = f.bytes.find("\xFF\xDA");
    ASSERT_NE(data, std::string::npos);
    for (bool ourScans : {false, true}) {
      imaging::JpegTuning tuning = imaging::SetJpegTuning({});
      tuning.progressive = ourScans;
      imaging::SetJpegTuning(tuning);
      for (size_t at = data + 30; at < f.bytes.size() - 2; at += 37) {
        std::string damaged = f.bytes;
        damaged[at] = char(uint8_t(damaged[at]) ^ 0x6B);
        for (int eighths : {1, 3}) {
          const Reference libjpegs = Decode(damaged, 8, eighths);
          auto image = Ours(damaged, eighths);
          const Reference got = image ? Pixels(*image) : Reference{};
          if (got.pixels != libjpegs.pixels) ++differing;
          ExpectSamePixels(got, libjpegs,
                           std::string(f.name) + (ourScans ? ", our scans" : ", libjpeg's scans") +
                               ", a flip at " + std::to_string(at) + ", at " +
                               std::to_string(eighths) + "/8");
        }
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

// A sequential frame (SOF0) whose scans give progressive bands: libjpeg warns and decodes each
// scan whole, every position of its blocks, whatever the band says (a fuzz finding; the file is
// a seed of fuzz/jpegstore).
TEST_F(JpegCoefficientsTest, ASequentialFileOfSeveralScansGivesLibjpegsPixels) {
  std::ifstream in(
      std::string(NOXEL_SOURCE_DIR) + "/fuzz/jpegstore/sequential-frame-progressive-scans.jpg",
      std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  for (int eighths : {1, 3, 2, 4, 8}) {
    const std::string what = "at " + std::to_string(eighths) + "/8";
    auto image = Ours(bytes, eighths);
    ExpectSamePixels(image ? Pixels(*image) : Reference{}, Decode(bytes, 8, eighths), what);
  }
}

// What a child process's decode of the file costs in memory beyond what it started with, and
// whether it gave a picture.
struct ChildDecode {
  bool decoded = false;
  long extraKb = 0;
};
ChildDecode DecodeInChild(const std::string& path, int eighths) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    rusage start{};
    getrusage(RUSAGE_SELF, &start);
    imaging::SourceFile file;
    const bool decoded = file.Open(path) && imaging::DecodeJpeg(file, eighths) != nullptr;
    rusage end{};
    getrusage(RUSAGE_SELF, &end);
    const ChildDecode result{decoded, end.ru_maxrss - start.ru_maxrss};
    (void)!write(pipeFds[1], &result, sizeof result);
    _exit(0);
  }
  close(pipeFds[1]);
  ChildDecode result;
  const bool read = ::read(pipeFds[0], &result, sizeof result) == ssize_t(sizeof result);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(read);
  return result;
}

// A 2 KB progressive header claiming 8000 x 30000: at 1/8 its pixels are within the budget,
// but its coefficients would be 277 MB held by the store, 720 MB by libjpeg. Refused before any
// of them is allocated; one that claims a photo's size still decodes.
TEST_F(JpegCoefficientsTest, AFileWhoseCoefficientsExceedTheBudgetIsRefused) {
  auto claiming = [](int width, int height) {
    std::string bytes = fixtures::JpegBytes(64, 48, Busy, Progressive(JpegLayout{}));
    const size_t sof = bytes.find("\xFF\xC2");
    bytes[sof + 5] = char(height >> 8), bytes[sof + 6] = char(height);
    bytes[sof + 7] = char(width >> 8), bytes[sof + 8] = char(width);
    return bytes;
  };
  const std::string huge = dir.Write("huge.jpg", claiming(8000, 30000));
  ASSERT_LT(std::filesystem::file_size(huge), 4096);
  const ChildDecode refused = DecodeInChild(huge, 1);
  EXPECT_FALSE(refused.decoded);
  EXPECT_LT(refused.extraKb, 32 * 1024) << "the refusal allocated the coefficients first";
  const ChildDecode photo = DecodeInChild(dir.Write("photo.jpg", claiming(4000, 3000)), 1);
  EXPECT_TRUE(photo.decoded);
}

// A scan is a pass over the whole picture: a file of hundreds of scans with nothing in them
// froze the show for seconds. 100 decode, 101 are refused.
TEST_F(JpegCoefficientsTest, AFileOfMoreThanAHundredScansIsRefused) {
  const std::string bytes = fixtures::JpegBytes(64, 48, Busy, Progressive(JpegLayout{}));
  // The last scan (a refinement of luma's AC) again and again: libjpeg warns of the bogus
  // progression and reads each.
  const size_t last = bytes.rfind("\xFF\xDA");
  const std::string scan = bytes.substr(last, bytes.size() - 2 - last);
  const size_t scans = [&] {
    size_t n = 0;
    for (size_t at = bytes.find("\xFF\xDA"); at != std::string::npos;
         at = bytes.find("\xFF\xDA", at + 2))
      ++n;
    return n;
  }();
  auto withScans = [&](size_t total) {
    std::string more = bytes.substr(0, bytes.size() - 2);
    for (size_t i = scans; i < total; ++i) more += scan;
    return more + "\xFF\xD9";
  };
  for (int eighths : {8, 1}) {
    const std::string at = " at " + std::to_string(eighths) + "/8";
    EXPECT_TRUE(Ours(withScans(100), eighths)) << "100 scans" << at;
    EXPECT_FALSE(Ours(withScans(101), eighths)) << "101 scans" << at;
  }
}

}  // namespace
