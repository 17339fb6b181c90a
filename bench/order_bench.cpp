// Picture order: what the date orders add before the first picture, for a folder of 20,000
// photos with EXIF dates, beside the listed order in the same run. Each round scans the folder,
// starts the deck and asks for the picture Slide Show shows first; wall and CPU time (the
// process's, the date worker's included) are the medians over the rounds. The time the dates
// take on their idle worker is printed beside it.
// Usage: build/bench/order_bench [photos] [rounds]

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/ExifData.h"
#include "settings/FolderScan.h"
#include "settings/PictureDeck.h"

namespace {

double CpuMs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double WallMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A JPEG's start, an EXIF APP1 segment with DateTimeOriginal and the end marker: what the date
// reader reads of a camera photo (the pixels would follow and are never read).
std::string DatedHeader(int i) {
  char date[20];
  std::snprintf(date, sizeof date, "20%02d:%02d:%02d 12:%02d:%02d", i % 20, 1 + i % 12, 1 + i % 28,
                i % 60, (i / 60) % 60);
  std::string tiff("II*\0\x08\0\0\0", 8);
  auto le16 = [&](uint32_t v) { tiff += char(v & 255), tiff += char(v >> 8); };
  auto le32 = [&](uint32_t v) { le16(v & 0xFFFF), le16(v >> 16); };
  le16(1), le16(0x8769), le16(4), le32(1), le32(26), le32(0);   // IFD0: the EXIF pointer
  le16(1), le16(0x9003), le16(2), le32(20), le32(44), le32(0);  // EXIF IFD at 26
  tiff += std::string(date, 19) + '\0';                         // the text at 44
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  std::string jpeg = "\xFF\xD8\xFF\xE1";
  jpeg += char((payload.size() + 2) >> 8), jpeg += char((payload.size() + 2) & 255);
  return jpeg + payload + "\xFF\xD9";
}

struct Sample {
  double wall, cpu, dates;
};

Sample TimeToFirst(const std::string& folder, settings::PictureOrder order) {
  const double w0 = WallMs(), c0 = CpuMs();
  settings::PictureList pictures;
  (void)settings::ScanFolder(pictures, folder);
  settings::PictureDeck deck;
  deck.Start(pictures, order, 1, imaging::ReadDateTaken);
  volatile size_t first = deck.ListIndex(0, 1);
  (void)first;
  const double wall = WallMs() - w0, cpu = CpuMs() - c0;
  deck.WaitForDates();
  return {wall, cpu, WallMs() - w0};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int photos = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("order_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (int i = 0; i < photos; ++i) {
    const std::string path = (dir / ("p" + std::to_string(100000 + i) + ".jpg")).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    const std::string bytes = DatedHeader(i * 7919 % photos);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string folder = dir.string() + "/";
  (void)TimeToFirst(folder, settings::PictureOrder::OldestFirst);  // warm the page cache
  std::vector<double> listedWall, listedCpu, datedWall, datedCpu, datesIn;
  for (int r = 0; r < rounds; ++r) {
    Sample listed = TimeToFirst(folder, settings::PictureOrder::Listed);
    Sample dated = TimeToFirst(folder, settings::PictureOrder::OldestFirst);
    listedWall.push_back(listed.wall), listedCpu.push_back(listed.cpu);
    datedWall.push_back(dated.wall), datedCpu.push_back(dated.cpu);
    datesIn.push_back(dated.dates);
  }
  std::filesystem::remove_all(dir);
  const double lw = Median(listedWall), dw = Median(datedWall);
  std::printf("%d photos, median of %d rounds, to the first picture:\n", photos, rounds);
  std::printf("  listed        wall %7.2f ms  cpu %7.2f ms\n", lw, Median(listedCpu));
  std::printf("  oldest first  wall %7.2f ms  cpu %7.2f ms  (dates in after %.1f ms)\n", dw,
              Median(datedCpu), Median(datesIn));
  std::printf("  added by the date order: %.2f ms wall (ratio %.2f)\n", dw - lw, dw / lw);
  return 0;
}
