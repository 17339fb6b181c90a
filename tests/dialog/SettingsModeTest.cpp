// noxel-saver /c as a black box on a private display, driven by the keyboard as a user would:
// the dialog appears, keys end it, only Enter or "Do it!" stores anything, and a first run
// creates the settings.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Registry.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kStartMs = 20000;
constexpr int kEndMs = 20000;
constexpr const char* kTitle = "Noxel Screen Saver Settings";

class SettingsModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    registry.WriteUser(
        "[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSTX\"=\"Hello\"\n\"SSSP\"=\"3\"\n"
        "\"SSST\"=\"5\"\n\"SSMT\"=\"2\"\n\n");
    before = UserFile();
  }

  std::string UserFile() const {
    std::ifstream f(registry.Dir().Str() + "/user.reg", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  std::unique_ptr<e2e::Child> Start(const std::map<std::string, std::string>& extraEnv = {}) {
    std::map<std::string, std::string> env = {{"DISPLAY", x.Display()},
                                              {"NOXEL_REGISTRY", registry.Dir().Str()},
                                              {"HOME", home.Str()},
                                              {"XDG_CONFIG_HOME", home.Str() + "/.config"}};
    env.insert(extraEnv.begin(), extraEnv.end());
    return std::make_unique<e2e::Child>(e2e::SaverPath(), std::vector<std::string>{"/c"}, env);
  }

  std::optional<std::string> Stored(const char* name) const {
    auto key = platform::RegKey::Open(platform::RegRoot::CurrentUser, "Software\\Corvane");
    if (!key) return std::nullopt;
    return key->QueryString(name);
  }

  // Keys pressed one after another, each as xdotool names it ("alt+t", "Tab").
  bool Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"key", "--delay", "50"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Xdotool(args);
  }
  bool Type(const std::string& text) { return Xdotool({"type", "--delay", "20", text}); }

  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::Run(x.Display(), argv);
  }

  // Waits for the dialog's window and gives it the keyboard focus.
  bool WaitForDialog(const std::string& title = kTitle) {
    return e2e::WaitFor(
        [&] {
          return Xdotool({"search", "--onlyvisible", "--name", title, "windowfocus", "--sync"});
        },
        kStartMs);
  }

  e2e::Xvfb x;
  testsupport::ScopedRegistry registry;
  testsupport::TempDir home;
  std::string before;
};

TEST_F(SettingsModeTest, EscapeClosesTheDialogAndStoresNothing) {
  auto saver = Start();
  ASSERT_TRUE(WaitForDialog()) << "no window titled " << kTitle << "\n" << saver->Stderr();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
  EXPECT_EQ(UserFile(), before);
}

TEST_F(SettingsModeTest, EnterPressesDoItAndStoresTheShownValues) {
  auto saver = Start();
  ASSERT_TRUE(WaitForDialog()) << saver->Stderr();
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
  std::string after = UserFile();
  EXPECT_NE(after.find("\"SSSP\"=\"1\""), std::string::npos) << after;
  EXPECT_NE(after.find("\"SSST\"=\"5\""), std::string::npos) << after;
  EXPECT_NE(after.find("\"SSMT\"=\"1\""), std::string::npos) << after;
  EXPECT_NE(after.find("\"SSTX\"=\"Hello\""), std::string::npos) << after;
}

TEST_F(SettingsModeTest, AFirstRunShowsTheDefaultsAndEnterCreatesTheSettings) {
  std::filesystem::remove(registry.Dir().Str() + "/user.reg");
  std::filesystem::create_directories(home.Path() / "Pictures");
  auto saver = Start();
  ASSERT_TRUE(WaitForDialog()) << saver->Stderr();
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
  EXPECT_EQ(Stored("SSVC"), home.Str() + "/Pictures/");
  EXPECT_EQ(Stored("SSSF"), "1");
  EXPECT_EQ(Stored("SSSP"), "0");
  EXPECT_EQ(Stored("SSST"), "0");
  EXPECT_EQ(Stored("SSMT"), "0");
  EXPECT_EQ(Stored("SSTX"), "");
}

