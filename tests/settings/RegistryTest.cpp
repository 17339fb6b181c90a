// The settings store: reading the REGEDIT4 form, and writes that keep what they do not touch.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "platform/RegistryDocument.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

using testsupport::ReadFile;

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

class RegistryTest : public testing::Test {
 protected:
  void WriteUser(const std::string& text) { dir_.Dir().Write("user.reg", text); }
  std::string UserFile() const { return RegistryFilePath(RegRoot::CurrentUser); }
  testsupport::ScopedRegistry dir_;
};

TEST_F(RegistryTest, FilesLiveInTheFolderNamedByTheEnvironment) {
  EXPECT_EQ(RegistryFilePath(RegRoot::CurrentUser), dir_.Dir().Str() + "/user.reg");
  EXPECT_EQ(RegistryFilePath(RegRoot::LocalMachine), dir_.Dir().Str() + "/machine.reg");
}

TEST_F(RegistryTest, ReadsTheThreeValueForms) {
  WriteUser(
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Corvane]\r\n"
      "\"Text\"=\"say \\\"hi\\\" to C:\\\\pics\"\r\n"
      "\"Empty\"=\"\"\r\n"
      "\"Count\"=dword:0000000a\r\n"
      "\"Blob\"=hex:01,02,ff\r\n"
      "\"Long\"=hex:01,02,\\\r\n  03,04\r\n"
      "\"Typed\"=hex(2):41,00\r\n"
      "@=\"default\"\r\n");
  auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\Corvane");
  ASSERT_TRUE(key);
  struct Case {
    const char* name;
    RegType type;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"Text", RegType::String, Bytes(std::string_view("say \"hi\" to C:\\pics\0", 20))},
      {"Empty", RegType::String, {0}},
      {"Count", RegType::Dword, {10, 0, 0, 0}},
      {"Blob", RegType::Binary, {1, 2, 0xff}},
      {"Long", RegType::Binary, {1, 2, 3, 4}},
      {"Typed", RegType(2), {0x41, 0}},
      {"", RegType::String, Bytes(std::string_view("default\0", 8))},
  };
  for (const Case& c : cases) {
    RegQuery q = key->QueryValue(c.name, 1000);
    EXPECT_EQ(q.status, RegStatus::Ok) << c.name;
    EXPECT_EQ(q.type, c.type) << c.name;
    EXPECT_EQ(q.bytes, c.bytes) << c.name;
    EXPECT_EQ(q.size, c.bytes.size()) << c.name;
  }
  EXPECT_EQ(key->QueryString("Text"), "say \"hi\" to C:\\pics");
  EXPECT_EQ(key->QueryValue("Absent", 1000).status, RegStatus::Missing);
  EXPECT_FALSE(key->QueryString("Absent"));
}

TEST_F(RegistryTest, KeysAndNamesMatchWhateverTheirCase) {
  WriteUser("REGEDIT4\n[hkey_current_user\\SOFTWARE\\corvane]\n\"SsTx\"=\"x\"\n");
  auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\Corvane");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->QueryString("SSTX"), "x");
  EXPECT_EQ(key->QueryString("sstx"), "x");
}

TEST_F(RegistryTest, OnlyExistingSectionsOfTheRightRootOpen) {
  WriteUser(
      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Corvane\\Sub]\n\"A\"=\"1\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"B\"=\"2\"\n"
      "[-HKEY_CURRENT_USER\\Software\\Gone]\n");
  // Parent keys are not implied: only a section opens.
  EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, "Software\\Corvane"));
  EXPECT_TRUE(RegKey::Open(RegRoot::CurrentUser, "Software\\Corvane\\Sub"));
  EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, "Software\\Other"));
  EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, "Software\\Gone"));
  EXPECT_FALSE(RegKey::Open(RegRoot::LocalMachine, "Software\\Corvane\\Sub"));
  // Opening never creates the file or a section.
  EXPECT_FALSE(std::filesystem::exists(RegistryFilePath(RegRoot::LocalMachine)));
}

