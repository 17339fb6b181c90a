#include "settings/LoadSettings.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/Log.h"
#include "platform/Registry.h"
#include "settings/CollectionReader.h"
#include "settings/FolderScan.h"
#include "settings/NumberText.h"
#include "settings/PicturesFolder.h"

namespace settings {

namespace {

using platform::RegKey;
using platform::RegRoot;

// The size of the value buffers the settings were designed around; only the folder list of the
// multi-collection set may be longer and is read again with the size the store reports.
constexpr size_t kValueBuffer = 260;

struct ValueNames {
  const char* source;
  const char* text;
  const char* music;
  const char* mute;
  const char* speed;
  const char* style;
  const char* hold;
  const char* order;
  const char* minSize;
  const char* captions;
  const char* textScale;
};

constexpr ValueNames kSingleSet = {"SSVC", "SSTX", "SSMF", "SSMT", "SSSP", "SSST",
                                   "SSHT", "SSOR", "SSMN", "SSCP", "SSTS"};
constexpr ValueNames kMultiSet = {"ASSVC", "ASSTX", "ASSMF", "ASSMT", "ASSSP", "ASSST",
                                  "ASSHT", "ASSOR", "ASSMN", "ASSCP", "ASSTS"};

uint32_t ReadNumber(const RegKey& key, const char* name) {
  return ReadLeadingNumber(ReadText(key, name));
}

std::string BytesToText(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  return text.substr(0, text.find('\0'));
}

std::string ReadFolderList(const RegKey& key, const char* name) {
  platform::RegQuery q = key.QueryValue(name, kValueBuffer);
  if (q.status == platform::RegStatus::MoreData) q = key.QueryValue(name, q.size);
  return q.status == platform::RegStatus::Ok ? BytesToText(q.bytes) : std::string();
}

std::string CollectionBase() {
  std::string folder = CompanionFolder();
  return folder.empty() ? std::string() : folder + "/Collections/";
}

// The first run has no settings at all; the user's Pictures folder is where a new user's
// pictures are.
bool ScanDefaultPictures(ShowSettings& settings, PictureList& pictures, Subfolders subfolders) {
  settings.collectionPath = DefaultPicturesFolder();
  platform::Log("settings: no picture source; scanning %s", settings.collectionPath.c_str());
  return ReadCollection(pictures, settings.collectionPath, subfolders);
}

int HoldFromStore(uint32_t seconds) { return int(std::min<uint32_t>(seconds, kMaxHoldSeconds)); }

PictureOrder OrderFromStore(uint32_t order) {
  return order <= 3 ? PictureOrder(order) : PictureOrder::Listed;
}

int MinSizeFromStore(uint32_t pixels) { return int(std::min<uint32_t>(pixels, INT32_MAX)); }

// The overrides' picture folder replaces the store's source; its subfolders follow the
// override, else what the store (or the first run) says.
bool ScanOverrideFolder(ShowSettings& settings, PictureList& pictures, const Overrides& o,
                        Subfolders stored) {
  settings.collectionPath = ExpandHome(*o.folder);
  Subfolders subfolders = stored;
  if (o.subfolders) subfolders = *o.subfolders ? Subfolders::Include : Subfolders::Skip;
  return ReadCollection(pictures, settings.collectionPath, subfolders);
}

void ApplyOverrides(ShowSettings& settings, const Overrides& o) {
  if (o.style) settings.style = *o.style;
  if (o.speed) settings.speedFactor = *o.speed + 1;
  settings.frameBase = FrameBaseForStyle(settings.style);
  if (o.holdSeconds) settings.holdSeconds = *o.holdSeconds;
  if (o.order) settings.order = OrderFromStore(uint32_t(*o.order));
  if (o.minSize) settings.minSize = *o.minSize;
  if (o.captions) settings.captionFlags = *o.captions;
  if (o.mute) settings.musicFile.clear();
}

}  // namespace

int TextScaleSetting(uint32_t stored) {
  if (stored == 0) return 0;
  return int(std::clamp<uint32_t>(stored, kTextScaleMin, kTextScaleMax));
}

bool LoadSettings(ShowSettings& settings, PictureList& pictures) {
  return LoadSettings(settings, pictures, ProcessOverrides());
}

bool LoadSettings(ShowSettings& settings, PictureList& pictures, const Overrides& overrides) {
  bool result = true;
  const std::string base = CollectionBase();
  MakerKey maker = OpenMakerKey();
  if (!maker.key) {
    platform::Log("settings: neither %s nor %s holds settings; using the defaults",
                  platform::RegistryFilePath(RegRoot::CurrentUser).c_str(),
                  platform::RegistryFilePath(RegRoot::LocalMachine).c_str());
    // What an empty key reads as.
    settings.speedFactor = 1;
    settings.style = Kaleidoscope;
    settings.frameBase = FrameBaseForStyle(settings.style);
    result = overrides.folder
                 ? ScanOverrideFolder(settings, pictures, overrides, Subfolders::Include)
                 : ScanDefaultPictures(settings, pictures, Subfolders::Include);
  } else {
    const RegKey& key = *maker.key;
    const bool multi = ReadText(key, "ASSU") == "1";
    const ValueNames& names = multi ? kMultiSet : kSingleSet;
    if (overrides.folder) {
      const Subfolders stored =
          ReadNumber(key, kSubfoldersValue) != 0 ? Subfolders::Include : Subfolders::Skip;
      result = ScanOverrideFolder(settings, pictures, overrides, stored);
    } else if (!multi) {
      Subfolders subfolders =
          ReadNumber(key, kSubfoldersValue) != 0 ? Subfolders::Include : Subfolders::Skip;
      if (overrides.subfolders)
        subfolders = *overrides.subfolders ? Subfolders::Include : Subfolders::Skip;
      settings.collectionPath = ExpandHome(ReadText(key, names.source));
      result = settings.collectionPath.empty()
                   ? ScanDefaultPictures(settings, pictures, subfolders)
                   : ReadCollection(pictures, settings.collectionPath, subfolders);
    } else {
      std::string list = ReadFolderList(key, names.source);
      // Empty names are scanned too: a trailing bar scans the base folder itself.
      std::string_view rest = list;
      while (!rest.empty()) {
        size_t bar = rest.find('|');
        std::string_view name = rest.substr(0, bar);
        ScanFolder(pictures, base + std::string(name) + "/");
        if (bar == rest.npos) break;
        rest.remove_prefix(bar + 1);
        if (rest.empty()) ScanFolder(pictures, base + "/");
      }
    }
    settings.text = ReadText(key, names.text);
    settings.musicFile = ExpandHome(ReadText(key, names.music));
    if (ReadNumber(key, names.mute) != 0) settings.musicFile.clear();
    const uint32_t speed = ReadNumber(key, names.speed);
    settings.speedFactor = speed <= 3 ? int(speed) + 1 : 2;
    const uint32_t style = ReadNumber(key, names.style);
    settings.style = style <= 5 ? int(style) : Kaleidoscope;
    settings.frameBase = FrameBaseForStyle(settings.style);
    settings.holdSeconds = HoldFromStore(ReadNumber(key, names.hold));
    settings.order = OrderFromStore(ReadNumber(key, names.order));
    settings.minSize = MinSizeFromStore(ReadNumber(key, names.minSize));
    // Bits beyond the four parts name nothing and are ignored.
    settings.captionFlags = int(ReadNumber(key, names.captions) & kCaptionFlagsAll);
    settings.textScale = TextScaleSetting(ReadNumber(key, names.textScale));
  }
  ApplyOverrides(settings, overrides);
  if (pictures.IsEmpty() && ScanEndedEarly()) {
    result = false;
  } else if (pictures.IsEmpty()) {
    platform::Log("settings: no pictures found in %s", settings.collectionPath.empty()
                                                           ? "the collection folders"
                                                           : settings.collectionPath.c_str());
    result = false;
  }
  return result;
}

}  // namespace settings