TEST_F(SettingsModeTest, MnemonicsAndTabReachEveryFieldAndUntouchedBytesSurvive) {
  // A music path that is not UTF-8 must still name its file after "Do it!".
  registry.WriteUser(
      "[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSTX\"=\"Hello\"\n"
      "\"SSMF\"=hex(1):2f,6d,2f,63,61,66,e9,2e,77,61,76,00\n\"SSVC\"=\"/old/\"\n"
      "\"SSSF\"=\"0\"\n\"SSSP\"=\"0\"\n\n");
  auto saver = Start();
  ASSERT_TRUE(WaitForDialog()) << saver->Stderr();
  ASSERT_TRUE(Keys({"alt+t", "ctrl+a"}));
  ASSERT_TRUE(Type("Typed"));
  ASSERT_TRUE(Keys({"alt+p", "ctrl+a"}));
  ASSERT_TRUE(Type("/new/pics/"));
  // From the pictures field, Tab passes its "..." button and lands on the subfolder switch.
  ASSERT_TRUE(Keys({"Tab", "Tab", "space"}));
  // The lists have no edit field: arrows choose, and typed letters cannot make a value that is
  // no item (the classic lists stored "-1" for them).
  ASSERT_TRUE(Keys({"alt+e", "Down", "Down"}));
  ASSERT_TRUE(Keys({"alt+s"}));
  ASSERT_TRUE(Type("Slideshow"));
  ASSERT_TRUE(Keys({"alt+a", "ctrl+a"}));
  ASSERT_TRUE(Type("4"));
  // Alt+N ticks the first caption, as Alt+I ticks "Include subfolders".
  ASSERT_TRUE(Keys({"alt+o", "Down", "alt+n"}));
  ASSERT_TRUE(Keys({"alt+d"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
  EXPECT_EQ(Stored("SSTX"), "Typed");
  EXPECT_EQ(Stored("SSVC"), "/new/pics/");
  EXPECT_EQ(Stored("SSSF"), "1");
  EXPECT_EQ(Stored("SSSP"), "2");
  EXPECT_EQ(Stored("SSST"), "0") << "typing into the style list changed it";
  EXPECT_EQ(Stored("SSHT"), "4");
  EXPECT_EQ(Stored("SSOR"), "1");
  EXPECT_EQ(Stored("SSCP"), "1") << "date taken";
  EXPECT_EQ(Stored("SSMN"), std::nullopt) << "a row left alone was written";
  EXPECT_EQ(Stored("SSMF"), "/m/caf\xE9.wav");
}

TEST_F(SettingsModeTest, TheFolderChooserSetsThePicturesByKeyboard) {
  const std::string chosen = home.Str() + "/Trip";
  std::filesystem::create_directories(chosen);
  auto saver = Start();
  ASSERT_TRUE(WaitForDialog()) << saver->Stderr();
  ASSERT_TRUE(Keys({"alt+p", "Tab", "space"}));
  ASSERT_TRUE(e2e::WaitFor(
      [this] {
        return Xdotool({"search", "--onlyvisible", "--name", "Choose the pictures folder",
                        "windowfocus", "--sync"});
      },
      kStartMs))
      << "no folder chooser\n"
      << saver->Stderr();
  ASSERT_TRUE(Keys({"ctrl+l"}));
  ASSERT_TRUE(Type(chosen + "/"));
  // Return accepts the typed folder once the chooser has checked that it exists; a completion
  // list open over the field closes on Return too, while it can swallow "Select". Only where
  // Return merely opens the folder is "Select" pressed, and only once the chooser is seen open.
  auto closed = [this] {
    return !Xdotool({"search", "--onlyvisible", "--name", "Choose the pictures folder"});
  };
  // On a loaded machine the chooser has now and then kept it open with the folder not taken:
  // the folder is then typed again, a few times at most.
  bool accepted = false;
  for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
    if (attempt > 0) {
      ASSERT_TRUE(Keys({"ctrl+l", "ctrl+a"}));
      ASSERT_TRUE(Type(chosen + "/"));
    }
    ASSERT_TRUE(Keys({"Return"}));
    accepted = e2e::WaitFor(closed, kEndMs);
    if (!accepted) {
      ASSERT_TRUE(Keys({"alt+s"}));
      accepted = e2e::WaitFor(closed, kEndMs);
    }
  }
  ASSERT_TRUE(accepted) << "the folder chooser stayed open";
  ASSERT_TRUE(WaitForDialog()) << saver->Stderr();
  ASSERT_TRUE(Keys({"alt+d"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
  EXPECT_EQ(Stored("SSVC"), chosen + "/");
}

// The catalogues are found beside the program, in the build tree as where it is installed.
TEST_F(SettingsModeTest, TheUsersLanguageReachesTheDialogAndTheMessages) {
  // GNU gettext takes LANGUAGE only in a locale other than C; C.UTF-8 is always there.
  auto saver = Start({{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}, {"LC_ALL", ""}});
  ASSERT_TRUE(WaitForDialog("Einstellungen des Noxel-Bildschirmschoners")) << "no German dialog\n"
                                                                           << saver->Stderr();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();

  e2e::Child bad(e2e::SaverPath(), {"/x"}, {{"LANGUAGE", "fr"}, {"LANG", "C.UTF-8"}});
  EXPECT_EQ(bad.Wait(kEndMs), std::optional<int>(2));
  EXPECT_EQ(bad.Stderr(), "noxel-saver: option inconnue « /x » ; noxel-saver --help les énumère\n");
}

TEST_F(SettingsModeTest, SigtermEndsTheDialogLikeCancel) {
  auto saver = Start();
  ASSERT_TRUE(WaitForDialog()) << saver->Stderr();
  saver->Signal(SIGTERM);
  EXPECT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
  EXPECT_EQ(UserFile(), before);
}

TEST_F(SettingsModeTest, WithoutADisplayItSaysSoAndEndsWithStatusOne) {
  e2e::Child saver(e2e::SaverPath(), {"/c"},
                   {{"DISPLAY", ":9876"}, {"NOXEL_REGISTRY", registry.Dir().Str()}});
  EXPECT_EQ(saver.Wait(kEndMs), std::optional<int>(1));
  EXPECT_EQ(saver.Stderr(), "noxel-saver: cannot open the display\n");
  EXPECT_EQ(UserFile(), before);
}

}  // namespace
