#include "settings/FolderScan.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Log.h"

namespace settings {

namespace {

std::atomic<bool> scanEndedEarly{false};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  s = s.substr(s.size() - suffix.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (Upper(s[i]) != Upper(suffix[i])) return false;
  }
  return true;
}

// Extensions by group, in the order the groups are listed; camera files are named .JPG, hence
// the case-blind match. The first three are the classic groups; newer formats follow them.
constexpr std::string_view kGroups[][2] = {
    {".jpg", ".jpeg"}, {".gif", ""},       {".bmp", ""},  {".png", ""},
    {".webp", ""},     {".heic", ".heif"}, {".avif", ""}, {".tif", ".tiff"},
};
constexpr int kGroupCount = int(std::size(kGroups));

// The group of a name with the folder's prefix removed, -1 for none.
int PictureGroup(std::string_view rest) {
  for (int g = 0; g < kGroupCount; ++g) {
    for (std::string_view ext : kGroups[g]) {
      if (!ext.empty() && EndsWithNoCase(rest, ext)) return g;
    }
  }
  return -1;
}

// Directory order is arbitrary on Linux; a stable order keeps the show the same from run to
// run. Names sort case-insensitively, then bytewise; the folded key is made once per name.
struct Named {
  std::string key;
  std::string name;
  bool operator<(const Named& o) const { return key != o.key ? key < o.key : name < o.name; }
};

Named MakeNamed(std::string_view name) {
  Named n{std::string(name), std::string(name)};
  for (char& c : n.key) c = Upper(c);
  return n;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && EndsWithNoCase(a, b);
}

// Folders no one keeps pictures to show in: hidden ones (".thumbnails", ".Trash-1000",
// ".cache"), the thumbnails and recycle bins of NAS systems, fsck's lost+found and the recycle
// bin of Windows drives.
bool IsSkippedFolder(std::string_view name) {
  if (name.starts_with('.')) return true;
  for (std::string_view skipped : {"@eaDir", "#recycle", "#snapshot", "lost+found", "$RECYCLE.BIN"})
    if (EqualsNoCase(name, skipped)) return true;
  return false;
}

// File systems that present the kernel's state as files: walking them finds no pictures and
// can be endless (/proc/N/root leads back to the whole tree). By statfs type.
bool IsPseudoFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (uint64_t(fs.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x1cd1:      // devpts
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x6165676c:  // pstore
    case 0xcafe4a11:  // bpf
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x19800202:  // mqueue
    case 0x42494e4d:  // binfmt_misc
    case 0xde5e81e4:  // efivarfs
    case 0xf97cff8c:  // selinuxfs
    case 0x6e736673:  // nsfs
      return true;
    default:
      return false;
  }
}

// devtmpfs reports tmpfs's type, which also holds users' files in /tmp; it is known by being
// the file system of /dev.
bool IsDeviceFileSystem(dev_t device) {
  static const dev_t devDevice = [] {
    struct stat st;
    return stat("/dev", &st) == 0 ? st.st_dev : dev_t(-1);
  }();
  return device == devDevice;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

enum class Kind { File, Folder, Other };

// d_type answers without a system call on the common file systems; links (followed, as stat
// does) and file systems that leave it unknown need the stat.
Kind KindOf(int dirFd, const dirent* entry) {
  switch (entry->d_type) {
    case DT_REG:
      return Kind::File;
    case DT_DIR:
      return Kind::Folder;
    case DT_LNK:
    case DT_UNKNOWN:
      break;
    default:
      return Kind::Other;
  }
  struct stat st;
  if (fstatat(dirFd, entry->d_name, &st, 0) != 0) return Kind::Other;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  return Kind::Other;
}

class Scan {
 public:
  Scan(PictureList& pictures, Subfolders subfolders)
      : pictures_(pictures), subfolders_(subfolders) {}

  // dirPart ends with "/" or is empty for the current folder; prefix filters its names.
  void Folder(const std::string& dirPart, std::string_view prefix, bool top) {
    if (Full() || Stopped()) return;
    const char* open = dirPart.empty() ? "." : dirPart.c_str();
    int fd = ::open(open, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, DirCloser> dir(fd >= 0 ? fdopendir(fd) : nullptr);
    if (!dir) {
      int error = errno;
      if (fd >= 0) close(fd);
      platform::Log("picture folder %s%s: cannot be read: %s", dirPart.c_str(),
                    top ? std::string(prefix).c_str() : "", std::strerror(error));
      return;
    }
    if (subfolders_ == Subfolders::Include) {
      struct stat st;
      if (fstat(fd, &st) != 0 || !visited_.insert({st.st_dev, st.st_ino}).second) {
        platform::Log("picture folder %s: already scanned (a symbolic-link loop)", dirPart.c_str());
        return;
      }
      if (!top && (IsPseudoFileSystem(fd) || IsDeviceFileSystem(st.st_dev))) {
        platform::Log("picture folder %s: a file system of the kernel's, not scanned",
                      dirPart.c_str());
        return;
      }
    }
    std::vector<Named> groups[kGroupCount];
    std::vector<Named> folders;
    while (const dirent* entry = readdir(dir.get())) {
      std::string_view name = entry->d_name;
      if (name == "." || name == ".." || !name.starts_with(prefix)) continue;
      if (Stopped()) return;
      // Inside subfolders hidden files go with the hidden folders; the chosen folder's own
      // files are listed as they always were.
      if (!top && name.starts_with('.')) continue;
      int group = PictureGroup(name.substr(prefix.size()));
      if (group < 0 && subfolders_ == Subfolders::Skip) continue;
      Kind kind = KindOf(fd, entry);
      if (kind == Kind::File && group >= 0) {
        groups[group].push_back(MakeNamed(name));
      } else if (kind == Kind::Folder && subfolders_ == Subfolders::Include &&
                 !IsSkippedFolder(name)) {
        folders.push_back(MakeNamed(name));
      }
    }
    dir.reset();  // Deep trees must not hold one descriptor per level.
    for (auto& group : groups) {
      std::sort(group.begin(), group.end());
      for (Named& n : group) {
        if (Full()) return;
        pictures_.Add(dirPart + n.name);
      }
    }
    std::sort(folders.begin(), folders.end());
    for (const Named& n : folders) Folder(dirPart + n.name + "/", {}, false);
  }

  bool Interrupted() const { return stopped_; }

 private:
  // Input that closes the saver (or a quit signal) ends the scan at once: a large or slow tree
  // must not keep a user who came back waiting. Asked every few milliseconds, not per name.
  bool Stopped() {
    if (stopped_) return true;
    const uint64_t now = platform::GetClock().NowMs();
    if (now - lastAsked_ < kAskEveryMs) return false;
    lastAsked_ = now;
    if (!platform::WorkInterrupted()) return false;
    platform::Log("picture folders: scan ended by input after %zu pictures", pictures_.size());
    stopped_ = true;
    scanEndedEarly = true;
    return true;
  }

  static constexpr uint64_t kAskEveryMs = 5;

  bool Full() {
    if (pictures_.size() < kMaxPictures) return false;
    if (!reportedFull_) platform::Log("picture list: stopped at %zu pictures", kMaxPictures);
    reportedFull_ = true;
    return true;
  }

  PictureList& pictures_;
  const Subfolders subfolders_;
  std::set<std::pair<dev_t, ino_t>> visited_;
  bool reportedFull_ = false;
  bool stopped_ = false;
  uint64_t lastAsked_ = 0;
};

}  // namespace

bool ScanEndedEarly() { return scanEndedEarly; }

bool ScanFolder(PictureList& pictures, const std::string& folder, Subfolders subfolders) {
  size_t slash = folder.rfind('/');
  std::string dirPart = slash == folder.npos ? "" : folder.substr(0, slash + 1);
  std::string_view prefix = std::string_view(folder).substr(slash == folder.npos ? 0 : slash + 1);
  Scan(pictures, subfolders).Folder(dirPart, prefix, true);
  return true;
}

}  // namespace settings
