#include "imaging/jpeg/JpegHuffman.h"

namespace imaging {

bool ReadHuffmanTables(const uint8_t* body, size_t length, EntropyCoding& coding) {
  size_t pos = 0;
  while (pos < length) {
    if (length - pos < 17) return false;
    const int tableClass = body[pos] >> 4, id = body[pos] & 15;
    if (tableClass > 1 || id > 3) return false;
    HuffmanSpec spec;
    spec.defined = true;
    int total = 0;
    for (int i = 1; i <= 16; ++i) {
      spec.counts[i] = body[pos + size_t(i)];
      total += spec.counts[i];
    }
    pos += 17;
    if (total > 256 || length - pos < size_t(total)) return false;
    std::memcpy(spec.symbols, body + pos, size_t(total));
    spec.symbolCount = total;
    pos += size_t(total);
    (tableClass == 0 ? coding.dc : coding.ac)[id] = spec;
  }
  return true;
}

}  // namespace imaging
