#include "saver/ShowReports.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

namespace saver {

std::unique_ptr<ShowReports> ShowReports::Inherited() {
  const char* value = std::getenv(kShowReportsVariable);
  if (!value || !*value) return nullptr;
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  // Read once: nothing this process starts may inherit the channel or its name.
  unsetenv(kShowReportsVariable);
  if (*end != '\0' || fd < 3 || fd > 1 << 20) return nullptr;
  const int flags = fcntl(int(fd), F_GETFD);
  if (flags < 0) return nullptr;
  (void)fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
  return std::make_unique<ShowReports>(platform::UniqueFd(int(fd)));
}

void ShowReports::Keyboard(bool has) const {
  const char c = has ? kKeyboardCame : kKeyboardLeft;
  (void)!send(channel_.Get(), &c, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace saver
