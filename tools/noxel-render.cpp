// noxel-render: a developer tool that runs the show headless and writes what it shows.
//
//   noxel-render --list    prints the picture list the current settings give, one path a line;
//                          exits 0 when the show could run, 1 otherwise.
//
// The settings store is the user's, or the folder named by NOXEL_REGISTRY.

#include <cstdio>
#include <cstring>
#include <string>

#include "settings/LoadSettings.h"

namespace {

constexpr int kExitUsage = 2;

int Usage() {
  std::fprintf(stderr, "usage: noxel-render --list\n");
  return kExitUsage;
}

int RunList() {
  settings::ShowSettings showSettings;
  settings::PictureList pictures;
  const bool ok = settings::LoadSettings(showSettings, pictures);
  for (const std::string& path : pictures.Paths()) std::printf("%s\n", path.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  enum class Mode { None, List } mode = Mode::None;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0) {
      mode = Mode::List;
    } else {
      return Usage();
    }
  }
  switch (mode) {
    case Mode::List:
      return RunList();
    case Mode::None:
      break;
  }
  return Usage();
}
