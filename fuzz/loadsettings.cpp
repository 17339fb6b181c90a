// Settings loading over arbitrary store files: the input is the user store, and after a zero
// byte the machine store. No crash, the numbers come out in range, and every picture listed
// from our own folder exists.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzDir.h"
#include "platform/Registry.h"
#include "settings/LoadSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    // No real settings or pictures of this machine are read.
    setenv("NOXEL_REGISTRY", FuzzDir().c_str(), 1);
    setenv("HOME", FuzzDir().c_str(), 1);
    setenv("XDG_CONFIG_HOME", FuzzDir().c_str(), 1);
    // Relative picture sources are taken from a folder of our own.
    return chdir(FuzzDir().c_str()) == 0;
  }();
  if (!ready) std::abort();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // A store that turns on subfolders could have the whole file system walked (up to 100,000
  // pictures, tens of seconds a run); the value name always appears as written, in any case.
  std::string folded(input);
  for (char& c : folded) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (folded.find("sssf") != folded.npos) return 0;
  size_t zero = input.find('\0');
  std::string_view user = input.substr(0, zero);
  std::string_view machine = zero == input.npos ? std::string_view() : input.substr(zero + 1);
  const std::string userPath = platform::RegistryFilePath(platform::RegRoot::CurrentUser);
  const std::string machinePath = platform::RegistryFilePath(platform::RegRoot::LocalMachine);
  if (!WriteFuzzFile(userPath, reinterpret_cast<const uint8_t*>(user.data()), user.size()) ||
      !WriteFuzzFile(machinePath, reinterpret_cast<const uint8_t*>(machine.data()),
                     machine.size())) {
    std::abort();
  }
  settings::ShowSettings show;
  settings::PictureList pictures;
  (void)settings::LoadSettings(show, pictures);
  if (show.speedFactor < 1 || show.speedFactor > 4) std::abort();
  if (show.style < 0 || show.style > 5) std::abort();
  // Only our own folder is still: files elsewhere (in /tmp, say) come and go meanwhile.
  for (size_t i = 0; i < pictures.size(); ++i) {
    struct stat st;
    if (pictures[i].starts_with(FuzzDir() + "/") && stat(pictures[i].c_str(), &st) != 0) {
      std::abort();
    }
  }
  return 0;
}
