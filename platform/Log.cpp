#include "platform/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

bool LogEnabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("NOXEL_LOG");
    return v && std::strcmp(v, "1") == 0;
  }();
  return enabled;
}

void Log(const char* format, ...) {
  if (!LogEnabled()) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // One write per line so lines from two threads do not interleave.
  std::string line = std::string("noxel: ") + buffer + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform
