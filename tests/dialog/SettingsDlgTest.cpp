// The settings dialog driven in process: what it shows for stored values, what "Do it!" stores,
// and the companion and file-chooser buttons.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "dialog/CSettingsDlg.h"
#include "dialog/DialogToolkit.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::RegKey;
using platform::RegRoot;

constexpr const char* kMakerKey = "Software\\Corvane";

using testsupport::ReadFile;

bool WaitForFile(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class SettingsDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dialog::InitToolkit()) GTEST_SKIP() << "no display for the dialog toolkit";
    // The user's Pictures folder of a home of the test's own.
    home.Write(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n");
    env.Set("HOME", home.Str().c_str());
    env.Set("XDG_CONFIG_HOME", nullptr);
  }

  // Writes the maker's key into the given root with the values given as "name"="text" lines.
  void WriteMakerKey(RegRoot root, const std::string& lines) {
    std::string hive = root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    std::string body = "[" + hive + "\\Software\\Corvane]\n" + lines + "\n";
    if (root == RegRoot::CurrentUser) {
      userBody += body;
      registry.Dir().Write("user.reg", "REGEDIT4\n\n" + userBody);
    } else {
      machineBody += body;
      registry.Dir().Write("machine.reg", "REGEDIT4\n\n" + machineBody);
    }
  }

  void WriteCompanionPath(const std::string& path) {
    machineBody +=
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App "
        "Paths\\plorket.exe]\n\"Path\"=\"" +
        path + "\"\n\n";
    registry.Dir().Write("machine.reg", "REGEDIT4\n\n" + machineBody);
  }

  std::optional<std::string> Stored(RegRoot root, const char* name) {
    auto key = RegKey::Open(root, kMakerKey);
    if (!key) return std::nullopt;
    return key->QueryString(name);
  }

  std::string UserFile() { return ReadFile(registry.Dir().Str() + "/user.reg"); }
  std::string MachineFile() { return ReadFile(registry.Dir().Str() + "/machine.reg"); }

  testsupport::ScopedRegistry registry;
  testsupport::TempDir home;
  ScopedEnv env;
  std::string userBody, machineBody;
};

std::string HexBytes(const std::string& bytes) {
  std::string out;
  char hex[4];
  for (unsigned char c : bytes) {
    snprintf(hex, sizeof hex, "%02x,", c);
    out += hex;
  }
  return out;
}

struct ReadingCase {
  const char* name;
  const char* values;  // Lines of the maker's key besides text and music file.
  bool muted;
  int speed, style;
  const char *storedMute, *storedSpeed, *storedStyle;
};

const ReadingCase kReadingCases[] = {
    {"speed 3 shows Medium and is stored back as 1", "\"SSSP\"=\"3\"", false, 1, 0, "0", "1", "0"},
    {"negative speed shows Fast", "\"SSSP\"=\"-1\"", false, 0, 0, "0", "0", "0"},
    {"a letter as speed shows Fast", "\"SSSP\"=\"x2\"", false, 0, 0, "0", "0", "0"},
    {"speed 2 followed by letters is Slow", "\"SSSP\"=\"2km\"", false, 2, 0, "0", "2", "0"},
    {"an overflowing speed is out of range", "\"SSSP\"=\"4294967296\"", false, 1, 0, "0", "1", "0"},
    {"style 7 shows Kaleidoscope", "\"SSST\"=\"7\"", false, 0, 0, "0", "0", "0"},
    {"style 5 followed by letters is Tunnel", "\"SSST\"=\"5abc\"", false, 0, 5, "0", "0", "5"},
    {"style 4 is Bouncing slides", "\"SSST\"=\"4\"", false, 0, 4, "0", "0", "4"},
    // 4294967301 wraps to 5 in 32 bits; it must not read as Tunnel.
    {"an overflowing style is out of range", "\"SSST\"=\"4294967301\"", false, 0, 0, "0", "0", "0"},
    {"mute 2 checks Mute and is stored back as 1", "\"SSMT\"=\"2\"", true, 0, 0, "1", "0", "0"},
    {"an empty mute leaves Mute unchecked", "\"SSMT\"=\"\"", false, 0, 0, "0", "0", "0"},
    {"letters as mute leave Mute unchecked", "\"SSMT\"=\"yes\"", false, 0, 0, "0", "0", "0"},
    // 4294967296 wraps to 0 in 32 bits; a huge number still mutes.
    {"an overflowing mute still mutes", "\"SSMT\"=\"4294967296\"", true, 0, 0, "1", "0", "0"},
    {"absent values", "", false, 0, 0, "0", "0", "0"},
};

