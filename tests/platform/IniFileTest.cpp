// The INI writer: one key set, every other byte of the file kept.

#include "platform/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/TestSupport.h"

namespace {

using testsupport::ReadFile;

struct IniCase {
  const char* name;
  std::optional<std::string> before;  // Null: no file.
  std::string after;
};

TEST(IniFile, SetsOneKeyAndKeepsEveryOtherLine) {
  const IniCase cases[] = {
      {"a new file", std::nullopt, "[Last]\nSaver=current\n"},
      {"an empty file", std::string(), "[Last]\nSaver=current\n"},
      {"a new section after others", "[Window]\nLeft=1\n",
       "[Window]\nLeft=1\n[Last]\nSaver=current\n"},
      {"a last line without its line end", "[Window]\nLeft=1",
       "[Window]\nLeft=1\n[Last]\nSaver=current\n"},
      {"a replaced key, names in other case and blanks", "; mine\n[last]\n  saver = old \nX=1\n",
       "; mine\n[last]\nsaver=current\nX=1\n"},
      {"a new key at the end of its section, before the blank lines",
       "[Last]\nFile=a.col\n\n[Other]\nSaver=no\n",
       "[Last]\nFile=a.col\nSaver=current\n\n[Other]\nSaver=no\n"},
      {"the same key in another section is not touched", "[Other]\nSaver=no\n[Last]\n",
       "[Other]\nSaver=no\n[Last]\nSaver=current\n"},
      {"a CRLF file keeps its line ends", "[Window]\r\nLeft=1\r\n[Last]\r\nSaver=x\r\nY=2\r\n",
       "[Window]\r\nLeft=1\r\n[Last]\r\nSaver=current\r\nY=2\r\n"},
      {"a CRLF file gets CRLF lines", "[Window]\r\nLeft=1\r\n",
       "[Window]\r\nLeft=1\r\n[Last]\r\nSaver=current\r\n"},
      {"a last line that ends in a bare CR is that section", "[Window]\nLeft=1\n[Last]\r",
       "[Window]\nLeft=1\n[Last]\r\nSaver=current\n"},
      {"a commented key is no key", "[Last]\n;Saver=old\n", "[Last]\n;Saver=old\nSaver=current\n"},
  };
  for (const IniCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    std::string path = dir.Str() + "/plorket.ini";
    if (c.before) dir.Write("plorket.ini", *c.before);
    ASSERT_TRUE(platform::WritePrivateProfileString("Last", "Saver", "current", path));
    EXPECT_EQ(ReadFile(path), c.after);
    // The temporary file is gone once the new one is in place.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  }
}

TEST(IniFile, KeepsTheFilesModeAndFailsWithoutTouchingWhatItCannotReplace) {
  testsupport::TempDir dir;
  std::string path = dir.Write("a.ini", "[S]\nK=1\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(platform::WritePrivateProfileString("S", "K", "2", path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  EXPECT_FALSE(platform::WritePrivateProfileString("S", "K", "3", dir.Str() + "/missing/a.ini"))
      << "a folder that does not exist";
  EXPECT_FALSE(platform::WritePrivateProfileString("S", "K", "3", dir.Str()))
      << "a folder is not a file";
}

}  // namespace
