#include "platform/TextScale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/VideoBackend.h"
#include "platform/WindowState.h"

namespace platform {

int RoundTextScale(double percent) {
  if (!(percent > 0)) return 100;
  const int rounded = int(std::lround(percent / 25.0)) * 25;
  return std::clamp(rounded, 100, 400);
}

double XftDpi(std::string_view resources) {
  double dpi = 0;
  while (!resources.empty()) {
    const size_t end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    resources.remove_prefix(end == resources.npos ? resources.size() : end + 1);
    // "Xft.dpi" or the loose binding "*dpi" that some sessions write; the last one counts, as
    // in the resource database itself.
    const size_t colon = line.find(':');
    if (colon == line.npos) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name != "Xft.dpi" && name != "Xft*dpi" && name != "*dpi") continue;
    const std::string value(line.substr(colon + 1));
    char* stop = nullptr;
    const double v = std::strtod(value.c_str(), &stop);
    if (stop != value.c_str() && v > 0 && v < 10000) dpi = v;
  }
  return dpi;
}

int DisplayTextScale(WindowId window) {
  VideoBackend* backend = detail::CurrentBackend();
  return backend ? RoundTextScale(backend->TextScalePercent(window)) : 100;
}

}  // namespace platform
