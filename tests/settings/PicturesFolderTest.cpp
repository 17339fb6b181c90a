// The user's Pictures folder and paths taken from the home folder.

#include <string>

#include <gtest/gtest.h>

#include "settings/PicturesFolder.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(PicturesFolderTest, UserDirsLinesAreReadAsTheShellWouldReadThem) {
  const std::string home = "/home/me";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"the usual form", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/me/Pictures"},
      {"an absolute path", "XDG_PICTURES_DIR=\"/srv/photos\"\n", "/srv/photos"},
      {"a translated name with a blank", "XDG_PICTURES_DIR=\"$HOME/Mes images\"",
       "/home/me/Mes images"},
      {"backslash escapes", "XDG_PICTURES_DIR=\"$HOME/a\\\"b\\\\c\\$d\"\n", "/home/me/a\"b\\c$d"},
      {"comments and other folders around it",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "  XDG_PICTURES_DIR=\"$HOME/Bilder\"\r\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
       "/home/me/Bilder"},
      {"the last line wins", "XDG_PICTURES_DIR=\"$HOME/old\"\nXDG_PICTURES_DIR=\"$HOME/new\"\n",
       "/home/me/new"},
      {"a commented-out line", "#XDG_PICTURES_DIR=\"$HOME/no\"\n", ""},
      {"$HOME alone turns the folder off", "XDG_PICTURES_DIR=\"$HOME\"\n", ""},
      {"$HOME/ alone too", "XDG_PICTURES_DIR=\"$HOME/\"\n", ""},
      {"$HOMEX is no reference to $HOME", "XDG_PICTURES_DIR=\"$HOMEX/p\"\n", ""},
      {"a relative path", "XDG_PICTURES_DIR=\"Pictures\"\n", ""},
      {"no quotes", "XDG_PICTURES_DIR=$HOME/Pictures\n", ""},
      {"an unterminated quote", "XDG_PICTURES_DIR=\"$HOME/Pictures\n", ""},
      {"a blank before the sign", "XDG_PICTURES_DIR =\"/srv\"\n", ""},
      {"a longer name", "MY_XDG_PICTURES_DIR=\"/srv\"\n", ""},
      {"an empty file", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settings::ParseUserDirsPictures(c.text, home), c.expected) << c.name;
  }
}

TEST(PicturesFolderTest, TheDefaultFolderComesFromUserDirsElsePictures) {
  testsupport::TempDir home, config;
  ScopedEnv env;
  env.Set("HOME", home.Str().c_str());
  env.Set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(settings::DefaultPicturesFolder(), home.Str() + "/Pictures/") << "no user-dirs.dirs";
  home.Write(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n");
  EXPECT_EQ(settings::DefaultPicturesFolder(), home.Str() + "/Fotos/");
  env.Set("XDG_CONFIG_HOME", config.Str().c_str());
  EXPECT_EQ(settings::DefaultPicturesFolder(), home.Str() + "/Pictures/")
      << "XDG_CONFIG_HOME names the folder of user-dirs.dirs";
  config.Write("user-dirs.dirs", "XDG_PICTURES_DIR=\"/srv/shared/\"\n");
  EXPECT_EQ(settings::DefaultPicturesFolder(), "/srv/shared/");
  config.Write("user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME\"\n");
  EXPECT_EQ(settings::DefaultPicturesFolder(), home.Str() + "/Pictures/");
}

TEST(PicturesFolderTest, OnlyATildeAtTheStartMeansTheHomeFolder) {
  ScopedEnv env;
  env.Set("HOME", "/home/me");
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"~/Pictures/", "/home/me/Pictures/"},  {"~", "/home/me"},    {"~/", "/home/me/"},
      {"~other/Pictures", "~other/Pictures"}, {"/a/~/b", "/a/~/b"}, {"", ""},
      {"relative/~", "relative/~"},
  };
  for (const Case& c : cases) EXPECT_EQ(settings::ExpandHome(c.path), c.expected) << c.path;
}

}  // namespace
