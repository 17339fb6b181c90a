#include "show/PictureSourceText.h"

#include "platform/Registry.h"
#include "res/Translate.h"
#include "settings/LoadSettings.h"

using platform::RegKey;
using platform::RegRoot;

std::string NoPicturesLine(const settings::ShowSettings& loaded) {
  if (!loaded.collectionPath.empty()) {
    // The path is the store's bytes; the rest is in the user's language.
    std::string line = _("No pictures in %s - noxel-saver /c chooses the pictures");
    size_t at = line.find("%s");
    if (at != std::string::npos) line.replace(at, 2, loaded.collectionPath);
    return line;
  }
  // Loading keeps no path for a set of several collections; the store says whether it was one.
  auto key = RegKey::Open(RegRoot::CurrentUser, settings::kMakerKey);
  if (!key) key = RegKey::Open(RegRoot::LocalMachine, settings::kMakerKey);
  if (key && key->QueryString("ASSU").value_or("") == "1")
    return _("No pictures in the chosen collections - noxel-saver /c chooses the pictures");
  return _("No pictures chosen yet - noxel-saver /c chooses the pictures");
}
