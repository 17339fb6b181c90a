// SIGTERM ends the process within a second whatever its main thread is doing, here blocked for
// good in opening a FIFO that nobody writes (the handler restarts the call, so only the
// watchdog can end it). It dies by the signal, as a host that sent it expects.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

namespace {

[[noreturn]] void BlockInAFifoAndGetSigterm(const std::string& fifo) {
  // A safety net: SIGALRM kills the child (and fails the test) should nothing else end it.
  alarm(30);
  platform::InstallQuitOnSignals();
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(getpid(), SIGTERM);
  }).detach();
  int fd = open(fifo.c_str(), O_RDONLY);  // blocks: no writer ever comes
  (void)fd;
  _exit(3);
}

TEST(QuitSignalDeathTest, SigtermEndsAProcessWhoseMainThreadIsBlocked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::TempDir dir;
  std::string fifo = dir.Str() + "/nobody-writes";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EXIT(BlockInAFifoAndGetSigterm(fifo), testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
