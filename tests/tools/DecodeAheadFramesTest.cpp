// The decode-ahead worker changes when pictures are decoded, never what is shown: every frame
// noxel-render writes for each style is byte for byte the frame written with the worker off.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string Tool() { return std::string(NOXEL_BINARY_DIR) + "/tools/noxel-render"; }

std::string Bytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct StyleCase {
  const char* name;
  int style;
  int frames;  // enough for several pictures (Bouncing slides: two laps)
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }

class DecodeAheadFrames : public ::testing::TestWithParam<StyleCase> {};

TEST_P(DecodeAheadFrames, EveryFrameIsTheFrameRenderedWithoutTheWorker) {
  const StyleCase& c = GetParam();
  testsupport::TempDir dir;
  // The demo folder: JPEGs decoded at several scales, BMPs through the other loaders, a GIF
  // keyed by its top-left colour.
  dir.Write("user.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" +
                            std::string(NOXEL_SOURCE_DIR) + "/demo/pictures/\"\n\"SSST\"=\"" +
                            std::to_string(c.style) + "\"\n\"SSSP\"=\"1\"\n");
  auto render = [&](const std::string& env, const std::string& out, std::string& log) {
    return testsupport::RunCommand(env + " NOXEL_LOG=1 NOXEL_REGISTRY=" + dir.Str() + " " + Tool() +
                                       " --screen 320x240 --frames " + std::to_string(c.frames) +
                                       " --out " + out + " 2>&1",
                                   log);
  };
  std::string offLog, onLog;
  ASSERT_EQ(render("NOXEL_DECODE_AHEAD=0", dir.Str() + "/off", offLog), 0) << offLog;
  ASSERT_EQ(render("", dir.Str() + "/on", onLog), 0) << onLog;
  EXPECT_EQ(Count(offLog, "decode ahead of"), 0) << "the switch turns the worker off";
  EXPECT_GE(Count(onLog, ": prepared"), 1)
      << "the worker decoded at least one picture before the style loaded it:\n"
      << onLog;

  int compared = 0;
  for (const auto& entry : fs::directory_iterator(dir.Str() + "/off")) {
    const fs::path on = fs::path(dir.Str() + "/on") / entry.path().filename();
    ASSERT_TRUE(fs::exists(on)) << on;
    ASSERT_EQ(Bytes(entry.path()), Bytes(on)) << entry.path().filename() << " differs";
    ++compared;
  }
  EXPECT_EQ(compared, c.frames + 1) << "the first paint and one frame per tick";
}

INSTANTIATE_TEST_SUITE_P(
    AllStyles, DecodeAheadFrames,
    ::testing::Values(StyleCase{"Kaleidoscope", 0, 30}, StyleCase{"Tiles", 1, 30},
                      StyleCase{"SlideShow", 2, 14}, StyleCase{"RandomSlides", 3, 20},
                      StyleCase{"BouncingSlides", 4, 150}, StyleCase{"Tunnel", 5, 120}),
    [](const ::testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.name); });

}  // namespace