TEST_F(SettingsDlgTest, ShowsStoredValuesByTheReadingRulesAndStoresThemBack) {
  for (const ReadingCase& c : kReadingCases) {
    SCOPED_TRACE(c.name);
    userBody.clear();
    WriteMakerKey(RegRoot::CurrentUser, "\"SSTX\"=\"Hello there\"\n\"SSMF\"=\"/music/a b.mp3\"\n" +
                                            std::string(c.values));
    CSettingsDlg dlg;
    EXPECT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.Text(), "Hello there");
    EXPECT_EQ(dlg.MusicFile(), "/music/a b.mp3");
    EXPECT_EQ(dlg.Muted(), c.muted);
    EXPECT_EQ(dlg.SpeedItems(), (std::vector<std::string>{"Fast", "Medium", "Slow"}));
    EXPECT_EQ(dlg.StyleItems(),
              (std::vector<std::string>{"Kaleidoscope", "Tiles", "Slide Show", "Random slides",
                                        "Bouncing slides", "Tunnel"}));
    EXPECT_EQ(dlg.SpeedSelection(), c.speed);
    EXPECT_EQ(dlg.StyleSelection(), c.style);

    dlg.OnOK();
    EXPECT_EQ(dlg.EndResult(), CSettingsDlg::IDOK);
    EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSTX"), "Hello there");
    EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSMF"), "/music/a b.mp3");
    EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSMT"), c.storedMute);
    EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSSP"), c.storedSpeed);
    EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSST"), c.storedStyle);
  }
}

TEST_F(SettingsDlgTest, WithoutTheKeyTheDefaultsAreShownAndDoItCreatesTheKey) {
  // The machine root exists, with the companion only: the maker's key opens nowhere.
  WriteCompanionPath("/nonexistent/companion");
  std::string machineBefore = MachineFile();
  CSettingsDlg dlg;
  EXPECT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(dlg.Title(), "Noxel Screen Saver Settings");
  EXPECT_EQ(dlg.Text(), "");
  EXPECT_EQ(dlg.MusicFile(), "");
  EXPECT_FALSE(dlg.Muted());
  EXPECT_EQ(dlg.SpeedSelection(), 0) << "Fast, as an absent speed reads";
  EXPECT_EQ(dlg.StyleSelection(), 0) << "Kaleidoscope";
  EXPECT_EQ(dlg.PictureSource(), home.Str() + "/Fotos/") << "the user's Pictures folder";
  EXPECT_TRUE(dlg.IncludeSubfolders());

  dlg.SetText("typed");
  dlg.OnOK();
  EXPECT_EQ(dlg.EndResult(), CSettingsDlg::IDOK);
  const std::pair<const char*, std::string> expected[] = {
      {"SSTX", "typed"}, {"SSMF", ""},  {"SSMT", "0"},
      {"SSSP", "0"},     {"SSST", "0"}, {"SSVC", home.Str() + "/Fotos/"},
      {"SSSF", "1"},
  };
  for (const auto& [name, value] : expected)
    EXPECT_EQ(Stored(RegRoot::CurrentUser, name), value) << name;
  // The rows the user left alone stay absent: the show then does what it did without them.
  for (const char* name : {"SSHT", "SSOR", "SSMN", "SSCP", "SSTS"})
    EXPECT_EQ(Stored(RegRoot::CurrentUser, name), std::nullopt) << name;
  EXPECT_EQ(MachineFile(), machineBefore) << "created in the machine root";
}

