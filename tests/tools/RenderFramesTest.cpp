// noxel-render's frame mode, run as a program: what it writes and what it traces.

#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Width and height from a PNG's header; {0, 0} when it is not a PNG.
std::pair<int, int> PngSize(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> h(24);
  if (!f.read(reinterpret_cast<char*>(h.data()), 24) || h[1] != 'P' || h[2] != 'N') return {0, 0};
  auto be = [&](int at) { return int(h[at] << 24 | h[at + 1] << 16 | h[at + 2] << 8 | h[at + 3]); };
  return {be(16), be(20)};
}

std::string Tool() { return std::string(NOXEL_BINARY_DIR) + "/tools/noxel-render"; }

TEST(RenderFrames, WritesTheFirstPaintAndOneScreenPerTickWithATrace) {
  testsupport::TempDir dir;
  dir.Write("user.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" +
                            std::string(NOXEL_SOURCE_DIR) + "/demo/pictures/\"\n\"SSST\"=\"2\"\n");
  std::string out = dir.Str() + "/frames";
  std::string output;
  int status = testsupport::RunCommand("NOXEL_REGISTRY=" + dir.Str() + " " + Tool() +
                                           " --screen 800x600 --frames 3 --out " + out +
                                           " --trace 2>/dev/null",
                                       output);
  ASSERT_EQ(status, 0) << output;
  for (int i = 0; i <= 3; ++i) {
    std::string png = out + "/frame-00" + std::to_string(i) + ".png";
    EXPECT_EQ(PngSize(png), (std::pair<int, int>{800, 600})) << png;
  }
  EXPECT_FALSE(fs::exists(out + "/frame-004.png")) << "exactly the frames asked for";
  // The first tick only starts the music: frames 0 and 1 show the same picture index.
  EXPECT_EQ(output,
            "frame 0: frameCounter 1 invalidRect 22 0 777 600\n"
            "frame 1: frameCounter 1 invalidRect 22 0 777 600\n"
            "frame 2: frameCounter 2 invalidRect 22 0 777 600\n"
            "frame 3: frameCounter 3 invalidRect 22 0 777 600\n");
}

TEST(RenderFrames, ASettingWithoutPicturesEndsWithStatusOne) {
  testsupport::TempDir dir;
  dir.Write("user.reg", "REGEDIT4\n");
  std::string output;
  int status = testsupport::RunCommand(
      "NOXEL_REGISTRY=" + dir.Str() + " " + Tool() + " --frames 2 --out " + dir.Str() + "/f 2>&1",
      output);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("no pictures"), std::string::npos) << output;
  EXPECT_GT(PngSize(dir.Str() + "/f/frame-000.png").first, 0) << "the idle screen is still written";
}

TEST(RenderFrames, BadOptionsGiveTheUsage) {
  for (const char* args : {"--screen 10x10 --out /tmp/x", "--frames", "--bogus", ""}) {
    std::string output;
    EXPECT_EQ(testsupport::RunCommand(Tool() + " " + args + " 2>&1", output), 2) << args;
    EXPECT_NE(output.find("usage"), std::string::npos) << args;
  }
}

}  // namespace
