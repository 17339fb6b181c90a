#include "settings/SettingsStore.h"

namespace settings {

using platform::RegKey;
using platform::RegRoot;

MakerKey OpenMakerKey() {
  MakerKey maker;
  for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
    maker.key = RegKey::Open(root, kMakerKey);
    if (maker.key) {
      maker.root = root;
      break;
    }
  }
  return maker;
}

std::string ReadText(const RegKey& key, const char* name) {
  return key.QueryString(name).value_or(std::string());
}

std::string CompanionFolder() {
  // Only the machine root says where the companion lives.
  auto companion = RegKey::Open(RegRoot::LocalMachine, kCompanionKey);
  return companion ? ReadText(*companion, "Path") : std::string();
}

}  // namespace settings