TEST_F(RegistryTest, TooSmallABufferReportsTheSizeNeeded) {
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, "Software\\Corvane", "S", "abc"));
  auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\Corvane");
  ASSERT_TRUE(key);
  RegQuery small = key->QueryValue("S", 3);
  EXPECT_EQ(small.status, RegStatus::MoreData);
  EXPECT_EQ(small.size, 4u) << "the terminating zero counts";
  EXPECT_TRUE(small.bytes.empty());
  RegQuery exact = key->QueryValue("S", small.size);
  EXPECT_EQ(exact.status, RegStatus::Ok);
  EXPECT_EQ(exact.bytes, Bytes(std::string_view("abc\0", 4)));
}

TEST_F(RegistryTest, DwordsReadThroughAFourByteBuffer) {
  WriteUser(
      "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"Dword\"=dword:01020304\n\"Short\"=hex:05,01\n"
      "\"Long\"=hex:01,02,03,04,05\n\"Text\"=\"7\"\n");
  auto key = RegKey::Open(RegRoot::CurrentUser, "K");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->QueryDword("Dword"), 0x01020304u);
  EXPECT_EQ(key->QueryDword("Short"), 0x0105u) << "missing high bytes read as zero";
  EXPECT_EQ(key->QueryDword("Long"), std::nullopt) << "a value larger than 4 bytes does not fit";
  EXPECT_EQ(key->QueryDword("Text"), uint32_t('7')) << "the type is not checked";
  EXPECT_EQ(key->QueryDword("Absent"), std::nullopt);
}

TEST_F(RegistryTest, OddValuesNeitherCrashNorGoAstray) {
  // Malformed lines are not values; zeros and invalid UTF-8 are just bytes.
  WriteUser(
      "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"Bad\"=\"unterminated\n\"Esc\"=\"a\\nb\"\n"
      "\"Num\"=dword:123456789\n\"Zero\"=hex(1):61,00,62,00\n\"Utf\"=\"\xff\xfe\"\n"
      "garbage line\n\"Dup\"=\"first\"\n\"Dup\"=\"second\"\n");
  auto key = RegKey::Open(RegRoot::CurrentUser, "K");
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->QueryString("Bad"));
  EXPECT_FALSE(key->QueryString("Esc"));
  EXPECT_FALSE(key->QueryString("Num"));
  EXPECT_EQ(key->QueryString("Zero"), "a");
  EXPECT_EQ(key->QueryValue("Zero", 10).size, 4u);
  EXPECT_EQ(key->QueryString("Utf"), "\xff\xfe");
  EXPECT_EQ(key->QueryString("Dup"), "second") << "the later of two lines wins";
}

TEST_F(RegistryTest, WritesKeepEveryOtherLineAsItWas) {
  const std::string before =
      "REGEDIT4\r\n\r\n; a comment the store does not understand\r\n"
      "[HKEY_CURRENT_USER\\Software\\Corvane]\r\n\"SSTX\"=\"old\"\r\n\"Keep\"=hex:01,\\\r\n"
      "  02\r\nnot a value line\r\n\r\n[HKEY_LOCAL_MACHINE\\Foreign]\r\n\"X\"=\"y\"\r\n";
  WriteUser(before);
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, "software\\corvane", "sstx", "new"));
  ASSERT_TRUE(RegSetDword(RegRoot::CurrentUser, "Software\\Corvane", "Added", 7));
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, "Software\\Fresh", "V", "line\nbreak"));
  const std::string after = ReadFile(UserFile());
  EXPECT_EQ(
      after,
      "REGEDIT4\r\n\r\n; a comment the store does not understand\r\n"
      "[HKEY_CURRENT_USER\\Software\\Corvane]\r\n\"SSTX\"=\"new\"\r\n\"Keep\"=hex:01,\\\r\n"
      "  02\r\nnot a value line\r\n\"Added\"=dword:00000007\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Foreign]\r\n\"X\"=\"y\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Fresh]\r\n\"V\"=hex(1):6c,69,6e,65,0a,62,72,65,61,6b,00\r\n");
  auto fresh = RegKey::Open(RegRoot::CurrentUser, "Software\\Fresh");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->QueryString("V"), "line\nbreak");
  auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\Corvane");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->QueryString("SSTX"), "new");
  EXPECT_EQ(key->QueryDword("Added"), 7u);
  // No temporary file or lock file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Dir().Path())) {
    EXPECT_EQ(entry.path().filename().string(), "user.reg");
  }
}

