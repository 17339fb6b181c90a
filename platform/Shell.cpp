#include "platform/Shell.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/Log.h"

extern char** environ;

namespace platform {

namespace {

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  bool Ok() const { return ok_; }
  posix_spawnattr_t* Get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

}  // namespace

bool ShellOpen(const std::string& program) {
  if (program.empty()) return false;
  SpawnAttributes attr;
  if (!attr.Ok()) return false;
  // The program starts as if from a fresh session: no signal blocked or ignored because this
  // process blocks or ignores it, and no hang-up when this process's terminal goes.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGQUIT}) sigaddset(&defaults, sig);
  if (posix_spawnattr_setsigmask(attr.Get(), &none) != 0 ||
      posix_spawnattr_setsigdefault(attr.Get(), &defaults) != 0 ||
      posix_spawnattr_setflags(
          attr.Get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID) != 0) {
    return false;
  }
  std::vector<char> path(program.begin(), program.end());
  path.push_back('\0');
  char* argv[] = {path.data(), nullptr};

  // Double start: an intermediate child starts the program and ends at once, so the program is
  // adopted by init and never becomes a zombie of ours. The intermediate child only calls
  // posix_spawn and _exit, which is safe after fork in a threaded process. Its exit status
  // carries posix_spawn's error number, since the program's own exec failures are reported there.
  pid_t middle = fork();
  if (middle < 0) {
    Log("shell: cannot fork to start %s: %s", program.c_str(), std::strerror(errno));
    return false;
  }
  if (middle == 0) {
    pid_t pid;
    int rc = posix_spawn(&pid, path.data(), nullptr, attr.Get(), argv, environ);
    _exit(rc == 0 ? 0 : (rc > 0 && rc < 256 ? rc : 255));
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Log("shell: cannot start %s: %s", program.c_str(),
        WIFEXITED(status) ? std::strerror(WEXITSTATUS(status)) : "the starter was killed");
    return false;
  }
  return true;
}

}  // namespace platform
