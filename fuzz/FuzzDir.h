#pragma once
// A private scratch folder for one fuzz process, in memory where the system offers it: the
// store writer flushes every file it writes.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

inline const std::string& FuzzDir() {
  static const std::string dir = [] {
    std::string tmpl =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/noxel-fuzz-XXXXXX" : "/tmp/noxel-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  return dir;
}

inline bool WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}
