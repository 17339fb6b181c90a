#include "imaging/JpegHuffman.h"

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

bool UnstuffScan(uint8_t* data, size_t available, size_t& bytes) {
  size_t in = 0, out = 0;
  for (;;) {
    const void* ff = in < available ? std::memchr(data + in, 0xFF, available - in) : nullptr;
    if (!ff) return false;  // no end-of-image marker
    const size_t at = size_t(static_cast<const uint8_t*>(ff) - data);
    std::memmove(data + out, data + in, at - in);
    out += at - in;
    const size_t q = at + 1;
    if (q >= available) return false;
    if (data[q] == 0x00) {  // a stuffed 0xFF data byte
      data[out++] = 0xFF;
      in = q + 1;
      continue;
    }
    // Fill bytes, a restart marker, another scan, a stray marker. libjpeg reads fill bytes
    // one way on its fast path and another on its careful one, so a file with them is left
    // to its one decode.
    if (data[q] != 0xD9) return false;
    bytes = out;
    return true;
  }
}

}  // namespace imaging
