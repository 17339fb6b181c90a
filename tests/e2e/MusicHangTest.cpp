// The built noxel-saver with music files that must not hold it: a FIFO that nobody writes (its
// opening would block for good), a file that does not exist and one GStreamer cannot play. The
// saver says why under NOXEL_LOG=1, and a key, or SIGTERM, still ends it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestSupport.h"

namespace e2e {
namespace {

constexpr int kStartMs = 30000;  // generous: the first GStreamer run scans its plugins
constexpr int kEndMs = 15000;

struct MusicCase {
  const char* name;
  // Makes the music file in the folder and returns its path.
  std::function<std::string(const testsupport::TempDir&)> make;
  const char* logLine;
};

void PrintTo(const MusicCase& c, std::ostream* os) { *os << c.name; }

class MusicHangE2E : public DisplayTest<::testing::TestWithParam<MusicCase>> {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (HasFatalFailure()) return;
    music = GetParam().make(registry.Dir());
    registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + SourceDir() +
                       "/demo/pictures/\"\n\"SSST\"=\"2\"\n\"SSMF\"=\"" + music + "\"\n");
  }

  std::unique_ptr<Child> StartSaver() {
    return std::make_unique<Child>(
        SaverPath(), std::vector<std::string>{"/s"},
        std::map<std::string, std::string>{{"DISPLAY", x.Display()},
                                           {"NOXEL_REGISTRY", registry.Dir().Str()},
                                           {"NOXEL_AUDIO_SINK", "fakesink sync=true"},
                                           {"NOXEL_LOG", "1"}});
  }

  // The first frame tick has tried the music once it has said why it plays none.
  bool WaitForMusicVerdict(Child& saver) {
    std::string expected = music + ": " + GetParam().logLine;
    return WaitFor([&] { return saver.Stderr().find(expected) != std::string::npos; }, kStartMs);
  }

  testsupport::ScopedRegistry registry;
  std::string music;
};

TEST_P(MusicHangE2E, TheSaverSaysWhyAndAKeyEndsIt) {
  auto saver = StartSaver();
  ASSERT_TRUE(WaitForMusicVerdict(*saver)) << saver->Stderr();
  ASSERT_TRUE(e2e::Run(x.Display(), {"xdotool", "key", "a"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
}

TEST_P(MusicHangE2E, SigtermEndsIt) {
  auto saver = StartSaver();
  ASSERT_TRUE(WaitForMusicVerdict(*saver)) << saver->Stderr();
  saver->Signal(SIGTERM);
  EXPECT_TRUE(saver->EndsKilledBy(SIGTERM, kEndMs)) << saver->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Music, MusicHangE2E,
                         ::testing::Values(MusicCase{"Fifo",
                                                     [](const testsupport::TempDir& d) {
                                                       std::string path = d.Str() + "/music.wav";
                                                       return mkfifo(path.c_str(), 0600) == 0
                                                                  ? path
                                                                  : std::string();
                                                     },
                                                     "not a regular file"},
                                           MusicCase{"Missing",
                                                     [](const testsupport::TempDir& d) {
                                                       return d.Str() + "/no-such-music.mp3";
                                                     },
                                                     "no such file"},
                                           MusicCase{"Unplayable",
                                                     [](const testsupport::TempDir& d) {
                                                       return d.Write("noise.mp3",
                                                                      std::string(4000, '\x5a'));
                                                     },
                                                     "GStreamer cannot play this file"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
