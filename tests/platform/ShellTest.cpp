// Starting a program: directly, detached, and never through a shell.

#include "platform/Shell.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

namespace {

bool WaitForFile(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string WriteScript(const testsupport::TempDir& dir, const std::string& name,
                        const std::string& marker) {
  std::string path = dir.Write(name, "#!/bin/sh\necho \"$0\" > '" + marker + "'\n");
  chmod(path.c_str(), 0755);
  return path;
}

TEST(Shell, StartsAPathWithShellCharactersLiterallyAndLeavesNoChild) {
  testsupport::TempDir dir;
  std::string marker = dir.Str() + "/started";
  std::string injected = dir.Str() + "/injected";
  // Run by a shell, this name would create the injected file; the name itself has no slash.
  setenv("NOXEL_INJECT", injected.c_str(), 1);
  std::string name = "my app; touch \"$NOXEL_INJECT\" & $(touch \"$NOXEL_INJECT\") `x`.exe";
  std::string program = WriteScript(dir, name, marker);
  ASSERT_TRUE(platform::ShellOpen(program));
  ASSERT_TRUE(WaitForFile(marker)) << "the program did not run";
  // The script writes its own name, so the file may still be filling; wait for the whole line.
  std::string seen;
  for (int i = 0; i < 1000 && seen != program + "\n"; ++i) {
    std::ifstream f(marker);
    std::getline(f, seen);
    if (f) seen += "\n";
    if (seen != program + "\n") std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(seen, program + "\n") << "the program got another name";
  EXPECT_FALSE(std::filesystem::exists(injected)) << "the path went through a shell";
  // The program belongs to init, not to us: nothing is left to reap.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  unsetenv("NOXEL_INJECT");
}

TEST(Shell, WhatCannotBeStartedIsReportedAsFalse) {
  testsupport::TempDir dir;
  std::string notExecutable = dir.Write("plain.exe", "#!/bin/sh\n");
  chmod(notExecutable.c_str(), 0644);
  struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"a missing program", dir.Str() + "/missing.exe"},
      {"a file that is not executable", notExecutable},
      {"a folder", dir.Str()},
      {"an empty path", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(platform::ShellOpen(c.path));
  }
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a starter was left behind";
}

}  // namespace
