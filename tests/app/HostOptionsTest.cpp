// The options XScreenSaver's settings panel offers (res/xscreensaver/noxel.xml) are arguments
// the program takes: each choice, put on the command line as the panel puts it, starts a show.

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/CommandLineOverrides.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(HostOptionsTest, EveryChoiceOfThePanelIsAnArgumentTheShowTakes) {
  const std::string xml =
      testsupport::ReadFile(std::string(NOXEL_SOURCE_DIR) + "/res/xscreensaver/noxel.xml");
  ASSERT_FALSE(xml.empty());
  testsupport::TempDir folder;
  std::set<std::string> offered;
  const std::regex argument(R"re(\barg(-set)?="([^"]*)")re");
  int choices = 0;
  for (auto m = std::sregex_iterator(xml.begin(), xml.end(), argument); m != std::sregex_iterator();
       ++m) {
    std::string text = (*m)[2];
    // The panel puts the value in for %: a folder, or a number of the field's range.
    const size_t percent = text.find('%');
    if (percent != std::string::npos)
      text.replace(percent, 1, text.starts_with("--folder") ? folder.Str() : "4");
    if (text == "--root") continue;
    std::vector<std::string> args = Words(text);
    offered.insert(args.front());
    args.push_back("--root");
    StartRequest r = ReadStartRequest(args, "77", [] { return uint32_t(0); });
    EXPECT_EQ(r.mode, CommandMode::Host) << text;
    EXPECT_TRUE(r.error.empty()) << text << ": " << r.error;
    EXPECT_FALSE(r.overrideArguments.empty()) << text;
    ++choices;
  }
  EXPECT_GT(choices, 0);
  // --no-subfolders has no use there: an unticked box gives no argument, and the store decides.
  for (const OverrideOption& o : OverrideOptions()) {
    if (std::string(o.name) != "--no-subfolders") {
      EXPECT_TRUE(offered.count(o.name)) << o.name << " is not offered";
    }
  }
}

}  // namespace
