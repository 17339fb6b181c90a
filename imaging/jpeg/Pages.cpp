#include "imaging/jpeg/Pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace imaging {

bool PopulatePages(void* start, size_t bytes) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<uintptr_t>(start);
  const uintptr_t first = at / page * page;
  if (bytes == 0) return true;
  return madvise(reinterpret_cast<void*>(first), at + bytes - first, MADV_POPULATE_WRITE) == 0;
}

}  // namespace imaging
