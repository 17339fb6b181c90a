// Folder scan: CPU time to list a folder of 20,000 pictures, beside the scan it replaced (a stat
// per matching name and a sort that upper-cased both names on every comparison), in one run.
// Usage: build/bench/scan_bench [files] [rounds]

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/FolderScan.h"

namespace {

// Process CPU time adds user and system time over every thread and leaves out time spent waiting,
// so only the difference of two calls means something.
double CpuMs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Folds ASCII letters only and ignores the locale; bytes of 128 and above, as in UTF-8 names, pass
// through unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  // The sizes are unsigned, so without this check a name shorter than the suffix would wrap the
  // subtraction below and make substr throw.
  if (s.size() < suffix.size()) return false;
  s = s.substr(s.size() - suffix.size());
  for (size_t i = 0; i < s.size(); ++i)
    if (Upper(s[i]) != Upper(suffix[i])) return false;
  return true;
}

// The replaced scan, as it was, for the baseline.
size_t BaselineScan(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  std::vector<std::string> groups[3];
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    int group = -1;
    if (EndsWithNoCase(name, ".jpg") || EndsWithNoCase(name, ".jpeg"))
      group = 0;
    else if (EndsWithNoCase(name, ".gif"))
      group = 1;
    else if (EndsWithNoCase(name, ".bmp"))
      group = 2;
    if (group < 0) continue;
    // Nothing is put between folder and name, so the folder passed in must end in a slash.
    std::string full = folder + std::string(name);
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is listed, while a directory named
    // like a picture is dropped.
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    groups[group].push_back(std::move(full));
  }
  closedir(dir);
  size_t n = 0;
  for (auto& group : groups) {
    std::sort(group.begin(), group.end(), [](const std::string& a, const std::string& b) {
      auto folded = [](const std::string& s) {
        std::string out = s;
        for (char& c : out) c = Upper(c);
        return out;
      };
      std::string fa = folded(a), fb = folded(b);
      // Names that differ only in case fold to the same text; the byte comparison then gives them
      // a fixed order.
      if (fa != fb) return fa < fb;
      return a < b;
    });
    n += group.size();
  }
  return n;
}

size_t NewScan(const std::string& folder) {
  settings::PictureList pictures;
  (void)settings::ScanFolder(pictures, folder);
  return pictures.size();
}

// Sorts its own copy and takes the middle element: index 7 of 15 values, or the upper of the two
// middle ones for an even count. The vector must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  std::string tmpl = (std::filesystem::temp_directory_path() / "noxel-scan-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const std::string folder = tmpl + "/";
  // Camera names in mixed case, mostly JPEG, some GIF and BMP.
  const char* exts[] = {".JPG", ".jpg", ".jpeg", ".gif", ".bmp"};
  for (int i = 0; i < files; ++i) {
    char name[64];
    // With 20000 files the multiplier shares no factor with the count, so each number appears once
    // but out of order: 0, 7919, 15838, 3757. The extension goes by index: 4 gives .bmp, 11 gives
    // .gif, 1 gives .jpg and 2 gives .jpeg.
    snprintf(name, sizeof name, "%s_%05d%s", (i % 3) ? "IMG" : "dsc", (i * 7919) % files,
             exts[i % 5 == 4 ? 4 : (i % 11 == 0 ? 3 : i % 3)]);
    int fd = open((folder + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  std::vector<double> base, now;
  size_t nBase = BaselineScan(folder), nNow = NewScan(folder);  // Warm the folder's cache.
  for (int r = 0; r < rounds; ++r) {
    // Alternating keeps a drift of the machine's load from favouring either.
    for (int which = 0; which < 2; ++which) {
      const bool baselineFirst = r % 2 == 0;
      // Round 0 runs the baseline and then the new scan; in round 1 baselineFirst is false, so
      // which 0 gives the new scan and which 1 the baseline.
      const bool baseline = (which == 0) == baselineFirst;
      double t0 = CpuMs();
      if (baseline)
        nBase = BaselineScan(folder);
      else
        nNow = NewScan(folder);
      (baseline ? base : now).push_back(CpuMs() - t0);
    }
  }
  std::filesystem::remove_all(tmpl);
  const double b = Median(base), n = Median(now);
  printf("folder scan of %d files (%zu pictures listed, baseline %zu), median of %d rounds\n",
         files, nNow, nBase, rounds);
  printf("  baseline  %7.2f ms CPU\n", b);
  printf("  ScanFolder %6.2f ms CPU  (%.2fx the baseline)\n", n, n / b);
  // The exit status reports only whether both scans listed equally many pictures; the timings
  // never fail the run.
  return nNow == nBase ? 0 : 1;
}