TEST_F(RegistryTest, StringsRoundTripWithEscapes) {
  const std::string values[] = {"",           "plain",          "C:\\pics\\",
                                "\"quoted\"", "\xff\x01 bytes", std::string(5000, 'x')};
  for (size_t i = 0; i < std::size(values); ++i) {
    ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, "K", "V" + std::to_string(i), values[i]));
  }
  auto key = RegKey::Open(RegRoot::CurrentUser, "K");
  ASSERT_TRUE(key);
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(key->QueryString("V" + std::to_string(i)), values[i]) << i;
  }
}

TEST_F(RegistryTest, AnUnparsableFileHoldsNoKeysAndIsNeverOverwritten) {
  const std::string junk = "not a store\n[HKEY_CURRENT_USER\\K]\n\"A\"=\"1\"\n";
  WriteUser(junk);
  EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, "K"));
  EXPECT_FALSE(RegSetString(RegRoot::CurrentUser, "K", "A", "2"));
  EXPECT_EQ(ReadFile(UserFile()), junk);
}

TEST_F(RegistryTest, WritesRefuseWhatALineCannotHold) {
  EXPECT_FALSE(RegSetString(RegRoot::CurrentUser, "", "A", "1"));
  EXPECT_FALSE(RegSetString(RegRoot::CurrentUser, "K\nL", "A", "1"));
  EXPECT_FALSE(RegSetString(RegRoot::CurrentUser, "K", "A\nB", "1"));
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 8, kValues = 60;
  pid_t children[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    children[w] = fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      bool ok = true;
      for (int i = 0; i < kValues; ++i) {
        std::string name = "W" + std::to_string(w) + "_" + std::to_string(i);
        ok = RegSetString(RegRoot::CurrentUser, "Software\\Corvane", name, name) && ok;
      }
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
  auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\Corvane");
  ASSERT_TRUE(key);
  int missing = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kValues; ++i) {
      std::string name = "W" + std::to_string(w) + "_" + std::to_string(i);
      if (key->QueryString(name) != name) ++missing;
    }
  }
  EXPECT_EQ(missing, 0) << "values lost between concurrent writers";
}

// A writer killed between its temporary file and the rename leaves user.reg.XXXXXX behind; the
// next write removes those that are a minute old, and nothing else.
TEST_F(RegistryTest, TheNextWriteRemovesStaleTemporaryFilesOfOurOwn) {
  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, "Software\\Corvane", "SSTX", "a"));
  const testsupport::TempDir& d = dir_.Dir();
  auto age = [&](const std::string& name, int seconds) {
    const std::string path = d.Str() + "/" + name;
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  };
  const char* stale[] = {"user.reg.Ab12Cd", "user.reg.zzzzzz"};
  for (const char* name : stale) {
    d.Write(name, "REGEDIT4\n");
    age(name, 61);
  }
  struct Kept {
    const char* name;
    int ageSeconds;
  } kept[] = {
      {"user.reg.Fresh1", 5},      // a write in progress elsewhere may still rename it
      {"user.reg.bak", 3600},      // not a temporary name
      {"user.reg.backup1", 3600},  // seven characters
      {"user.reg.ab-cde", 3600},   // not mkstemp's letters
      {"machine.reg.Ab12Cd", 3600}, {"user.regXAb12Cd", 3600},
  };
  for (const Kept& k : kept) {
    d.Write(k.name, "x");
    age(k.name, k.ageSeconds);
  }
  ASSERT_EQ(mkdir((d.Str() + "/user.reg.Folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/etc/hostname", (d.Str() + "/user.reg.Link00").c_str()), 0);
  age("user.reg.Folder", 3600);
  age("user.reg.Link00", 3600);

  ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, "Software\\Corvane", "SSTX", "b"));
  for (const char* name : stale) {
    struct stat st;
    EXPECT_NE(lstat((d.Str() + "/" + name).c_str(), &st), 0) << name << " is still there";
  }
  for (const char* name :
       {"user.reg.Fresh1", "user.reg.bak", "user.reg.backup1", "user.reg.ab-cde",
        "machine.reg.Ab12Cd", "user.regXAb12Cd", "user.reg.Folder", "user.reg.Link00"}) {
    struct stat st;
    EXPECT_EQ(lstat((d.Str() + "/" + name).c_str(), &st), 0) << name << " was removed";
  }
  auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\Corvane");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->QueryString("SSTX"), "b");
}

