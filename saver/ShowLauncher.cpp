#include "saver/ShowLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/UniqueFd.h"
#include "saver/ShowReports.h"

extern char** environ;

namespace saver {

namespace {

constexpr const char* kSelf = "/proc/self/exe";
// What ps, top and pgrep -x call every process of ours.
constexpr const char* kProgramName = "noxel-saver";
constexpr int kReapPollMs = 10;
// The variables of an output's show (platform/wayland/WaylandOutputs.h).
constexpr const char* kOutputVariable = "NOXEL_WAYLAND_OUTPUT";
constexpr const char* kKeyboardVariable = "NOXEL_WAYLAND_KEYBOARD";
// Where an output's show finds its report channel (saver/ShowReports.h).
constexpr int kReportsFd = 3;

bool IsVariable(const std::string& entry, const char* name) {
  const size_t n = std::strlen(name);
  return entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=';
}

std::vector<std::string> InheritedEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

bool PidfdsWork() { return platform::UniqueFd(int(syscall(SYS_pidfd_open, getpid(), 0))).Valid(); }

// Tells when a show process ends without anyone polling for it, and what it reports: a pidfd
// per show becomes readable when the process ends, its report channel when it reports, and
// one thread waits on all of them (and on an eventfd that brings a changed set or the end of
// the watch).
class EndWatch {
 public:
  // Null without an eventfd. notifyEnd is called only where the system has pidfds.
  static std::unique_ptr<EndWatch> Start(std::function<void()> notifyEnd,
                                         std::function<void(int, bool)> notifyKeyboard) {
    platform::UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.Valid()) return nullptr;
    return std::unique_ptr<EndWatch>(
        new EndWatch(std::move(notifyEnd), std::move(notifyKeyboard), std::move(wake)));
  }
  ~EndWatch() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    Poke();
    thread_.join();
  }
  // Watches show pid for its end and, when reports is valid, for what it reports there.
  void Add(int pid, platform::UniqueFd reports) {
    platform::UniqueFd fd(notifyEnd_ ? int(syscall(SYS_pidfd_open, pid, 0)) : -1);
    {
      std::lock_guard lock(mutex_);
      if (fd.Valid()) fds_[pid] = std::move(fd);
      if (reports.Valid()) reports_[pid] = std::move(reports);
    }
    Poke();
  }
  void Remove(int pid) {
    {
      std::lock_guard lock(mutex_);
      fds_.erase(pid);
      reports_.erase(pid);
    }
    Poke();
  }

 private:
  EndWatch(std::function<void()> notifyEnd, std::function<void(int, bool)> notifyKeyboard,
           platform::UniqueFd wake)
      : notifyEnd_(std::move(notifyEnd)),
        notifyKeyboard_(std::move(notifyKeyboard)),
        wake_(std::move(wake)),
        thread_([this] { Run(); }) {}

  // What show pid reported on fd, told in order; false at the channel's end.
  bool ReadReports(int pid, int fd) {
    char buf[64];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    for (ssize_t k = 0; k < n; ++k)
      if (notifyKeyboard_ && (buf[k] == kKeyboardCame || buf[k] == kKeyboardLeft))
        notifyKeyboard_(pid, buf[k] == kKeyboardCame);
    return n > 0;
  }

  void Poke() {
    const uint64_t one = 1;
    (void)!write(wake_.Get(), &one, sizeof one);
  }

  void Run() {
    std::vector<pollfd> set;
    std::vector<int> pids;
    size_t firstReport = 0;  // set[1, firstReport) are pidfds, the rest report channels
    for (;;) {
      set.assign(1, pollfd{wake_.Get(), POLLIN, 0});
      pids.assign(1, 0);
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        for (const auto& [pid, fd] : fds_) {
          set.push_back(pollfd{fd.Get(), POLLIN, 0});
          pids.push_back(pid);
        }
        firstReport = set.size();
        for (const auto& [pid, fd] : reports_) {
          set.push_back(pollfd{fd.Get(), POLLIN, 0});
          pids.push_back(pid);
        }
      }
      // Any change to the set pokes the eventfd, so a descriptor closed meanwhile is only
      // ever looked at once more, never waited on for good.
      if (poll(set.data(), set.size(), -1) < 0 && errno != EINTR) return;
      uint64_t count;
      if (set[0].revents) (void)!read(wake_.Get(), &count, sizeof count);
      bool ended = false;
      {
        std::lock_guard lock(mutex_);
        for (size_t k = 1; k < set.size(); ++k) {
          if (!set[k].revents) continue;
          if (k < firstReport) {
            if (fds_.erase(pids[k])) ended = true;
            continue;
          }
          // Read under the lock, so that a Remove meanwhile cannot close it under us.
          auto it = reports_.find(pids[k]);
          if (it != reports_.end() && it->second.Get() == set[k].fd &&
              !ReadReports(pids[k], set[k].fd))
            reports_.erase(it);
        }
      }
      if (ended && notifyEnd_) notifyEnd_();
    }
  }

  std::function<void()> notifyEnd_;
  std::function<void(int, bool)> notifyKeyboard_;
  platform::UniqueFd wake_;
  std::mutex mutex_;
  std::map<int, platform::UniqueFd> fds_;      // shows not yet seen ending
  std::map<int, platform::UniqueFd> reports_;  // the shows' report channels
  bool stop_ = false;
  std::thread thread_;
};