TEST_F(SettingsDlgTest, TextsTheUserDidNotEditAreStoredBackByteForByte) {
  // caf\xE9 is Latin-1, not UTF-8: the toolkit can only show it converted.
  WriteMakerKey(
      RegRoot::CurrentUser,
      "\"SSTX\"=hex(1):63,61,66,e9,00\n\"SSMF\"=hex(1):2f,6d,2f,63,61,66,e9,2e,77,61,76,00\n"
      "\"SSVC\"=hex(1):2f,70,2f,e9,74,e9,00");
  struct Case {
    const char* name;
    std::function<void(CSettingsDlg&)> edit;
    std::string text, music, pictures;
  } cases[] = {
      {"nothing edited", [](CSettingsDlg&) {}, "caf\xE9", "/m/caf\xE9.wav", "/p/\xE9t\xE9"},
      {"the text edited", [](CSettingsDlg& d) { d.SetText("caf\xC3\xA9!"); }, "caf\xC3\xA9!",
       "/m/caf\xE9.wav", "/p/\xE9t\xE9"},
      {"a music file chosen",
       [](CSettingsDlg& d) {
         d.SetFileChooser([] { return std::optional<std::string>("/n/\xFF.mp3"); });
         d.OnBrowseMusic();
       },
       "caf\xE9", "/n/\xFF.mp3", "/p/\xE9t\xE9"},
      {"a folder chosen",
       [](CSettingsDlg& d) {
         d.SetFolderChooser([] { return std::optional<std::string>("/q/\xE9/"); });
         d.OnBrowsePictures();
       },
       "caf\xE9", "/m/caf\xE9.wav", "/q/\xE9/"},
  };
  const std::string before = UserFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    registry.Dir().Write("user.reg", before);
    CSettingsDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.MusicFile(), "/m/caf\xC3\xA9.wav") << "shown as Latin-1";
    c.edit(dlg);
    dlg.OnOK();
    EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSTX"), c.text);
    EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSMF"), c.music);
    EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSVC"), c.pictures);
  }
}

TEST_F(SettingsDlgTest, PicturesAndSubfoldersAreShownAndStoredBack) {
  struct Case {
    const char* values;
    std::string shown;
    bool subfolders;
    const char* storedSubfolders;
  } cases[] = {
      {"\"SSVC\"=\"~/Trip\"\n\"SSSF\"=\"1\"", "~/Trip", true, "1"},
      {"\"SSVC\"=\"/p/\"\n\"SSSF\"=\"0\"", "/p/", false, "0"},
      {"\"SSVC\"=\"/p/\"\n\"SSSF\"=\"7\"", "/p/", true, "1"},
      // An existing key without the values keeps meaning what it meant before they existed.
      {"\"SSTX\"=\"x\"", "", false, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    userBody.clear();
    WriteMakerKey(RegRoot::CurrentUser, c.values);
    CSettingsDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.PictureSource(), c.shown);
    EXPECT_EQ(dlg.IncludeSubfolders(), c.subfolders);
    dlg.OnOK();
    EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSVC"), c.shown);
    EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSSF"), c.storedSubfolders);
  }
}

