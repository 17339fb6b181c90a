#include "show/PictureSourceText.h"

#include "platform/Registry.h"
#include "res/Translate.h"
#include "settings/FolderScan.h"
#include "settings/LoadSettings.h"

using platform::RegKey;
using platform::RegRoot;

std::string NoPicturesLine(const settings::ShowSettings& loaded) {
  // The user came back before the scan was done: there is nothing to tell.
  if (settings::ScanEndedEarly()) return {};
  if (!loaded.collectionPath.empty())
    return res::Substitute(_("No pictures in %s - noxel-saver /c chooses the pictures"),
                           {loaded.collectionPath});
  // Loading keeps no path for a set of several collections; the store says whether it was one.
  auto key = RegKey::Open(RegRoot::CurrentUser, settings::kMakerKey);
  if (!key) key = RegKey::Open(RegRoot::LocalMachine, settings::kMakerKey);
  if (key && key->QueryString("ASSU").value_or("") == "1")
    return _("No pictures in the chosen collections - noxel-saver /c chooses the pictures");
  return _("No pictures chosen yet - noxel-saver /c chooses the pictures");
}
