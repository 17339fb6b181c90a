// The built noxel-saver under a private Xvfb, driven as a user and a host would drive it.

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestSupport.h"

namespace e2e {
namespace {

// Runs the built saver as a child process on the test's own display and judges it from outside, by
// mapped windows, grabbed pixels, exit status and stderr. A test writes its settings first, then
// starts the saver, which finds the settings folder and the display through its environment. Tests
// that send input or a signal wait for the saver's window before they do so. What then ends the
// saver differs: input, SIGTERM, the loss of the host window or of the display, or a start that
// cannot succeed.
constexpr int kStartMs = 30000;  // generous: the first GStreamer run scans its plugins
constexpr int kEndMs = 15000;
// How long a saver that should stay is watched for an unwanted exit.
constexpr int kStaysMs = 1500;

class SaverE2E : public DisplayTest<> {
 protected:
  // saverValues is raw registry text, so each value needs its own "name"=value line with a line
  // end. Left empty, the Screen Savers section is not written at all.
  void WriteStore(const std::string& saverValues = "", int style = 2) {
    std::string body = "[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + SourceDir() +
                       "/demo/pictures/\"\n\"SSST\"=\"" + std::to_string(style) +
                       "\"\n\"SSTX\"=\"Noxel end-to-end\"\n\"SSMF\"=\"" + SourceDir() +
                       "/demo/music/loop.wav\"\n\n";
    if (!saverValues.empty())
      body +=
          "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Screen "
          "Savers]\n" +
          saverValues;
    registry.WriteUser(body);
  }

  // The fakesink discards the sound but keeps to the clock, so the music runs in real time without
  // a sound card.
  std::map<std::string, std::string> Env() const {
    return {{"DISPLAY", x.Display()},
            {"NOXEL_REGISTRY", registry.Dir().Str()},
            {"NOXEL_AUDIO_SINK", "fakesink sync=true"}};
  }

  std::unique_ptr<Child> Start(const std::vector<std::string>& args) {
    return std::make_unique<Child>(SaverPath(), args, Env());
  }

  // Waits for the full-screen window and for its first frame to be on screen.
  bool WaitForSaverWindow() {
    return WaitFor(
        [this] {
          // The windows are asked for anew on each poll. Only one at 0,0 with the root's full size
          // counts, 1024x768 on the default Xvfb.
          for (auto& w : conn->MappedTopWindows())
            if (w.overrideRedirect && w.x == 0 && w.y == 0 && w.width == conn->Width() &&
                w.height == conn->Height())
              return true;
          return false;
        },
        kStartMs);
  }

  // False when xdotool fails, so callers assert on it: input that was never sent must not pass for
  // input the saver ignored.
  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::Run(x.Display(), argv);
  }