TEST_F(SettingsDlgTest, TheMusicChooserStartsBesideTheMusicAndOffersEveryFormat) {
  const std::string folder = home.Str() + "/caf\xE9";
  std::filesystem::create_directories(folder);
  const std::string song = folder + "/song.wav";
  std::ofstream(song) << "x";
  WriteMakerKey(RegRoot::CurrentUser, "\"SSMF\"=hex(1):" + HexBytes(song) + "00");
  CSettingsDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  std::string startedIn;
  std::vector<std::string> filters;
  std::vector<std::string> unsupported, supportedButHidden;
  dlg.SetChooserShownHook([&] {
    startedIn = dlg.ChooserFolder();
    filters = dlg.ChooserFilterNames();
    for (const char* name :
         {"a.mp3", "b.WAV", "c.au", "d.flac", "e.ogg", "f.opus", "g.aif", "h.aiff", "i.mid",
          "j.rmi", "k.m4a", "l.aac", "m.mkv", "n.webm", "o.mp4", "p.oga", "q.mka", "r.midi"}) {
      if (!dlg.ChooserFilterAccepts(0, name)) unsupported.push_back(name);
    }
    if (dlg.ChooserFilterAccepts(0, "notes.txt")) supportedButHidden.push_back("notes.txt");
    if (!dlg.ChooserFilterAccepts(filters.size() - 1, "notes.txt")) unsupported.push_back("*");
    dlg.CloseChooser();
  });
  dlg.OnBrowseMusic();
  EXPECT_EQ(startedIn, folder) << "not in the music file's folder";
  ASSERT_GE(filters.size(), 2u);
  EXPECT_EQ(filters.front(), "All supported files");
  EXPECT_EQ(filters.back(), "All files");
  EXPECT_TRUE(unsupported.empty()) << testing::PrintToString(unsupported);
  EXPECT_TRUE(supportedButHidden.empty());
  EXPECT_EQ(dlg.MusicFile(), platform::ToUtf8(song)) << "a cancelled chooser changed the field";
}

TEST_F(SettingsDlgTest, TheFolderChooserStoresTheChosenFolderWithItsSlash) {
  const std::string pictures = home.Str() + "/Fotos";
  const std::string other = home.Str() + "/Other \xE9";
  std::filesystem::create_directories(pictures);
  std::filesystem::create_directories(other);
  WriteMakerKey(RegRoot::CurrentUser, "\"SSVC\"=\"~/Fotos\"");
  CSettingsDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  std::string startedIn;
  dlg.SetChooserShownHook([&] {
    startedIn = dlg.ChooserFolder();
    dlg.ConfirmChooser(other);
  });
  dlg.OnBrowsePictures();
  EXPECT_EQ(startedIn, pictures) << "not in the current pictures folder";
  EXPECT_EQ(dlg.EndResult(), 0) << "choosing a folder does not end the dialog";
  dlg.OnOK();
  EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSVC"), other + "/");
}

TEST_F(SettingsDlgTest, AKeyOnlyInTheMachineRootIsReadAndStoredThere) {
  WriteMakerKey(RegRoot::LocalMachine, "\"SSTX\"=\"machine text\"\n\"SSST\"=\"3\"");
  CSettingsDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(dlg.Text(), "machine text");
  EXPECT_EQ(dlg.StyleSelection(), 3);
  dlg.SetText("changed");
  dlg.SelectSpeed(2);
  dlg.SetCaptions(2);
  dlg.OnOK();
  EXPECT_EQ(Stored(RegRoot::LocalMachine, "SSTX"), "changed");
  EXPECT_EQ(Stored(RegRoot::LocalMachine, "SSCP"), "2");
  EXPECT_EQ(Stored(RegRoot::LocalMachine, "SSSP"), "2");
  EXPECT_EQ(Stored(RegRoot::LocalMachine, "SSST"), "3");
  EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, kMakerKey)) << "stored in the user root";
}

TEST_F(SettingsDlgTest, TheUserKeyWinsOverTheMachineKey) {
  WriteMakerKey(RegRoot::LocalMachine, "\"SSTX\"=\"machine\"");
  WriteMakerKey(RegRoot::CurrentUser, "\"SSTX\"=\"user\"");
  CSettingsDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(dlg.Text(), "user");
  dlg.SetText("edited");
  dlg.OnOK();
  EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSTX"), "edited");
  EXPECT_EQ(Stored(RegRoot::LocalMachine, "SSTX"), "machine");
}

