// Loading the settings from the store: both sets of value names and the rules for numbers.

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "settings/LoadSettings.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/TestSupport.h"

using platform::RegRoot;
using settings::PictureList;
using settings::ShowSettings;
using Paths = std::vector<std::string>;

namespace {

constexpr const char* kKey = "Software\\Corvane";

class LoadSettingsTest : public testing::Test {
 protected:
  // The user's Pictures folder is looked for in a home of the test's own.
  void SetUp() override {
    env_.Set("HOME", home_.Str().c_str());
    env_.Set("XDG_CONFIG_HOME", nullptr);
  }
  void SetUser(const char* name, const std::string& value) {
    ASSERT_TRUE(platform::RegSetString(RegRoot::CurrentUser, kKey, name, value));
  }
  void SetCompanion(const std::string& folder) {
    ASSERT_TRUE(
        platform::RegSetString(RegRoot::LocalMachine, settings::kCompanionKey, "Path", folder));
  }
  std::string Pics() const { return pics_.Str() + "/"; }
  std::string Touch(const std::string& name) const { return pics_.Write(name, "x"); }
  bool Load() {
    settings_ = {};
    pictures_ = {};
    return settings::LoadSettings(settings_, pictures_);
  }

  ScopedEnv env_;
  testsupport::TempDir home_;
  testsupport::ScopedRegistry store_;
  testsupport::TempDir pics_;
  ShowSettings settings_;
  PictureList pictures_;
};

TEST_F(LoadSettingsTest, SingleSetReadsItsValues) {
  const std::string a = Touch("a.jpg");
  SetUser("SSVC", Pics());
  SetUser("SSTX", "Hello");
  SetUser("SSMF", "/music/song.mp3");
  SetUser("SSSP", "2");
  SetUser("SSST", "1");
  SetUser("ASSTX", "multi text");
  EXPECT_TRUE(Load());
  EXPECT_EQ(settings_.collectionPath, Pics());
  EXPECT_EQ(settings_.text, "Hello");
  EXPECT_EQ(settings_.musicFile, "/music/song.mp3");
  EXPECT_EQ(settings_.speedFactor, 3);
  EXPECT_EQ(settings_.style, settings::Tiles);
  EXPECT_EQ(settings_.frameBase, 50);
  EXPECT_EQ(pictures_.Paths(), Paths{a});
}

TEST_F(LoadSettingsTest, MultiSetReadsTheANamesAndScansEachFolderInOrder) {
  const std::string base = pics_.Str() + "/companion";
  const std::string h = Touch("companion/Collections/Holiday/h.jpg");
  const std::string f = Touch("companion/Collections/Family/f.gif");
  const std::string top = Touch("companion/Collections/top.bmp");
  SetCompanion(base);
  SetUser("ASSU", "1");
  SetUser("ASSVC", "Holiday|Family|");
  SetUser("ASSTX", "multi");
  SetUser("ASSMF", "m.mp3");
  SetUser("ASSST", "5");
  SetUser("SSTX", "single");
  SetUser("SSST", "1");
  EXPECT_TRUE(Load());
  // The trailing bar adds a scan of the base folder itself; the exact paths show the separators.
  EXPECT_EQ(pictures_.Paths(),
            (Paths{base + "/Collections/Holiday/h.jpg", base + "/Collections/Family/f.gif",
                   base + "/Collections//top.bmp"}));
  EXPECT_EQ(settings_.text, "multi");
  EXPECT_EQ(settings_.musicFile, "m.mp3");
  EXPECT_EQ(settings_.style, settings::Tunnel);
  EXPECT_EQ(settings_.frameBase, 5);
  EXPECT_EQ(settings_.collectionPath, "") << "the multi set has no collection path";
}

TEST_F(LoadSettingsTest, MultiSetFolderListLongerThanTheValueBufferIsReadWhole) {
  std::string list;
  for (int i = 0; i < 40; ++i) list += "Folder" + std::to_string(i) + "|";
  list += "Last";
  ASSERT_GT(list.size(), 260u);
  Touch("Collections/Last/last.jpg");
  SetCompanion(pics_.Str());
  SetUser("ASSU", "1");
  SetUser("ASSVC", list);
  EXPECT_TRUE(Load());
  EXPECT_EQ(pictures_.Paths(), Paths{pics_.Str() + "/Collections/Last/last.jpg"});
}

TEST_F(LoadSettingsTest, WithoutCompanionFolderNamesAreRelativeToTheCurrentFolder) {
  Touch("Rel/r.jpg");
  SetUser("ASSU", "1");
  SetUser("ASSVC", "Rel");
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(pics_.Str().c_str()), 0);
  bool ok = Load();
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(pictures_.Paths(), Paths{"Rel/r.jpg"});
}

