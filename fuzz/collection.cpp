// The collection reader on arbitrary file contents: no crash, no hang, and every picture it
// accepts exists.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/CollectionReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/noxel-fuzz-collection-" + std::to_string(getpid()) + ".col";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  settings::PictureList pictures;
  bool ok = settings::ReadCollection(pictures, path);
  if (size == 0 && ok) std::abort();
  for (size_t i = 0; i < pictures.size(); ++i) {
    struct stat st;
    if (stat(pictures[i].c_str(), &st) != 0) std::abort();
  }
  unlink(path.c_str());
  return 0;
}
