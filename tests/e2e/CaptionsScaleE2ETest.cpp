// The running saver on a private Xvfb: a photo's caption as its EXIF header gives it, and the
// text, the strips and the picture area at 96 and 192 dpi (Xft.dpi set with xrdb).

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/Font.h"
#include "platform/Text.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/imaging/Fixtures.h"
#include "tests/support/TestSupport.h"

namespace e2e {
namespace {

constexpr int kStartMs = 30000;  // generous: the first GStreamer run scans its plugins
constexpr uint32_t kBlue = 0x3366CC;

class CaptionsScaleE2E : public DisplayTest<> {
 protected:
  std::string Folder() {
    const std::string folder = registry.Dir().Str() + "/pictures/";
    std::filesystem::create_directories(folder);
    return folder;
  }
  // Slide Show at speed factor 1 with more values of the store.
  void WriteStore(const std::string& folder, const std::string& more) {
    registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + folder +
                       "\"\n\"SSST\"=\"2\"\n\"SSSP\"=\"0\"\n\"SSTX\"=\"Hello\"\n" + more + "\n");
  }
  std::unique_ptr<Child> Start(std::vector<std::string> args = {"/s"}) {
    return std::make_unique<Child>(
        SaverPath(), args,
        std::map<std::string, std::string>{{"DISPLAY", x.Display()},
                                           {"NOXEL_REGISTRY", registry.Dir().Str()},
                                           {"NOXEL_AUDIO_SINK", "fakesink sync=true"},
                                           {"LC_ALL", "C.UTF-8"}});
  }
  std::vector<uint32_t> Shot(const platform::Rect& r) {
    return conn->Grab(conn->Root(), r.left, r.top, r.Width(), r.Height());
  }

  testsupport::ScopedRegistry registry;
};

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
  }
  return true;
}

