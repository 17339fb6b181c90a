// noxel-saver /c as a black box on a private display: the dialog appears, keys end it, and only
// Enter stores anything.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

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

  std::unique_ptr<e2e::Child> Start() {
    return std::make_unique<e2e::Child>(
        e2e::SaverPath(), std::vector<std::string>{"/c"},
        std::map<std::string, std::string>{{"DISPLAY", x.Display()},
                                           {"NOXEL_REGISTRY", registry.Dir().Str()}});
  }

  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::Run(x.Display(), argv);
  }

  // Waits for the dialog's window and gives it the keyboard focus.
  bool WaitForDialog() {
    return e2e::WaitFor(
        [this] {
          return Xdotool({"search", "--onlyvisible", "--name", kTitle, "windowfocus", "--sync"});
        },
        kStartMs);
  }

  e2e::Xvfb x;
  testsupport::ScopedRegistry registry;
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
  EXPECT_EQ(saver.Stderr(), "noxel-saver: cannot open the X display\n");
  EXPECT_EQ(UserFile(), before);
}

}  // namespace
