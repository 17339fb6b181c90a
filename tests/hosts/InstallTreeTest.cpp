// `cmake --install` of this build into a scratch prefix, directly and staged under DESTDIR as the
// package build does: the host entries must point at the installed saver and the man page must
// name the paths of that prefix.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct InstallCase {
  const char* name;
  bool staged;  // DESTDIR=<scratch> with prefix /usr, as cpack does
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class InstallTree : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallTree, EntriesPointAtTheInstalledSaver) {
  testsupport::TempDir scratch;
  const bool staged = GetParam().staged;
  const std::string prefix = staged ? "/usr" : scratch.Str() + "/opt/noxel";
  const fs::path root = staged ? scratch.Path() / "usr" : fs::path(prefix);
  // Only paths of our own making reach this command line.
  std::string cmd = std::string(staged ? "DESTDIR='" + scratch.Str() + "' " : "") +
                    "cmake --install '" + NOXEL_BINARY_DIR + "' --prefix '" + prefix + "' >'" +
                    scratch.Str() + "/install.log' 2>&1";
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << Slurp(scratch.Path() / "install.log");

  const fs::path saver = root / "bin/noxel-saver";
  const fs::path entry = root / "libexec/xscreensaver/noxel";
  ASSERT_TRUE(fs::exists(saver));
  ASSERT_TRUE(fs::is_symlink(entry));
  EXPECT_TRUE(fs::read_symlink(entry).is_relative()) << "an absolute link breaks when staged";
  EXPECT_TRUE(fs::equivalent(entry, saver));

  // XScreenSaver finds the description by the entry's name.
  std::string xml = Slurp(root / "share/xscreensaver/config/noxel.xml");
  EXPECT_NE(xml.find("<screensaver name=\"noxel\""), std::string::npos);
  EXPECT_NE(xml.find("<command arg=\"--root\"/>"), std::string::npos);
  // XScreenSaver's settings window is as wide as the description's longest line: short lines,
  // as the bundled hacks write them, the last one saying who wrote it and when.
  const size_t from = xml.find("<_description>"), to = xml.find("</_description>");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to);
  std::istringstream description(xml.substr(from + 14, to - from - 14));
  std::string line, last;
  for (int n = 1; std::getline(description, line); ++n) {
    EXPECT_LE(line.size(), 72u) << "description line " << n << ": " << line;
    if (line.find_first_not_of(' ') != std::string::npos) last = line;
  }
  EXPECT_TRUE(std::regex_match(last, std::regex("Written by [^;]+; [0-9]{4}\\.")))
      << "the description ends with \"" << last << "\"";
  EXPECT_NE(
      Slurp(root / "share/applications/noxel-settings.desktop").find("\nExec=noxel-saver /c\n"),
      std::string::npos);

  const fs::path manGz = root / "share/man/man1/noxel-saver.1.gz";
  ASSERT_TRUE(fs::exists(manGz));
  ASSERT_EQ(
      std::system(("gzip -dc '" + manGz.string() + "' >'" + scratch.Str() + "/man.txt'").c_str()),
      0);
  std::string man = Slurp(scratch.Path() / "man.txt");
  ASSERT_FALSE(man.empty());
  // A placeholder is @NAME@; a lone "@" is text (the NAS folder "@eaDir").
  std::smatch placeholder;
  EXPECT_FALSE(std::regex_search(man, placeholder, std::regex("@[A-Z_]+@")))
      << "an unfilled placeholder in the man page: " << placeholder.str();
  EXPECT_NE(man.find(prefix + "/libexec/xscreensaver/noxel"), std::string::npos);
  if (staged) {
    EXPECT_EQ(man.find(scratch.Str()), std::string::npos)
        << "the staging folder leaked into the man page";
  }
  EXPECT_TRUE(fs::exists(root / "share/doc/noxel/README.md"));

  // `man noxel` (XScreenSaver's "Documentation" button) finds the same page in section 6.
  const fs::path man6 = root / "share/man/man6/noxel.6.gz";
  ASSERT_TRUE(fs::is_symlink(man6));
  EXPECT_TRUE(fs::equivalent(man6, manGz));

  // MATE's theme: listed by its category, started through the hack entry of this prefix.
  std::string theme = Slurp(root / "share/applications/screensavers/noxel.desktop");
  for (const std::string& line :
       {"\nExec=" + prefix + "/libexec/xscreensaver/noxel --root\n",
        "\nTryExec=" + prefix + "/libexec/xscreensaver/noxel\n",
        std::string("\nCategories=Screensaver;\n"), std::string("\nOnlyShowIn=MATE;\n")})
    EXPECT_NE(theme.find(line), std::string::npos) << line << " missing from\n" << theme;
}

INSTANTIATE_TEST_SUITE_P(Prefixes, InstallTree,
                         ::testing::Values(InstallCase{"Prefix", false},
                                           InstallCase{"StagedUnderDestdir", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