TEST_F(LoadSettingsTest, OnlyTheExactTextOneSelectsTheMultiSet) {
  Touch("single/s.jpg");
  Touch("Collections/multi/m.jpg");
  SetCompanion(pics_.Str());
  SetUser("SSVC", Pics() + "single/");
  SetUser("ASSVC", "multi");
  struct Case {
    const char* assu;
    bool multi;
  } cases[] = {{"1", true}, {"1 ", false}, {"01", false}, {"", false}, {"2", false}};
  for (const Case& c : cases) {
    SetUser("ASSU", c.assu);
    EXPECT_TRUE(Load()) << c.assu;
    ASSERT_EQ(pictures_.size(), 1u) << c.assu;
    EXPECT_EQ(pictures_[0].ends_with("m.jpg"), c.multi) << "ASSU \"" << c.assu << "\"";
  }
}

TEST_F(LoadSettingsTest, NumbersReadTheirLeadingDigits) {
  Touch("a.jpg");
  SetUser("SSVC", Pics());
  SetUser("SSMF", "song.mp3");
  struct Case {
    const char* text;
    int speedFactor;
    int style;
    bool muted;
  } cases[] = {
      {"", 1, 0, false},  {"0", 1, 0, false},   {"2", 3, 2, true},          {"3", 4, 3, true},
      {"4", 2, 4, true},  {"5abc", 2, 5, true}, {"6", 2, 0, true},          {"99", 2, 0, true},
      {"a", 1, 0, false}, {"-1", 1, 0, false},  {"4294967296", 2, 0, true}, {" 1", 1, 0, false},
  };
  for (const Case& c : cases) {
    SetUser("SSSP", c.text);
    SetUser("SSST", c.text);
    SetUser("SSMT", c.text);
    EXPECT_TRUE(Load()) << c.text;
    EXPECT_EQ(settings_.speedFactor, c.speedFactor) << "speed \"" << c.text << "\"";
    EXPECT_EQ(settings_.style, c.style) << "style \"" << c.text << "\"";
    EXPECT_EQ(settings_.frameBase, settings::FrameBaseForStyle(c.style)) << c.text;
    EXPECT_EQ(settings_.musicFile.empty(), c.muted) << "mute \"" << c.text << "\"";
  }
}

TEST_F(LoadSettingsTest, AbsentValuesReadAsEmptyAndZero) {
  Touch("a.jpg");
  SetUser("SSVC", Pics());
  EXPECT_TRUE(Load());
  EXPECT_EQ(settings_.text, "");
  EXPECT_EQ(settings_.musicFile, "");
  EXPECT_EQ(settings_.speedFactor, 1);
  EXPECT_EQ(settings_.style, settings::Kaleidoscope);
  EXPECT_EQ(settings_.frameBase, 2);
}

TEST_F(LoadSettingsTest, MachineKeyIsUsedOnlyWhenTheUserHasNone) {
  const std::string a = Touch("a.jpg"), b = Touch("b.jpg");
  ASSERT_TRUE(platform::RegSetString(RegRoot::LocalMachine, kKey, "SSVC", a + "x/"));
  ASSERT_TRUE(platform::RegSetString(RegRoot::LocalMachine, kKey, "SSTX", "machine"));
  EXPECT_FALSE(Load()) << "machine's folder text matches nothing";
  EXPECT_EQ(settings_.text, "machine");
  ASSERT_TRUE(platform::RegSetString(RegRoot::LocalMachine, kKey, "SSVC", Pics()));
  EXPECT_TRUE(Load());
  EXPECT_EQ(pictures_.Paths(), (Paths{a, b}));
  SetUser("SSTX", "user");
  EXPECT_FALSE(Load()) << "the user's key has no source";
  EXPECT_EQ(settings_.text, "user");
}

TEST_F(LoadSettingsTest, FailuresStillLoadTheOtherValues) {
  SetUser("SSVC", Pics() + "missing.col");
  SetUser("SSTX", "still read");
  EXPECT_FALSE(Load());
  EXPECT_EQ(settings_.text, "still read");
}