  // Declared in the fixture, so it outlives the child processes, which are locals of the test
  // bodies.
  testsupport::ScopedRegistry registry;
};

TEST_F(SaverE2E, CoversTheScreenAndEndsWithStatusZeroOnAKey) {
  WriteStore();
  auto saver = Start({"/s"});
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  // Wait gives nullopt while the process runs. Any exit, even with status 0, fills the optional
  // and fails this check.
  EXPECT_FALSE(saver->Wait(kStaysMs)) << "the saver ended by itself";
  ASSERT_TRUE(Xdotool({"key", "a"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
}

struct InputCase {
  const char* name;
  std::vector<std::string> xdotool;
  bool closes;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SaverInputE2E : public SaverE2E, public ::testing::WithParamInterface<InputCase> {};

TEST_P(SaverInputE2E, EndsOnlyOnTheInputThatShould) {
  WriteStore();
  auto saver = Start({"/s"});
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  ASSERT_TRUE(Xdotool(GetParam().xdotool));
  if (GetParam().closes) {
    EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << GetParam().name;
  } else {
    EXPECT_FALSE(saver->Wait(kStaysMs)) << GetParam().name << " must not end the saver";
    // Ending on Escape shows that the saver was still listening and had not merely hung through
    // the ignored input.
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0));
  }
}

// mousemove takes absolute positions and the pointer starts at (500, 400), so 503,400 is 3 pixels
// across and 500,404 is 4 pixels down. With no threshold in the store, the limit must lie between
// the two. Button 4 is the wheel turned up.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SaverInputE2E,
    ::testing::Values(InputCase{"left_click", {"click", "1"}, true},
                      InputCase{"right_click", {"click", "3"}, true},
                      InputCase{"wheel", {"click", "4"}, false},
                      InputCase{"move_3_pixels", {"mousemove", "503", "400"}, false},
                      InputCase{"move_4_pixels", {"mousemove", "500", "404"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaverE2E, ACloseRequestFromAnotherClientIsIgnored) {
  WriteStore();
  auto saver = Start({"/s"});
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  for (auto& w : conn->MappedTopWindows())
    if (w.overrideRedirect) conn->SendDeleteRequest(w.id);
  EXPECT_FALSE(saver->Wait(kStaysMs)) << "a delete request is not a reason to close";
  ASSERT_TRUE(Xdotool({"key", "space"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0));
}

TEST_F(SaverE2E, ThresholdZeroOrNegativeEndsOnTheSmallestMove) {
  // As a signed 32-bit number, ffffffff is -1.
  for (const char* value : {"dword:00000000", "dword:ffffffff"}) {
    WriteStore(std::string("\"Mouse Threshold\"=") + value + "\n");
    // The first pass leaves the pointer at (501, 400). Without this warp, before the saver starts,
    // the second pass would move it to where it already is and cause no motion.
    conn->WarpPointer(500, 400);
    auto saver = Start({"/s"});
    ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
    ASSERT_TRUE(Xdotool({"mousemove", "501", "400"}));
    EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << "threshold " << value;
  }
}

TEST_F(SaverE2E, SigtermEndsTheSaverCleanly) {
  WriteStore();
  auto saver = Start({"/s"});
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  saver->Signal(SIGTERM);
  EXPECT_TRUE(saver->EndsKilledBy(SIGTERM, kEndMs));
  EXPECT_TRUE(WaitFor([this] { return conn->MappedTopWindows().empty(); }, kEndMs))
      << "the window goes with the process";
}

// The saver ends by itself, with status 1 so that a host can tell a lost display from a normal
// end, and says why under NOXEL_LOG=1.
TEST_F(SaverE2E, TheXServerGoingAwayEndsTheSaverWithStatusOne) {
  WriteStore();
  auto env = Env();
  env["NOXEL_LOG"] = "1";
  auto saver = std::make_unique<Child>(SaverPath(), std::vector<std::string>{"/s"}, env);
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  // The test's own connection closes before its server dies; conn is null from here on.
  conn.reset();
  x.Kill();
  std::optional<int> status = saver->Wait(kEndMs);
  // Checked before the dereference, and apart from the value: no status means a hang, -1 a death
  // by signal.
  ASSERT_TRUE(status.has_value()) << "the saver hangs without its display";
  EXPECT_EQ(*status, 1) << "not a plain exit with status 1\n" << saver->Stderr();
  EXPECT_NE(saver->Stderr().find("display connection lost"), std::string::npos) << saver->Stderr();
}

TEST_F(SaverE2E, WithoutPicturesTheSaverEndsByItself) {
  registry.WriteUser("");
  auto saver = Start({"/s"});
  // This wait covers the start-up as well as the end, hence the longer limit.
  EXPECT_EQ(saver->Wait(kStartMs), std::optional<int>(0)) << saver->Stderr();
}

// The preview: a host window of the screen's size, so the banner strip shows too.
class PreviewE2E : public SaverE2E {
 protected:
  // Pixels that are white or the light grey of anti-aliased white text.
  int WhiteIn(xcb_window_t w, int x0, int y0, int width, int height) {
    int n = 0;
    // Each comparison adds 0 or 1, and all three channels must reach 0xC0: 0xC0C0C0 counts, yellow
    // 0xFFFF00 does not.
    for (uint32_t p : conn->Grab(w, x0, y0, width, height))
      n += (p >> 16) >= 0xC0 && ((p >> 8) & 0xFF) >= 0xC0 && (p & 0xFF) >= 0xC0;
    return n;
  }
};

TEST_F(PreviewE2E, DrawsTheCreditLineAndAMovingBannerAndEndsWithItsHost) {
  WriteStore();
  xcb_window_t host = conn->CreateHostWindow(0, 0, conn->Width(), conn->Height());
  auto saver = Start({"/p", std::to_string(host)});
  // The host is white; once the preview covers it, the left strip is black but for the text.
  EXPECT_TRUE(WaitFor(
      [&] {
        // At a height of 768 the strip holds 45 * 708 = 31860 pixels, so the count must lie
        // between 51 and 7964. An uncovered white host would give 31860 and is turned away by the
        // upper limit.
        int white = WhiteIn(host, 0, 0, 45, conn->Height() - 60);
        return white > 50 && white < 45 * (conn->Height() - 60) / 4;
      },
      kStartMs))
      << "no credit line in the left strip\n"
      << saver->Stderr();
  const int stripY = conn->Height() - 60;
  std::vector<uint32_t> first;
  // Fatal on failure, since first would stay empty and the comparison below would then find a
  // difference at once.
  ASSERT_TRUE(WaitFor(
      [&] {
        if (WhiteIn(host, 0, stripY, conn->Width(), 60) < 50) return false;
        first = conn->Grab(host, 0, stripY, conn->Width(), 60);
        return true;
      },
      kStartMs))
      << "no banner text";
  EXPECT_TRUE(
      WaitFor([&] { return conn->Grab(host, 0, stripY, conn->Width(), 60) != first; }, kEndMs))
      << "the banner does not move";
  conn->DestroyWindow(host);
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << "the preview outlived its host";
}

TEST_F(PreviewE2E, ABadWindowIdOrNoDisplayEndsAtOnceWithStatusOne) {
  WriteStore();
  // 4000000 is 0x3d0900, an id this test has created no window for.
  auto bad = Start({"/p", "4000000"});
  EXPECT_EQ(bad->Wait(kEndMs), std::optional<int>(1));
  EXPECT_NE(bad->Stderr().find("noxel-saver:"), std::string::npos) << "one line says why";

  auto env = Env();
  env["DISPLAY"] = ":9876";
  // Built directly because Start always passes Env(), which names the running display.
  Child noDisplay(SaverPath(), {"/s"}, env);
  EXPECT_EQ(noDisplay.Wait(kEndMs), std::optional<int>(1));
  EXPECT_NE(noDisplay.Stderr().find("display"), std::string::npos);
}

}  // namespace
}  // namespace e2e