// The rows beyond the template's: how long pictures stay, their order, the smallest picture and
// the captions. Each shows its stored value (absent or out of range: what the show does without
// it) and is written only when the user changed it, so an old store keeps its meaning.
TEST_F(SettingsDlgTest, NewRowsShowTheStoreAndAreWrittenOnlyWhenChanged) {
  using Values = std::array<std::optional<std::string>, 5>;  // SSHT, SSOR, SSMN, SSCP, SSTS
  const char* const kAllFour = "\"SSHT\"=\"30\"\n\"SSOR\"=\"3\"\n\"SSMN\"=\"640\"\n\"SSCP\"=\"10\"";
  const auto none = std::nullopt;
  struct Case {
    const char* name;
    const char* values;
    std::array<int, 5> shown;  // seconds, order, pixels, caption flags, text scale
    std::function<void(CSettingsDlg&)> edit;
    Values stored;
  } cases[] = {
      {"absent and left alone",
       "",
       {1, 0, 0, 0, 0},
       [](CSettingsDlg&) {},
       {none, none, none, none, none}},
      {"absent and set",
       "",
       {1, 0, 0, 0, 0},
       [](CSettingsDlg& d) {
         d.SetHoldSeconds(4);
         d.SelectOrder(1);
         d.SetSmallestPicture(200);
         d.SetCaptions(1 | 4);
       },
       {"4", "1", "200", "5", none}},
      {"changed and changed back",
       "",
       {1, 0, 0, 0, 0},
       [](CSettingsDlg& d) {
         d.SetHoldSeconds(9);
         d.SetHoldSeconds(1);
         d.SetCaptions(8);
         d.SetCaptions(0);
       },
       {none, none, none, none, none}},
      {"stored and left alone",
       kAllFour,
       {30, 3, 640, 10, 0},
       [](CSettingsDlg&) {},
       {"30", "3", "640", "10", none}},
      {"stored and changed",
       kAllFour,
       {30, 3, 640, 10, 0},
       [](CSettingsDlg& d) {
         d.SetHoldSeconds(3600);
         d.SelectOrder(0);
         d.SetSmallestPicture(0);
         d.SetCaptions(0);
       },
       {"3600", "0", "0", "0", none}},
      {"leading digits",
       "\"SSHT\"=\"5s\"\n\"SSOR\"=\"2 by date\"",
       {5, 2, 0, 0, 0},
       [](CSettingsDlg&) {},
       {"5s", "2 by date", none, none, none}},
      // Out of range shows what the show does then; left alone, the stored text stays as it was.
      {"out of range and left alone",
       "\"SSHT\"=\"0\"\n\"SSOR\"=\"4\"\n\"SSMN\"=\"-5\"\n\"SSCP\"=\"x\"",
       {1, 0, 0, 0, 0},
       [](CSettingsDlg&) {},
       {"0", "4", "-5", "x", none}},
      // Longer than the longest shows the longest, as the show then holds.
      {"a stored hold beyond the range",
       "\"SSHT\"=\"5000\"\n\"SSMN\"=\"250000\"",
       {3600, 0, 100000, 0, 0},
       [](CSettingsDlg&) {},
       {"5000", none, "250000", none, none}},
      {"an overflowing hold",
       "\"SSHT\"=\"4294967297\"",
       {3600, 0, 0, 0, 0},
       [](CSettingsDlg&) {},
       {"4294967297", none, none, none, none}},
      // Unknown caption flags are not shown; they survive until the captions are changed.
      {"unknown caption flags",
       "\"SSCP\"=\"17\"",
       {1, 0, 0, 1, 0},
       [](CSettingsDlg& d) { d.SetCaptions(3); },
       {none, none, none, "3", none}},
      {"a hold beyond the range is taken as the longest",
       "",
       {1, 0, 0, 0, 0},
       [](CSettingsDlg& d) { d.SetHoldSeconds(5000); },
       {"3600", none, none, none, none}},
      // The dialog edits the single set only: the multi-collection twins are the companion's.
      {"the multi-collection twins are neither read nor written",
       "\"ASSU\"=\"1\"\n\"ASSHT\"=\"9\"\n\"ASSOR\"=\"1\"",
       {1, 0, 0, 0, 0},
       [](CSettingsDlg& d) { d.SetHoldSeconds(4); },
       {"4", none, none, none, none}},
      // A size between the list's is shown as it is; a smaller one as the smallest, as the show
      // takes it.
      {"text scales",
       "\"SSTS\"=\"130\"",
       {1, 0, 0, 0, 130},
       [](CSettingsDlg&) {},
       {none, none, none, none, "130"}},
      {"a text scale set, and one left to the display again",
       "\"SSTS\"=\"50\"",
       {1, 0, 0, 0, 100},
       [](CSettingsDlg& d) {
         d.SetTextScale(200);
         d.SetTextScale(0);
       },
       {none, none, none, none, "0"}},
      {"a text scale chosen",
       "",
       {1, 0, 0, 0, 0},
       [](CSettingsDlg& d) { d.SetTextScale(150); },
       {none, none, none, none, "150"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    userBody.clear();
    WriteMakerKey(RegRoot::CurrentUser, c.values);
    CSettingsDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ((std::array<int, 5>{dlg.HoldSeconds(), dlg.OrderSelection(), dlg.SmallestPicture(),
                                  dlg.Captions(), dlg.TextScale()}),
              c.shown);
    c.edit(dlg);
    dlg.OnOK();
    const char* names[] = {"SSHT", "SSOR", "SSMN", "SSCP", "SSTS"};
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(Stored(RegRoot::CurrentUser, names[i]), c.stored[i]) << names[i];
    if (std::string(c.values).find("ASSHT") != std::string::npos) {
      EXPECT_EQ(Stored(RegRoot::CurrentUser, "ASSHT"), "9");
      EXPECT_EQ(Stored(RegRoot::CurrentUser, "ASSOR"), "1");
    }
  }
}

TEST_F(SettingsDlgTest, TheListsAreTheStylesSpeedsAndOrdersWithoutAnEditField) {
  WriteMakerKey(RegRoot::CurrentUser, "\"SSOR\"=\"1\"");
  CSettingsDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(dlg.OrderItems(),
            (std::vector<std::string>{"As listed", "Shuffled", "Date taken, oldest first",
                                      "Date taken, newest first"}));
  EXPECT_EQ(dlg.OrderSelection(), 1);
  EXPECT_EQ(dlg.TextScaleItems(),
            (std::vector<std::string>{"From the display", "100%", "125%", "150%", "175%", "200%",
                                      "250%", "300%", "400%"}));
  dlg.SetTextScale(130);
  EXPECT_EQ(dlg.TextScaleItems()[3], "130%") << "a size between the list's, in its place";
  EXPECT_EQ(dlg.TextScale(), 130);
  // Nothing can be typed into them: a selection is always one of the items.
  for (int index : {0, 2, 5}) {
    dlg.SelectStyle(index);
    EXPECT_EQ(dlg.StyleSelection(), index);
  }
  dlg.OnOK();
  EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSST"), "5");
}

TEST_F(SettingsDlgTest, AnEmptyTextIsStoredAsOneZeroByte) {
  WriteMakerKey(RegRoot::CurrentUser, "\"SSTX\"=\"old\"\n\"SSMF\"=\"old.mp3\"");
  CSettingsDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.SetText("");
  dlg.OnOK();
  auto key = RegKey::Open(RegRoot::CurrentUser, kMakerKey);
  ASSERT_TRUE(key);
  platform::RegQuery q = key->QueryValue("SSTX", 260);
  ASSERT_EQ(q.status, platform::RegStatus::Ok);
  EXPECT_EQ(q.type, platform::RegType::String);
  EXPECT_EQ(q.bytes, std::vector<uint8_t>{0}) << "the terminating zero alone";
  EXPECT_EQ(key->QueryString("SSMF"), "old.mp3");
}

TEST_F(SettingsDlgTest, TextThatIsNotUtf8ShowsEveryByte) {
  WriteMakerKey(RegRoot::CurrentUser, "\"SSTX\"=hex(1):63,61,66,e9,00");
  CSettingsDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(dlg.Text(), "caf\xc3\xa9");
}

TEST_F(SettingsDlgTest, CancelStoresNothing) {
  WriteMakerKey(RegRoot::CurrentUser, "\"SSTX\"=\"keep\"\n\"SSSP\"=\"3\"");
  std::string before = UserFile();
  CSettingsDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.SetText("discard");
  dlg.SetMuted(true);
  dlg.OnCancel();
  EXPECT_EQ(dlg.EndResult(), CSettingsDlg::IDCANCEL);
  EXPECT_EQ(UserFile(), before);
}

TEST_F(SettingsDlgTest, TheCompanionButtonShowsOnlyWhenItsFolderExists) {
  testsupport::TempDir folder;
  struct {
    const char* name;
    std::optional<std::string> path;
    bool shown;
  } cases[] = {
      {"no companion key", std::nullopt, false},
      {"an empty path", std::string(), false},
      {"a folder that does not exist", folder.Str() + "/gone", false},
      {"an existing folder", folder.Str(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machineBody.clear();
    std::filesystem::remove(registry.Dir().Str() + "/machine.reg");
    if (c.path) WriteCompanionPath(*c.path);
    CSettingsDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.CompanionButtonVisible(), c.shown);
    EXPECT_EQ(companionDir, c.path.value_or(""));
  }
}

TEST_F(SettingsDlgTest, EditWithCompanionWritesItsEntryStartsItAndDiscardsTheEdits) {
  testsupport::TempDir folder;
  std::string marker = folder.Str() + "/started";
  std::string program = folder.Write("plorket.exe", "#!/bin/sh\necho started > '" + marker + "'\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  folder.Write("plorket.ini", "[Window]\nLeft=10\n\n[Last]\nSaver=old\nFile=show.col\n");
  WriteCompanionPath(folder.Str());
  WriteMakerKey(RegRoot::CurrentUser, "\"SSTX\"=\"stored\"");
  std::string before = UserFile();

  CSettingsDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  ASSERT_TRUE(dlg.CompanionButtonVisible());
  dlg.SetText("edited but not stored");
  dlg.SelectStyle(5);
  dlg.OnEditWithCompanion();

  EXPECT_EQ(dlg.EndResult(), CSettingsDlg::IDOK);
  EXPECT_EQ(ReadFile(folder.Str() + "/plorket.ini"),
            "[Window]\nLeft=10\n\n[Last]\nSaver=current\nFile=show.col\n");
  EXPECT_TRUE(WaitForFile(marker)) << "the companion was not started";
  EXPECT_EQ(UserFile(), before) << "the edited fields were stored";
}

TEST_F(SettingsDlgTest, EditWithCompanionCreatesItsIniFile) {
  testsupport::TempDir folder;
  WriteCompanionPath(folder.Str());
  CSettingsDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  // No program there: the start fails silently and the dialog still ends.
  dlg.OnEditWithCompanion();
  EXPECT_EQ(dlg.EndResult(), CSettingsDlg::IDOK);
  EXPECT_EQ(ReadFile(folder.Str() + "/plorket.ini"), "[Last]\nSaver=current\n");
}

TEST_F(SettingsDlgTest, TheFileChooserSetsTheMusicFieldOnlyWhenConfirmed) {
  WriteMakerKey(RegRoot::CurrentUser, "\"SSMF\"=\"/old/song.mp3\"");
  CSettingsDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.SetFileChooser([] { return std::optional<std::string>(); });
  dlg.OnBrowseMusic();
  EXPECT_EQ(dlg.MusicFile(), "/old/song.mp3") << "a cancelled choice changed the field";

  int asked = 0;
  dlg.SetFileChooser([&] {
    ++asked;
    return std::optional<std::string>("/home/me/Music/new song.wav");
  });
  dlg.OnBrowseMusic();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(dlg.MusicFile(), "/home/me/Music/new song.wav");
  EXPECT_EQ(dlg.EndResult(), 0) << "choosing a file does not end the dialog";
  EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSMF"), "/old/song.mp3") << "stored before Do it!";
  dlg.OnOK();
  EXPECT_EQ(Stored(RegRoot::CurrentUser, "SSMF"), "/home/me/Music/new song.wav");
}

}  // namespace
