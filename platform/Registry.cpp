#include "platform/Registry.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/RegistryDocument.h"

namespace platform {

namespace {

// A store file is a few kilobytes; anything far larger is not one of ours.
constexpr size_t kMaxFileSize = 16 << 20;

// Each line the store cannot read, so that a typing error in a hand-written file is found.
void ReportUnreadLines(const RegistryDocument& doc, const std::string& file) {
  if (!LogEnabled()) return;
  for (const auto& line : doc.UnreadLines()) {
    Log("settings: %s line %d cannot be read and is ignored: %s", file.c_str(), line.number,
        line.text.c_str());
  }
}

// Locks the settings file itself, creating it empty when it does not exist yet. Every write
// replaces the file, so a lock taken on a file that has been replaced meanwhile is dropped and
// taken again on the new one. The file a symbolic link leads to is the one locked.
bool LockStoreFile(const std::string& path, UniqueFd& lock) {
  for (;;) {
    lock.Reset(open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!lock.Valid()) {
      Log("settings: cannot open %s: %s", path.c_str(), std::strerror(errno));
      return false;
    }
    struct stat locked;
    if (fstat(lock.Get(), &locked) != 0 || !S_ISREG(locked.st_mode)) {
      Log("settings: %s is not a regular file; not writing to it", path.c_str());
      return false;
    }
    int rc;
    do {
      rc = flock(lock.Get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      Log("settings: cannot lock %s: %s", path.c_str(), std::strerror(errno));
      return false;
    }
    struct stat now;
    if (lstat(path.c_str(), &now) == 0 && now.st_dev == locked.st_dev &&
        now.st_ino == locked.st_ino) {
      return true;
    }
  }
}

constexpr int kStaleTemporarySeconds = 60;

bool WriteDocument(RegRoot root, std::string_view keyPath, const RegValue& value) {
  const std::string file = RegistryFilePath(root);
  // Refused before the lock creates the file.
  if (!RegistryDocument::Empty(root).SetValue(keyPath, value)) {
    Log("settings: %.*s or %s cannot be written to %s as one line", int(keyPath.size()),
        keyPath.data(), value.name.c_str(), file.c_str());
    return false;
  }
  if (!MakeDirs(FolderOf(file))) {
    Log("settings: cannot create the folder of %s: %s", file.c_str(), std::strerror(errno));
    return false;
  }
  // A symbolic link user.reg is written through: the file it names is the store.
  std::string path;
  if (!ResolveLinks(file, path)) return false;
  UniqueFd lock;
  if (!LockStoreFile(path, lock)) return false;
  // A writer killed between its temporary file and the rename leaves the file behind; under
  // the lock no other write of ours is that far, and a minute keeps clear of any other's.
  (void)RemoveStaleTemporaries(path, kStaleTemporarySeconds);

  std::string text;
  ReadResult read = ReadWholeFile(path, text, kMaxFileSize);
  if (read == ReadResult::Failed) {
    Log("settings: cannot read %s", path.c_str());
    return false;
  }
  auto doc = RegistryDocument::Parse(text, root);
  if (!doc) {
    Log("settings: %s does not begin with REGEDIT4; not writing to it", path.c_str());
    return false;
  }
  if (!doc->SetValue(keyPath, value)) return false;
  if (!ReplaceFileAtomically(path, doc->Serialize())) {
    Log("settings: cannot write %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string RegistryFilePath(RegRoot root) {
  const char* name = root == RegRoot::CurrentUser ? "user.reg" : "machine.reg";
  const char* override = std::getenv("NOXEL_REGISTRY");
  if (override && *override) return std::string(override) + "/" + name;
  if (root == RegRoot::LocalMachine) return "/etc/noxel/machine.reg";
  // Relative XDG_CONFIG_HOME values are invalid by the XDG rules and are ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/noxel/user.reg";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : "";
  }
  return std::string(home) + "/.config/noxel/user.reg";
}

std::unique_ptr<RegKey> RegKey::Open(RegRoot root, std::string_view path) {
  const std::string file = RegistryFilePath(root);
  std::string text;
  ReadResult read = ReadWholeFile(file, text, kMaxFileSize);
  if (read != ReadResult::Ok) {
    if (read == ReadResult::Failed) Log("settings: cannot read %s", file.c_str());
    return nullptr;
  }
  auto doc = RegistryDocument::Parse(text, root);
  if (!doc) {
    Log("settings: %s does not begin with REGEDIT4; no settings are read from it", file.c_str());
    return nullptr;
  }
  ReportUnreadLines(*doc, file);
  if (!doc->HasKey(path)) return nullptr;
  std::map<std::string, RegValue> values;
  for (RegValue& v : doc->Values(path)) {
    std::string folded = RegistryDocument::FoldName(v.name);
    values[folded] = std::move(v);
  }
  return std::unique_ptr<RegKey>(new RegKey(std::move(values)));
}

RegQuery RegKey::QueryValue(std::string_view name, size_t bufferSize) const {
  RegQuery q;
  auto it = values_.find(RegistryDocument::FoldName(name));
  if (it == values_.end()) return q;
  q.type = it->second.type;
  q.size = it->second.bytes.size();
  if (q.size > bufferSize) {
    q.status = RegStatus::MoreData;
    return q;
  }
  q.status = RegStatus::Ok;
  q.bytes = it->second.bytes;
  return q;
}

std::optional<std::string> RegKey::QueryString(std::string_view name) const {
  auto it = values_.find(RegistryDocument::FoldName(name));
  if (it == values_.end()) return std::nullopt;
  const auto& b = it->second.bytes;
  std::string text(b.begin(), b.end());
  return text.substr(0, text.find('\0'));
}

std::optional<uint32_t> RegKey::QueryDword(std::string_view name) const {
  RegQuery q = QueryValue(name, 4);
  if (q.status != RegStatus::Ok) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 0; i < q.bytes.size(); ++i) v |= uint32_t(q.bytes[i]) << (8 * i);
  return v;
}

bool RegSetValue(RegRoot root, std::string_view keyPath, const RegValue& value) {
  return WriteDocument(root, keyPath, value);
}

bool RegSetString(RegRoot root, std::string_view keyPath, std::string_view name,
                  std::string_view value) {
  RegValue v{std::string(name), RegType::String, {value.begin(), value.end()}};
  v.bytes.push_back(0);
  return WriteDocument(root, keyPath, v);
}

bool RegSetDword(RegRoot root, std::string_view keyPath, std::string_view name, uint32_t value) {
  RegValue v{std::string(name), RegType::Dword, {}};
  for (int i = 0; i < 4; ++i) v.bytes.push_back(uint8_t(value >> (8 * i)));
  return WriteDocument(root, keyPath, v);
}

}  // namespace platform
