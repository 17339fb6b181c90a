// The channel on which an output's show tells the saver about its keyboard: taken from the
// descriptor the saver named, once, never from a value that names none, and one byte a report
// that never blocks, also when the saver stopped reading or went.

#include "saver/ShowReports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class ShowReportsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0); }
  void TearDown() override {
    unsetenv(saver::kShowReportsVariable);
    if (pair_[0] >= 0) close(pair_[0]);
  }
  // What the saver's end has received so far.
  std::string Received() {
    char buf[64];
    const ssize_t n = recv(pair_[0], buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  }
  int pair_[2] = {-1, -1};
};

TEST_F(ShowReportsTest, TheNamedDescriptorCarriesOneByteAReport) {
  setenv(saver::kShowReportsVariable, std::to_string(pair_[1]).c_str(), 1);
  auto reports = saver::ShowReports::Inherited();
  ASSERT_NE(reports, nullptr);
  EXPECT_EQ(std::getenv(saver::kShowReportsVariable), nullptr)
      << "nothing this show starts may inherit the channel's name";
  EXPECT_TRUE(fcntl(pair_[1], F_GETFD) & FD_CLOEXEC) << "nor the channel";
  reports->Keyboard(true);
  reports->Keyboard(false);
  EXPECT_EQ(Received(), "+-");
}

TEST_F(ShowReportsTest, NoChannelWhereNoneWasGiven) {
  close(pair_[1]);
  for (const std::string& value :
       std::vector<std::string>{"", "x", "3x", "2", "-4", std::to_string(pair_[1])}) {
    setenv(saver::kShowReportsVariable, value.c_str(), 1);
    EXPECT_EQ(saver::ShowReports::Inherited(), nullptr) << '"' << value << '"';
  }
  unsetenv(saver::kShowReportsVariable);
  EXPECT_EQ(saver::ShowReports::Inherited(), nullptr);
}

volatile sig_atomic_t pipeRaised = 0;

TEST_F(ShowReportsTest, AReportNeverBlocksNorRaisesSigpipe) {
  setenv(saver::kShowReportsVariable, std::to_string(pair_[1]).c_str(), 1);
  auto reports = saver::ShowReports::Inherited();
  ASSERT_NE(reports, nullptr);
  // A full channel (the saver stopped reading): the report is dropped, not waited for.
  const int flags = fcntl(pair_[1], F_GETFL);
  (void)fcntl(pair_[1], F_SETFL, flags | O_NONBLOCK);
  const std::string fill(1 << 16, '.');
  size_t filled = 0;
  for (ssize_t n; (n = send(pair_[1], fill.data(), fill.size(), MSG_DONTWAIT)) > 0;)
    filled += size_t(n);
  (void)fcntl(pair_[1], F_SETFL, flags);
  reports->Keyboard(false);
  size_t drained = 0;
  char buf[4096];
  for (ssize_t n; (n = recv(pair_[0], buf, sizeof buf, MSG_DONTWAIT)) > 0;) drained += size_t(n);
  EXPECT_EQ(drained, filled) << "the report that did not fit was dropped";
  reports->Keyboard(true);
  EXPECT_EQ(Received(), "+");

  // The saver gone: the report fails quietly instead of ending the show by SIGPIPE.
  close(pair_[0]);
  pair_[0] = -1;
  pipeRaised = 0;
  auto* previous = signal(SIGPIPE, [](int) { pipeRaised = 1; });
  reports->Keyboard(true);
  signal(SIGPIPE, previous);
  EXPECT_EQ(pipeRaised, 0);
}

}  // namespace
