// noxel-render --list run as a program against a store written by hand.

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

struct ToolRun {
  int exitCode = -1;
  std::string output;
};

ToolRun RunTool(const std::string& args) {
  ToolRun run;
  std::string command = std::string(NOXEL_BINARY_DIR) + "/tools/noxel-render " + args;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
  int status = pclose(pipe);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

TEST(RenderListTest, PrintsThePictureListOfTheStore) {
  testsupport::ScopedRegistry store;
  testsupport::TempDir pics;
  const std::string b = pics.Write("b.gif", "x"), a = pics.Write("a.jpg", "x");
  std::string collection = pics.Write(
      "show.col", "1\n2\n3\n4\n5\n6\nabc3\n" + b + "\n" + pics.Str() + "/missing.jpg\n" + a + "\n");
  store.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + collection + "\"\n");
  ToolRun run = RunTool("--list");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, b + "\n" + a + "\n");
}

TEST(RenderListTest, AShuffledListIsTheFirstRoundOfEachRun) {
  testsupport::ScopedRegistry store;
  testsupport::TempDir pics;
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) paths.push_back(pics.Write(std::to_string(10 + i) + ".jpg", "x"));
  store.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + pics.Str() +
                  "/\"\n\"SSOR\"=\"1\"\n");
  std::set<std::string> orders;
  for (int run = 0; run < 3; ++run) {
    ToolRun r = RunTool("--list");
    ASSERT_EQ(r.exitCode, 0);
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    orders.insert(r.output);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, paths) << "every picture once";
  }
  EXPECT_GT(orders.size(), 1u) << "each run shuffles anew";
}

TEST(RenderListTest, FailsWithoutPictures) {
  testsupport::ScopedRegistry store;
  // Without settings the tool looks in the user's Pictures folder: an empty home of its own.
  testsupport::TempDir home;
  setenv("HOME", home.Str().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  ToolRun run = RunTool("--list");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(RunTool("--bogus").exitCode, 2);
}

}  // namespace