// A user.reg that is a symbolic link (to a dotfiles folder, say) stays one: the file it names
// is replaced, in its own folder, and every later write goes there too.
TEST_F(RegistryTest, WritesGoThroughASymbolicLink) {
  namespace fs = std::filesystem;
  const fs::path real = dir_.Dir().Path() / "dotfiles";
  fs::create_directories(real / "deeper");
  const fs::path link = dir_.Dir().Path() / "user.reg";
  for (const fs::path& target : {fs::path("dotfiles/store.reg"), real / "deeper" / "abs.reg"}) {
    SCOPED_TRACE(target.string());
    fs::remove(link);
    // The link leads to a second link, which leads to the file.
    const fs::path hop = real / (target.filename().string() + ".hop");
    fs::create_symlink(target.is_absolute() ? target : dir_.Dir().Path() / target, hop);
    fs::create_symlink(hop, link);
    const fs::path file = target.is_absolute() ? target : dir_.Dir().Path() / target;
    {
      std::ofstream out(file, std::ios::binary);
      out << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Corvane]\n\"Old\"=\"1\"\n";
    }
    fs::permissions(file, fs::perms(0600));
    ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, "Software\\Corvane", "New", "2"));
    ASSERT_TRUE(RegSetDword(RegRoot::CurrentUser, "Software\\Corvane", "Count", 3));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(hop));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
    const std::string text = ReadFile(file.string());
    EXPECT_NE(text.find("\"Old\"=\"1\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"New\"=\"2\""), std::string::npos) << text;
    auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\Corvane");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->QueryDword("Count"), 3u);
    // Nothing is left beside the link or the file.
    for (const fs::path& folder : {dir_.Dir().Path(), file.parent_path()}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "user.reg" || name == "dotfiles" || name == "deeper" ||
                    name.ends_with(".reg") || name.ends_with(".hop"))
            << name;
      }
    }
  }
}

// The store is written only when it is a regular file: a FIFO does not block the writer, and
// a loop of links is not followed.
TEST_F(RegistryTest, WritesRefuseWhatIsNoRegularFile) {
  namespace fs = std::filesystem;
  const fs::path link = dir_.Dir().Path() / "user.reg";
  ASSERT_EQ(mkfifo(link.c_str(), 0644), 0);
  EXPECT_FALSE(RegSetString(RegRoot::CurrentUser, "K", "A", "1"));
  EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, "K"));
  fs::remove(link);
  fs::create_symlink("loop.reg", link);
  fs::create_symlink("user.reg", dir_.Dir().Path() / "loop.reg");
  EXPECT_FALSE(RegSetString(RegRoot::CurrentUser, "K", "A", "1"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(dir_.Dir().Path() / "loop.reg"));
}

// Under NOXEL_LOG=1 each line the store cannot read is named with the file and its number.
TEST_F(RegistryTest, UnreadableLinesAreReportedWithTheirNumbers) {
  WriteUser(
      "REGEDIT4\n"
      "; a comment is fine\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Corvane]\n"
      "\"SSVC\"=\"/nowhere/\"\n"
      "\"SSTX\"=\"unterminated\n"
      "SSST=2\n"
      "\"Blob\"=hex:01,\\\n"
      "  zz\n");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], 2);
    dup2(out[1], 1);
    setenv("NOXEL_LOG", "1", 1);
    const std::string tool = std::string(NOXEL_BINARY_DIR) + "/tools/noxel-render";
    execl(tool.c_str(), tool.c_str(), "--list", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string log;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) log.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string file = UserFile();
  for (const char* expected :
       {" line 6 cannot be read", " line 7 cannot be read", " line 8 cannot be read"}) {
    EXPECT_NE(log.find("settings: " + file + expected), std::string::npos) << expected << "\n"
                                                                           << log;
  }
  EXPECT_EQ(log.find(" line 5 "), std::string::npos) << log;
  EXPECT_EQ(log.find(" line 2 "), std::string::npos) << log;
  EXPECT_EQ(log.find("HKEY_"), std::string::npos) << log;
}

