#include "saver/ShowLauncher.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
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

bool IsVariable(const std::string& entry, const char* name) {
  const size_t n = std::strlen(name);
  return entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=';
}

std::vector<std::string> InheritedEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

// Tells when a show process ends without anyone polling for it: a pidfd per show becomes
// readable when the process ends, and one thread waits on all of them (and on an eventfd that
// brings a changed set or the end of the watch).
class EndWatch {
 public:
  // Null when the system has no pidfds.
  static std::unique_ptr<EndWatch> Start(std::function<void()> notify) {
    platform::UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    platform::UniqueFd self(int(syscall(SYS_pidfd_open, getpid(), 0)));
    if (!wake.Valid() || !self.Valid()) return nullptr;
    return std::unique_ptr<EndWatch>(new EndWatch(std::move(notify), std::move(wake)));
  }
  ~EndWatch() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    Poke();
    thread_.join();
  }
  void Add(int pid) {
    platform::UniqueFd fd(int(syscall(SYS_pidfd_open, pid, 0)));
    if (!fd.Valid()) return;
    {
      std::lock_guard lock(mutex_);
      fds_[pid] = std::move(fd);
    }
    Poke();
  }
  void Remove(int pid) {
    {
      std::lock_guard lock(mutex_);
      fds_.erase(pid);
    }
    Poke();
  }

 private:
  EndWatch(std::function<void()> notify, platform::UniqueFd wake)
      : notify_(std::move(notify)), wake_(std::move(wake)), thread_([this] { Run(); }) {}

  void Poke() {
    const uint64_t one = 1;
    (void)!write(wake_.Get(), &one, sizeof one);
  }

  void Run() {
    std::vector<pollfd> set;
    std::vector<int> pids;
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
      }
      // Any change to the set pokes the eventfd, so a descriptor closed meanwhile is only
      // ever looked at once more, never waited on for good.
      if (poll(set.data(), set.size(), -1) < 0 && errno != EINTR) return;
      uint64_t count;
      if (set[0].revents) (void)!read(wake_.Get(), &count, sizeof count);
      bool ended = false;
      {
        std::lock_guard lock(mutex_);
        for (size_t k = 1; k < set.size(); ++k)
          if (set[k].revents && fds_.erase(pids[k])) ended = true;
      }
      if (ended) notify_();
    }
  }

  std::function<void()> notify_;
  platform::UniqueFd wake_;
  std::mutex mutex_;
  std::map<int, platform::UniqueFd> fds_;  // shows not yet seen ending
  bool stop_ = false;
  std::thread thread_;
};

class ProcessLauncher final : public ShowLauncher {
 public:
  ProcessLauncher() : program_(SaverProgramPath()) {}

  int Start(platform::WindowId window, ShowPlace place) override {
    std::vector<std::string> env;
    for (std::string& e : InheritedEnvironment())
      if (!IsVariable(e, kShowPlaceVariable)) env.push_back(std::move(e));
    env.push_back(std::string(kShowPlaceVariable) + "=" + FormatShowPlace(place));
    return Spawn(program_, ShowCommandLine(kProgramName, window), std::move(env));
  }

  int StartOnOutput(const std::string& output, ShowPlace place, bool keyboard) override {
    const int pid = Spawn(program_, {kProgramName, "/s"},
                          OutputShowEnvironment(InheritedEnvironment(), output, place, keyboard));
    if (pid > 0 && endWatch_) endWatch_->Add(pid);
    return pid;
  }

  bool NotifyEnds(std::function<void()> notify) override {
    endWatch_ = EndWatch::Start(std::move(notify));
    return endWatch_ != nullptr;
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
  static int Spawn(const std::string& program, std::vector<std::string> args,
                   std::vector<std::string> env) {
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
      // No descriptor of the saver (its display connection above all) may outlive it here.
      syscall(SYS_close_range, 3u, ~0u, 0u);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    return int(pid);
  }

  const std::string program_;
  std::unique_ptr<EndWatch> endWatch_;
};

}  // namespace

std::string SaverProgramPath() {
  // The real path names the process after the file (/proc/self/exe would make it "exe"). Only
  // while that path is still this very program: after an upgrade replaced the file, or with the
  // file gone, the shows run the program the saver runs, through /proc/self/exe.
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
        !IsVariable(e, kKeyboardVariable))
      env.push_back(e);
  env.push_back(std::string(kShowPlaceVariable) + "=" + FormatShowPlace(place));
  env.push_back(std::string(kOutputVariable) + "=" + output);
  if (!keyboard) env.push_back(std::string(kKeyboardVariable) + "=0");
  return env;
}

std::unique_ptr<ShowLauncher> ProcessShowLauncher() { return std::make_unique<ProcessLauncher>(); }

}  // namespace saver
