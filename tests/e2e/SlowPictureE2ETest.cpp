// A picture that takes long to decode never holds the close: the saver decodes it off its
// window thread, and a key ends the show while that decode still runs.

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "tests/e2e/E2ESupport.h"
#include "tests/imaging/Fixtures.h"
#include "tests/support/TestSupport.h"

namespace e2e {
namespace {

constexpr int kStartMs = 30000;
constexpr int kEndMs = 15000;

// An interlaced RGB PNG of width x height whose rows hold fine detail, so that inflating and
// de-interlacing it costs its loader a noticeable time (tenths of a second here).
bool WriteSlowPng(const std::string& path, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  std::vector<png_byte> row(size_t(width) * 3);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned v = unsigned(x * 2654435761u ^ y * 40503u);
        row[size_t(x) * 3] = png_byte(x >> 4);
        row[size_t(x) * 3 + 1] = png_byte(y >> 4);
        row[size_t(x) * 3 + 2] = png_byte(v >> 28);
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// A progressive photo of 24 megapixels with fine detail: its scans are read whole before the
// first row comes out, tenths of a second of decoding.
bool WriteSlowJpeg(const std::string& path) {
  fixtures::JpegLayout layout;
  layout.progressive = true;
  const std::string bytes = fixtures::JpegBytes(
      6000, 4000,
      [](int x, int y) { return platform::Color((unsigned(x) * 2654435761u ^ y * 40503u)); },
      layout);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

struct SlowCase {
  const char* name;
  const char* file;
  bool (*write)(const std::string& path);
};

void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

class SlowPictureE2E : public DisplayTest<::testing::TestWithParam<SlowCase>> {
 protected:
  testsupport::ScopedRegistry registry;
  testsupport::TempDir pictures;
};

TEST_P(SlowPictureE2E, AKeyEndsTheSaverWhileItsFirstPictureStillDecodes) {
  const std::string path = pictures.Str() + "/" + GetParam().file;
  ASSERT_TRUE(GetParam().write(path));
  registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + pictures.Str() +
                     "/\"\n\"SSST\"=\"2\"\n\n");
  Child saver(SaverPath(), {"/s"},
              {{"DISPLAY", x.Display()},
               {"NOXEL_REGISTRY", registry.Dir().Str()},
               {"NOXEL_AUDIO_SINK", "fakesink sync=true"},
               {"NOXEL_LOG", "1"}});
  const std::string started = "decoding " + path + " off the window thread";
  const std::string finished = "decoded " + path + " off the window thread";
  // The positive signal: the saver has handed its first picture's decode to another thread.
  ASSERT_TRUE(WaitFor([&] { return saver.Stderr().find(started) != std::string::npos; }, kStartMs))
      << saver.Stderr();
  ASSERT_TRUE(e2e::Run(x.Display(), {"xdotool", "key", "a"}));
  const auto keyed = std::chrono::steady_clock::now();
  EXPECT_EQ(saver.Wait(kEndMs), std::optional<int>(0)) << saver.Stderr();
  // For the record only: the close follows the key, not the decode.
  RecordProperty("close_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - keyed)
                                     .count()));
  const std::string log = saver.Stderr();
  const size_t gaveUp = log.find("decoding " + path + " was interrupted");
  ASSERT_NE(gaveUp, std::string::npos) << "the window thread stopped waiting on the key:\n" << log;
  // The decode either still ran when the saver ended (a loader that cannot be stopped), or
  // gave way after the window thread had stopped waiting for it: never did the close wait.
  const size_t end = log.find(finished);
  if (end != std::string::npos) {
    EXPECT_GT(end, gaveUp) << log;
    EXPECT_EQ(log.compare(end, finished.size() + 26, finished + " after the show gave it up"), 0)
        << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SlowPictureE2E,
    ::testing::Values(SlowCase{"InterlacedPng", "large.png",
                               [](const std::string& p) { return WriteSlowPng(p, 5600, 5600); }},
                      SlowCase{"ProgressiveJpeg", "large.jpg", WriteSlowJpeg}),
    [](const ::testing::TestParamInfo<SlowCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