class ProcessLauncher final : public ShowLauncher {
 public:
  int Start(platform::WindowId window, ShowPlace place) override {
    std::vector<std::string> env;
    for (std::string& e : InheritedEnvironment())
      if (!IsVariable(e, kShowPlaceVariable)) env.push_back(std::move(e));
    env.push_back(std::string(kShowPlaceVariable) + "=" + FormatShowPlace(place));
    return Spawn(SaverProgramPath(), ShowCommandLine(kProgramName, window), std::move(env));
  }

  int StartOnOutput(const std::string& output, ShowPlace place, bool keyboard) override {
    if (!endWatch_ && (notifyEnd_ || notifyKeyboard_))
      endWatch_ = EndWatch::Start(notifyEnd_, notifyKeyboard_);
    std::vector<std::string> env =
        OutputShowEnvironment(InheritedEnvironment(), output, place, keyboard);
    platform::UniqueFd ours, theirs;
    int pair[2];
    if (endWatch_ && notifyKeyboard_ &&
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
      ours.Reset(pair[0]);
      theirs.Reset(pair[1]);
      env.push_back(std::string(kShowReportsVariable) + "=" + std::to_string(kReportsFd));
    }
    const int pid = Spawn(SaverProgramPath(), {kProgramName, "/s"}, std::move(env), theirs.Get());
    if (pid > 0 && endWatch_) endWatch_->Add(pid, std::move(ours));
    return pid;
  }

  bool NotifyEnds(std::function<void()> notify) override {
    if (!PidfdsWork()) return false;
    notifyEnd_ = std::move(notify);
    return true;
  }

  bool NotifyKeyboard(std::function<void(int, bool)> notify) override {
    notifyKeyboard_ = std::move(notify);
    return true;
  }

  bool HasEnded(int handle) override {
    if (handle <= 0) return false;
    siginfo_t info{};
    // WNOWAIT: the process stays a zombie for Reap.
    if (waitid(P_PID, id_t(handle), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
      return errno == ECHILD;
    return info.si_pid != 0;
  }

  void Stop(int handle) override {
    if (handle > 0) kill(pid_t(handle), SIGTERM);
  }

  void Reap(int handle, int timeoutMs) override {
    if (handle <= 0) return;
    if (endWatch_) endWatch_->Remove(handle);
    for (int waited = 0;; waited += kReapPollMs) {
      pid_t r = waitpid(pid_t(handle), nullptr, WNOHANG);
      if (r != 0) return;  // ended, or not ours any more
      if (waited >= timeoutMs) break;
      usleep(kReapPollMs * 1000);
    }
    platform::Log("monitors: show process %d did not end; killing it", handle);
    kill(pid_t(handle), SIGKILL);
    (void)waitpid(pid_t(handle), nullptr, 0);
  }

 private:
  // reports: a descriptor the child gets as kReportsFd (-1: none).
  static int Spawn(const std::string& program, std::vector<std::string> args,
                   std::vector<std::string> env, int reports = -1) {
    // Everything the child needs is built before the fork: between fork and exec only
    // async-signal-safe calls are allowed, since other threads may hold locks.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
      platform::Log("monitors: cannot start a show: %s", std::strerror(errno));
      return -1;
    }
    if (pid == 0) {
      // The show dies with the saver, even when the saver is killed.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(0);
      // No descriptor of the saver (its display connection above all) may outlive it here,
      // but for the show's report channel.
      unsigned firstClosed = 3;
      if (reports >= 0) {
        if (reports == kReportsFd)
          fcntl(reports, F_SETFD, 0);
        else if (dup2(reports, kReportsFd) != kReportsFd)
          _exit(127);
        firstClosed = kReportsFd + 1;
      }
      syscall(SYS_close_range, firstClosed, ~0u, 0u);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    return int(pid);
  }

  std::function<void()> notifyEnd_;
  std::function<void(int, bool)> notifyKeyboard_;
  std::unique_ptr<EndWatch> endWatch_;
};

}  // namespace

std::string SaverProgramPath() {
  // The real path names the process after the file (/proc/self/exe would make it "exe"). Only
  // while that path is still this very program, looked at for every show: after an upgrade
  // replaced the file, or with the file gone, the shows run the program the saver runs, through
  // /proc/self/exe.
  std::string path(PATH_MAX, '\0');
  const ssize_t n = readlink(kSelf, path.data(), path.size() - 1);
  if (n <= 0) return kSelf;
  path.resize(size_t(n));
  struct stat self {
  }, named{};
  if (stat(kSelf, &self) != 0 || stat(path.c_str(), &named) != 0 || self.st_dev != named.st_dev ||
      self.st_ino != named.st_ino)
    return kSelf;
  return path;
}

std::vector<std::string> ShowCommandLine(const std::string& program, platform::WindowId window) {
  return {program, "-window-id", std::to_string(window)};
}

std::vector<std::string> OutputShowEnvironment(const std::vector<std::string>& inherited,
                                               const std::string& output, ShowPlace place,
                                               bool keyboard) {
  std::vector<std::string> env;
  for (const std::string& e : inherited)
    if (!IsVariable(e, kShowPlaceVariable) && !IsVariable(e, kOutputVariable) &&
        !IsVariable(e, kKeyboardVariable) && !IsVariable(e, kShowReportsVariable))
      env.push_back(e);
  env.push_back(std::string(kShowPlaceVariable) + "=" + FormatShowPlace(place));
  env.push_back(std::string(kOutputVariable) + "=" + output);
  if (!keyboard) env.push_back(std::string(kKeyboardVariable) + "=0");
  return env;
}

std::unique_ptr<ShowLauncher> ProcessShowLauncher() { return std::make_unique<ProcessLauncher>(); }

}  // namespace saver