TEST_F(LoadSettingsTest, WithoutAKeyTheDefaultsShowThePicturesFolderAndItsSubfolders) {
  const std::string top = home_.Write("Fotos/top.jpg", "x");
  const std::string deep = home_.Write("Fotos/2024/June/beach.png", "x");
  home_.Write("Pictures/unused.jpg", "x");
  home_.Write(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n");
  ASSERT_TRUE(platform::RegSetString(RegRoot::LocalMachine, settings::kCompanionKey, "Path", "/x"))
      << "the machine root exists but holds no maker's key";
  EXPECT_TRUE(Load());
  EXPECT_EQ(pictures_.Paths(), (Paths{top, deep}));
  EXPECT_EQ(settings_.collectionPath, home_.Str() + "/Fotos/");
  EXPECT_EQ(settings_.text, "");
  EXPECT_EQ(settings_.musicFile, "");
  EXPECT_EQ(settings_.speedFactor, 1);
  EXPECT_EQ(settings_.style, settings::Kaleidoscope);
  EXPECT_EQ(settings_.frameBase, 2);
}

TEST_F(LoadSettingsTest, WithoutAKeyOrPicturesTheShowCannotRun) {
  EXPECT_FALSE(Load());
  EXPECT_EQ(settings_.collectionPath, home_.Str() + "/Pictures/");
  EXPECT_EQ(settings_.frameBase, 2);
  EXPECT_TRUE(pictures_.IsEmpty());
}

TEST_F(LoadSettingsTest, SourceAndSubfolderValuesDecideWhatIsScanned) {
  const std::string own = home_.Write("Pictures/own.jpg", "x");
  const std::string ownDeep = home_.Write("Pictures/sub/own2.jpg", "x");
  const std::string a = Touch("a.jpg");
  const std::string b = Touch("deeper/b.gif");
  const std::string h = home_.Write("Trip/h.jpg", "x");
  struct Case {
    const char* name;
    std::optional<std::string> source, subfolders;
    Paths expected;
  } cases[] = {
      {"no source: the Pictures folder", std::nullopt, std::nullopt, {own}},
      {"an empty source too", "", std::nullopt, {own}},
      {"with its subfolders when asked", "", "1", {own, ownDeep}},
      {"a folder", Pics(), std::nullopt, {a}},
      {"a folder without its slash", pics_.Str(), std::nullopt, {a}},
      {"subfolders 0", Pics(), "0", {a}},
      {"subfolders 1", Pics(), "1", {a, b}},
      {"any other number than 0 counts", Pics(), "2", {a, b}},
      {"letters read as 0", Pics(), "yes", {a}},
      {"from the home folder", "~/Trip", std::nullopt, {h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n");
    if (c.source) SetUser("SSVC", *c.source);
    if (c.subfolders) SetUser("SSSF", *c.subfolders);
    EXPECT_TRUE(Load());
    EXPECT_EQ(pictures_.Paths(), c.expected);
  }
}

TEST_F(LoadSettingsTest, AMusicFileFromTheHomeFolder) {
  Touch("a.jpg");
  SetUser("SSVC", Pics());
  SetUser("SSMF", "~/Music/song.ogg");
  EXPECT_TRUE(Load());
  EXPECT_EQ(settings_.musicFile, home_.Str() + "/Music/song.ogg");
}

TEST_F(LoadSettingsTest, HoldOrderAndSmallestSideReadFromTheChosenSet) {
  Touch("a.jpg");
  SetUser("SSVC", Pics());
  struct Case {
    const char* text;
    int hold;
    settings::PictureOrder order;
    int minSize;
  } cases[] = {
      {"", 0, settings::PictureOrder::Listed, 0},
      {"0", 0, settings::PictureOrder::Listed, 0},
      {"1", 1, settings::PictureOrder::Shuffled, 1},
      {"3x", 3, settings::PictureOrder::NewestFirst, 3},
      {"4", 4, settings::PictureOrder::Listed, 4},
      {"3600", 3600, settings::PictureOrder::Listed, 3600},
      // Beyond an hour a picture stays an hour; a huge size still leaves everything out.
      {"99999", 3600, settings::PictureOrder::Listed, 99999},
      {"4294967296", 3600, settings::PictureOrder::Listed, INT32_MAX},
      {"-2", 0, settings::PictureOrder::Listed, 0},
  };
  for (const Case& c : cases) {
    SetUser("SSHT", c.text);
    SetUser("SSOR", c.text);
    SetUser("SSMN", c.text);
    SetUser("ASSHT", "7");
    EXPECT_TRUE(Load()) << c.text;
    EXPECT_EQ(settings_.holdSeconds, c.hold) << c.text;
    EXPECT_EQ(settings_.order, c.order) << c.text;
    EXPECT_EQ(settings_.minSize, c.minSize) << c.text;
  }
  SetUser("ASSU", "1");
  SetUser("ASSVC", "");
  EXPECT_FALSE(Load());
  EXPECT_EQ(settings_.holdSeconds, 7);
}

TEST_F(LoadSettingsTest, CaptionsAndTextScaleFollowTheReadRules) {
  Touch("a.jpg");
  SetUser("SSVC", Pics());
  struct Case {
    const char* text;
    int captions;
    int textScale;  // 0: from the display
  } cases[] = {
      {"", 0, 0},      {"0", 0, 0},     {"3", 3, 100},   {"15x", 15, 100},
      {"16", 0, 100},  {"25", 9, 100},  {"150", 6, 150}, {"200", 8, 200},
      {"400", 0, 400}, {"401", 1, 400}, {"-2", 0, 0},    {"4294967296", 15, 400},
  };
  for (const Case& c : cases) {
    SetUser("SSCP", c.text);
    SetUser("SSTS", c.text);
    SetUser("ASSCP", "1");
    SetUser("ASSTS", "300");
    settings_ = {};
    EXPECT_TRUE(Load()) << c.text;
    EXPECT_EQ(settings_.captionFlags, c.captions) << c.text;
    EXPECT_EQ(settings_.textScale, c.textScale) << c.text;
  }
  SetUser("ASSU", "1");
  SetUser("ASSVC", "");
  settings_ = {};
  EXPECT_FALSE(Load());
  EXPECT_EQ(settings_.captionFlags, 1) << "the multi-collection set reads its own twins";
  EXPECT_EQ(settings_.textScale, 300);

  settings::Overrides o;
  o.captions = 6;
  settings_ = {};
  pictures_ = {};
  (void)settings::LoadSettings(settings_, pictures_, o);
  EXPECT_EQ(settings_.captionFlags, 6) << "--captions wins over the store";
}

TEST_F(LoadSettingsTest, OverridesWinOverTheStoreAndWriteNothing) {
  const std::string a = Touch("a.jpg");
  const std::string other = Touch("other/b.png");
  const std::string deep = Touch("other/deeper/c.gif");
  SetUser("SSVC", Pics());
  SetUser("SSST", "1");
  SetUser("SSSP", "2");
  SetUser("SSHT", "9");
  SetUser("SSMF", "song.ogg");
  const std::string before = testsupport::ReadFile(store_.Dir().Str() + "/user.reg");

  settings::Overrides o;
  o.folder = pics_.Str() + "/other";
  o.style = settings::Tunnel;
  o.speed = 0;
  o.holdSeconds = 4;
  o.order = 1;
  o.minSize = 100;
  o.mute = true;
  settings_ = {};
  pictures_ = {};
  EXPECT_TRUE(settings::LoadSettings(settings_, pictures_, o));
  // The store's SSSF is absent: the folder alone, as the store would scan it.
  EXPECT_EQ(pictures_.Paths(), Paths{other});
  EXPECT_EQ(settings_.style, settings::Tunnel);
  EXPECT_EQ(settings_.frameBase, 5);
  EXPECT_EQ(settings_.speedFactor, 1);
  EXPECT_EQ(settings_.holdSeconds, 4);
  EXPECT_EQ(settings_.order, settings::PictureOrder::Shuffled);
  EXPECT_EQ(settings_.minSize, 100);
  EXPECT_EQ(settings_.musicFile, "");

  o = {};
  o.folder = pics_.Str() + "/other";
  o.subfolders = true;
  pictures_ = {};
  EXPECT_TRUE(settings::LoadSettings(settings_, pictures_, o));
  EXPECT_EQ(pictures_.Paths(), (Paths{other, deep}));

  // Subfolders alone apply to the store's own folder.
  o = {};
  o.subfolders = true;
  pictures_ = {};
  EXPECT_TRUE(settings::LoadSettings(settings_, pictures_, o));
  EXPECT_EQ(pictures_.Paths(), (Paths{a, other, deep}));
  EXPECT_EQ(settings_.musicFile, "song.ogg");
  EXPECT_EQ(testsupport::ReadFile(store_.Dir().Str() + "/user.reg"), before);
}

TEST(FrameBaseTest, TilesFillACellEveryHoldWhenOneIsSet) {
  ShowSettings s;
  s.style = settings::Tiles;
  s.frameBase = 50;
  s.speedFactor = 2;
  EXPECT_EQ(settings::FrameIntervalMs(s), 1000u);
  s.holdSeconds = 4;
  EXPECT_EQ(settings::FrameIntervalMs(s), 4000u);
  s.style = settings::SlideShow;
  s.frameBase = 20;
  EXPECT_EQ(settings::FrameIntervalMs(s), 400u);
}

TEST(FrameBaseTest, EachStyleHasItsBase) {
  const int expected[] = {2, 50, 20, 60, 1, 5};
  for (int style = 0; style < settings::kShowStyleCount; ++style) {
    EXPECT_EQ(settings::FrameBaseForStyle(style), expected[style]) << style;
  }
  EXPECT_EQ(settings::FrameBaseForStyle(6), 2);
  EXPECT_EQ(settings::FrameBaseForStyle(-1), 2);
}

}  // namespace