// The caption band as the saver must draw it: the band's own pixels over the photo's colour,
// the text in the caption font (Tahoma's substitute, 18-pixel cell at 100 %).
std::unique_ptr<platform::Image> ExpectedBand(int width, int height, uint32_t photo,
                                              const std::string& text) {
  auto image = platform::Image::CreateForOverwrite(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image->Row(y)[x] = photo;
  platform::FontDesc desc;
  desc.height = 18;
  auto font = platform::Font::Create(desc);
  platform::DrawTextBand(*image, platform::Region(image->Bounds()), *font, {0, 0, width, height}, 4,
                         text, 0xFFFFFF, 150);
  return image;
}

int Differing(const std::vector<uint32_t>& shot, const platform::Image& expected) {
  int n = 0;
  for (int y = 0; y < expected.Height(); ++y)
    for (int x = 0; x < expected.Width(); ++x)
      n += !Near(shot[size_t(y) * expected.Width() + x], expected.Row(y)[x], 24);
  return n;
}

TEST_F(CaptionsScaleE2E, ThePhotosDateAndDescriptionUnderIt) {
  fixtures::JpegLayout layout;
  layout.app1 = {fixtures::ExifPayload({"2019:07:14 15:30:00", "Harbour at dusk", ""})};
  const std::string folder = Folder();
  std::ofstream(folder + "harbour.jpg", std::ios::binary) << fixtures::JpegBytes(
      300, 200, [](int, int) { return kBlue; }, layout);
  WriteStore(folder, "\"SSCP\"=\"9\"\n");
  auto saver = Start();
  // Doubled to 600 x 400 and centred: (212, 154, 812, 554) on 1024 x 768.
  const platform::Rect picture{212, 154, 812, 554};
  const std::string text = "14 July 2019 \xC2\xB7 Harbour at dusk";
  std::vector<uint32_t> band;
  int bandHeight = 0;
  const bool seen = WaitFor(
      [&] {
        // The band is as high as the caption font's cell and its padding; its top is the first
        // row from the picture's bottom up that is not darkened.
        auto column = Shot({picture.left + 2, picture.top, picture.left + 3, picture.bottom});
        if (column.empty() || !Near(column[0], kBlue, 6)) return false;
        int h = 0;
        while (h < int(column.size()) && !Near(column[column.size() - 1 - h], kBlue, 6)) ++h;
        if (h < 10 || h > 60) return false;
        bandHeight = h;
        band = Shot({picture.left, picture.bottom - h, picture.right, picture.bottom});
        return true;
      },
      kStartMs);
  ASSERT_TRUE(seen) << saver->Stderr();
  const uint32_t photo =
      Shot({picture.left + 2, picture.top + 2, picture.left + 3, picture.top + 3})[0];
  const int total = picture.Width() * bandHeight;
  const int right = Differing(band, *ExpectedBand(picture.Width(), bandHeight, photo, text));
  const int wrong = Differing(band, *ExpectedBand(picture.Width(), bandHeight, photo,
                                                  "15 July 2019 \xC2\xB7 Harbour at dusk"));
  if (right > total / 100) SaveScreenshot(band, picture.Width(), bandHeight, "caption-band");
  EXPECT_LE(right, total / 100) << "the band does not show \"" << text << "\"";
  EXPECT_GT(wrong, right + 20) << "the check must tell one date from another";
  saver->Signal(SIGTERM);
  (void)saver->Wait(15000);
}

// The credit line's width on screen (its letters run bottom to top) and where the picture
// lies, with the display at dpi.
struct Layout {
  int creditWidth = 0;
  platform::Rect picture;
};

TEST_F(CaptionsScaleE2E, At192DpiTheTextDoublesAndTheAreaShrinks) {
  const std::string folder = Folder();
  ASSERT_TRUE(testsupport::WriteBmp(folder + "a.bmp", 600, 400, [](int, int) { return kBlue; }));
  WriteStore(folder, "");
  Layout seen[2];
  for (int i = 0; i < 2; ++i) {
    const std::string resources = i == 0 ? "Xft.dpi: 96" : "Xft.dpi: 192";
    ASSERT_TRUE(e2e::Run(x.Display(), {"sh", "-c", "echo '" + resources + "' | xrdb -load -"}));
    auto saver = Start();
    const int strip = i == 0 ? 45 : 90;
    const bool shown = WaitFor(
        [&] {
          auto px = Shot({0, 0, conn->Width(), conn->Height()});
          if (px.empty()) return false;
          Layout l;
          platform::Rect box{conn->Width(), conn->Height(), 0, 0};
          int creditLeft = strip, creditRight = 0;
          for (int y = 0; y < conn->Height(); ++y) {
            for (int x = 0; x < conn->Width(); ++x) {
              const uint32_t p = px[size_t(y) * conn->Width() + x];
              if (x < strip && (p & 0xFF) > 0xC0 && (p >> 16) > 0xC0) {
                creditLeft = std::min(creditLeft, x);
                creditRight = std::max(creditRight, x + 1);
              }
              if (Near(p, kBlue, 8)) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
              }
            }
          }
          if (box.IsEmpty() || creditRight == 0) return false;
          l.creditWidth = creditRight - creditLeft;
          l.picture = box;
          seen[i] = l;
          return true;
        },
        kStartMs);
    ASSERT_TRUE(shown) << saver->Stderr();
    saver->Signal(SIGTERM);
    (void)saver->Wait(15000);
  }
  // 96 dpi: the doubled 1200 x 800 fits 979 x 652 at (22, 28); 192 dpi: strips of 90 and 120
  // leave 934 x 648, which it fits as 934 x 622 at (45, 13).
  EXPECT_EQ(seen[0].picture, (platform::Rect{22, 28, 1001, 680}));
  EXPECT_EQ(seen[1].picture, (platform::Rect{45, 13, 979, 635}));
  EXPECT_NEAR(seen[1].creditWidth, 2 * seen[0].creditWidth, 2)
      << "the credit line's height, " << seen[0].creditWidth << " at 96 dpi";
}

}  // namespace
}  // namespace e2e
