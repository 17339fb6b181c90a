#include "settings/LoadSettings.h"

#include <string_view>

#include "platform/Log.h"
#include "platform/Registry.h"
#include "settings/CollectionReader.h"
#include "settings/NumberText.h"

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
};

constexpr ValueNames kSingleSet = {"SSVC", "SSTX", "SSMF", "SSMT", "SSSP", "SSST"};
constexpr ValueNames kMultiSet = {"ASSVC", "ASSTX", "ASSMF", "ASSMT", "ASSSP", "ASSST"};

std::string ReadText(const RegKey& key, const char* name) {
  return key.QueryString(name).value_or(std::string());
}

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
  auto companion = RegKey::Open(RegRoot::LocalMachine, kCompanionKey);
  std::string folder = companion ? ReadText(*companion, "Path") : std::string();
  return folder.empty() ? std::string() : folder + "/Collections/";
}

}  // namespace

bool LoadSettings(ShowSettings& settings, PictureList& pictures) {
  bool result = true;
  const std::string base = CollectionBase();
  auto key = RegKey::Open(RegRoot::CurrentUser, kMakerKey);
  if (!key) key = RegKey::Open(RegRoot::LocalMachine, kMakerKey);
  if (!key) {
    platform::Log("settings: key %s found in neither root", kMakerKey);
  } else {
    const bool multi = ReadText(*key, "ASSU") == "1";
    const ValueNames& names = multi ? kMultiSet : kSingleSet;
    if (!multi) {
      settings.collectionPath = ReadText(*key, names.source);
      result = ReadCollection(pictures, settings.collectionPath);
    } else {
      std::string list = ReadFolderList(*key, names.source);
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
    settings.text = ReadText(*key, names.text);
    settings.musicFile = ReadText(*key, names.music);
    if (ReadNumber(*key, names.mute) != 0) settings.musicFile.clear();
    const uint32_t speed = ReadNumber(*key, names.speed);
    settings.speedFactor = speed <= 3 ? int(speed) + 1 : 2;
    const uint32_t style = ReadNumber(*key, names.style);
    settings.style = style <= 5 ? int(style) : Kaleidoscope;
    settings.frameBase = FrameBaseForStyle(settings.style);
  }
  if (pictures.IsEmpty()) {
    platform::Log("settings: no pictures found");
    result = false;
  }
  return result;
}

}  // namespace settings