TEST(RegistryDocumentTest, ParseNeedsTheHeader) {
  struct Case {
    const char* text;
    bool parses;
  } cases[] = {
      {"", true},
      {"REGEDIT4", true},
      {"\xEF\xBB\xBFREGEDIT4\r\n", true},
      {"REGEDIT4  \n", true},
      {"REGEDIT5\n", false},
      {"\nREGEDIT4\n", false},
      {"Windows Registry Editor Version 5.00\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegistryDocument::Parse(c.text, RegRoot::CurrentUser).has_value(), c.parses)
        << c.text;
  }
}

TEST(RegistryDocumentTest, ALastLineWithoutLineEndGetsOneBeforeNewLines) {
  auto doc = RegistryDocument::Parse("REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"A\"=\"1\"",
                                     RegRoot::CurrentUser);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->SetValue("K", {"B", RegType::String, {'2', 0}}));
  EXPECT_EQ(doc->Serialize(), "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"A\"=\"1\"\n\"B\"=\"2\"\n");
}

// Cases the store fuzzer found: a write must not change how the lines before it read.
TEST(RegistryDocumentTest, AppendingKeepsTheMeaningOfAnUnfinishedLastLine) {
  const char* texts[] = {
      "REGEDIT4\n[HKEY_CURRENT_USER\\Other]\n\"A\"=hex:\\",
      "REGEDIT4\n[HKEY_CURRENT_USER\\Other]\n\"A\"=hex:01,\\\\",
      "REGEDIT4\n[HKEY_CURRENT_USER\\Other]\n\"A\"=\"\"\r",
      "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"A\"=hex:01,\\",
  };
  for (const char* text : texts) {
    auto doc = RegistryDocument::Parse(text, RegRoot::CurrentUser);
    ASSERT_TRUE(doc) << text;
    const auto before = doc->Values("Other");
    ASSERT_TRUE(doc->SetValue("K", {"B", RegType::String, {'2', 0}}));
    auto again = RegistryDocument::Parse(doc->Serialize(), RegRoot::CurrentUser);
    ASSERT_TRUE(again);
    const auto after = again->Values("Other");
    ASSERT_EQ(after.size(), before.size()) << text;
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].bytes, before[i].bytes) << text;
    auto k = again->Values("K");
    ASSERT_FALSE(k.empty()) << text;
    EXPECT_EQ(k.back().name, "B") << text;
  }
}

// A hex value whose continuation runs into a blank line ends there, wherever that blank line
// is: the value reads the same before and after a write appends to the file. "01\\" before a
// blank last line used to read as 01 and be lost by the next write, which put the blank line in
// the middle of the file.
TEST_F(RegistryTest, AContinuationEndsAtABlankLineAsAtTheEndOfTheFile) {
  struct Case {
    const char* value;  // the value's lines, up to the blank line
    bool reads;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"\"A\"=hex:01,02\\", true, {1, 2}},
      {"\"A\"=hex:01,\\\n  02\\", true, {1, 2}},
      {"\"A\"=hex:\\", true, {}},
      // A second backslash is not a hex byte, whatever follows it.
      {"\"A\"=hex:01\\\\", false, {}},
      {"\"A\"=hex:01,\\\n  02\\\\", false, {}},
  };
  for (const char* blank : {"", "\n", "\n  ", "\n\n", "\r\n\t\r\n"}) {
    for (const Case& c : cases) {
      const std::string text =
          std::string("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Corvane]\n") + c.value + blank;
      WriteUser(text);
      for (const char* key : {"", "Software\\Corvane", "Software\\Other"}) {
        if (*key) {
          ASSERT_TRUE(RegSetString(RegRoot::CurrentUser, key, "B", "2"));
        }
        auto read = RegKey::Open(RegRoot::CurrentUser, "Software\\Corvane");
        ASSERT_TRUE(read);
        RegQuery q = read->QueryValue("A", 100);
        EXPECT_EQ(q.status == RegStatus::Ok, c.reads) << ReadFile(UserFile());
        EXPECT_EQ(q.bytes, c.bytes) << ReadFile(UserFile());
      }
    }
  }
}

}  // namespace
