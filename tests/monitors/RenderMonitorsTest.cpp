// noxel-render with several monitors, run as a program: one whole-screen PNG per frame, each
// monitor laid out as a single show of its size, and different pictures side by side.

#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// Pixels lie row by row from the top, so (x, y) sits at y * width + x. At does no bounds check: x
// and y must stay below width and height. A default Png, 0 by 0, is what a failed read returns.
struct Png {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Reads in the two steps of libpng's simplified API, begin for the header and finish for the
// pixels. Width and height are set after both succeed, so a failure at either step leaves the
// picture 0 by 0.
Png ReadPng(const std::string& path) {
  Png out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // Set between the two calls because PNG_IMAGE_SIZE computes the buffer from it and the finish
  // call converts to it.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return out;
  out.width = int(image.width);
  out.height = int(image.height);
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  // Packs three bytes into one number: 0x12, 0x34, 0x56 become 0x123456.
  for (size_t i = 0; i < out.pixels.size(); ++i)
    out.pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return out;
}

// Light pixels inside a rectangle: text (credit line, banner) or a picture.
int LightPixels(const Png& png, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      uint32_t c = png.At(x, y);
      // All three channels must exceed 0xC0, so pure red, 0xFF0000, does not count as light. The
      // right and bottom edges are exclusive.
      if (((c >> 16) & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0) ++n;
    }
  return n;
}

std::string Tool() { return std::string(NOXEL_BINARY_DIR) + "/tools/noxel-render"; }

class RenderMonitors : public ::testing::Test {
 protected:
  // Must run before Render, which points the tool at this same folder through NOXEL_REGISTRY.
  void Write(int style) {
    dir.Write("user.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" +
                              std::string(NOXEL_SOURCE_DIR) + "/demo/pictures/\"\n\"SSST\"=\"" +
                              std::to_string(style) + "\"\n\"SSTX\"=\"Two monitors\"\n");
  }
  // Error output is discarded, so output holds just the trace and whatever else goes to standard
  // output. The pictures land in the folder from which Frame builds its names.
  int Render(const std::string& screen, int frames, std::string& output) {
    return testsupport::RunCommand("NOXEL_REGISTRY=" + dir.Str() + " " + Tool() + " --screen " +
                                       screen + " --frames " + std::to_string(frames) + " --out " +
                                       dir.Str() + "/frames --trace 2>/dev/null",
                                   output);
  }
  // Frame(2) gives /frames/frame-002.png below the temporary folder.
  std::string Frame(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frames/frame-%03d.png", i);
    return dir.Str() + name;
  }
  testsupport::TempDir dir;
};

TEST_F(RenderMonitors, EachMonitorIsASingleShowOfItsSizeWithItsOwnPictures) {
  Write(2);  // Slide Show: frameCounter is the picture shown
  std::string output;
  ASSERT_EQ(Render("1920x1080+1280x1024", 3, output), 0) << output;
  // Each show's geometry is its monitor's: the picture area spans 22 .. width - 45 + 22.
  std::smatch m;
  std::vector<int> counters[2];
  // The groups are monitor, frame, counter, then the rectangle's right and bottom edges; its left
  // and top are fixed at 22 and 0 in the pattern.
  std::regex line("monitor (\\d) frame (\\d): frameCounter (\\d+) invalidRect 22 0 (\\d+) (\\d+)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    int monitor = std::stoi((*it)[1]);
    // 1920 - 45 + 22 = 1897 and 1280 - 45 + 22 = 1257.
    EXPECT_EQ(std::stoi((*it)[4]), monitor == 0 ? 1897 : 1257);
    EXPECT_EQ(std::stoi((*it)[5]), monitor == 0 ? 1080 : 1024);
    counters[monitor].push_back(std::stoi((*it)[3]));
  }
  // Three frames are asked for and four trace lines per monitor expected. Both sizes are asserted
  // first because the loop below indexes each list up to 3.
  ASSERT_EQ(counters[0].size(), 4u) << output;
  ASSERT_EQ(counters[1].size(), 4u) << output;
  EXPECT_EQ(counters[0], (std::vector<int>{1, 1, 2, 3})) << "the first show as a single one";
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NE(counters[0][i], counters[1][i]) << "frame " << i << " shows one picture twice";

  Png png = ReadPng(Frame(2));
  // The widths add up, 1920 + 1280 = 3200, while the height is that of the taller monitor.
  ASSERT_EQ(png.width, 3200);
  ASSERT_EQ(png.height, 1080);
  // A credit line down each monitor's left strip, a banner along each monitor's bottom strip.
  EXPECT_GT(LightPixels(png, 0, 0, 45, 1020), 50) << "credit line, left monitor";
  // The right monitor starts at x = 1920 and its left strip is 45 wide, hence 1965. The bottom
  // strip is 60 high, so this strip is searched down to 1024 - 60 = 964.
  EXPECT_GT(LightPixels(png, 1920, 0, 1965, 964), 50) << "credit line, right monitor";
  EXPECT_GT(LightPixels(png, 45, 1020, 1920, 1080), 50) << "banner, left monitor";
  EXPECT_GT(LightPixels(png, 1965, 964, 3200, 1024), 50) << "banner, right monitor";
  EXPECT_EQ(LightPixels(png, 1920, 1024, 3200, 1080), 0) << "below the shorter monitor: nothing";
  // These columns lie right of the picture area, which ends at 1897, and above the banner strip.
  EXPECT_EQ(LightPixels(png, 1900, 0, 1920, 1020), 0) << "the left show keeps to its monitor";
}

TEST_F(RenderMonitors, ThreeMonitorsOfMixedSizesEachGetAShow) {
  Write(1);  // Tiles
  std::string output;
  ASSERT_EQ(Render("800x600+800x600+640x480", 2, output), 0) << output;
  Png png = ReadPng(Frame(2));
  // 800 + 800 + 640 = 2240, and the tallest monitor is 600 high.
  EXPECT_EQ(png.width, 2240);
  EXPECT_EQ(png.height, 600);
  // 480 is the height of the shortest monitor, so the same rectangle fits inside all three.
  for (int left : {0, 800, 1600}) EXPECT_GT(LightPixels(png, left, 0, left + 45, 480), 20) << left;
}

TEST_F(RenderMonitors, BadMonitorListsGiveTheUsage) {
  // In turn: an empty entry at the end, an empty entry at the start, a 50x50 monitor and an entry
  // with three numbers. Each must end the tool with exit status 2.
  for (const char* screen : {"1920x1080+", "+1280x1024", "1920x1080+50x50", "1920x1080x1"}) {
    std::string output;
    EXPECT_EQ(
        testsupport::RunCommand(Tool() + " --screen " + screen + " --out /tmp/x 2>&1", output), 2)
        << screen;
  }
}

}  // namespace
