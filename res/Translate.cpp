#include "res/Translate.h"

#include <unistd.h>

#include <clocale>
#include <string>

namespace res {

namespace {

// The catalogues lie beside the program: <bin>/../share/locale when installed under any prefix
// (the package's /usr too), and the build tree keeps the same shape for its programs and tests.
std::string LocaleDir() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return NOXEL_LOCALEDIR_FROM_BIN;
  std::string exe(path, size_t(n));
  return exe.substr(0, exe.rfind('/') + 1) + NOXEL_LOCALEDIR_FROM_BIN;
}

}  // namespace

void InitTranslations() {
  static const bool done = [] {
    std::setlocale(LC_MESSAGES, "");
    bindtextdomain(kTextDomain, LocaleDir().c_str());
    // The toolkits and the terminal take UTF-8 whatever the locale's character set.
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    return true;
  }();
  (void)done;
}

std::string Substitute(const char* text, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (const char* c = text; *c; ++c) {
    if (c[0] == '%' && c[1] == 's' && value != values.end()) {
      out += *value++;
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

}  // namespace res
