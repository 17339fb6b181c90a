#pragma once
// Huffman decoding of a progressive JPEG's scans: a table as the file gives it, the table and
// bit buffer that decode a scan's data. Built only with the custom JPEG paths.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imaging {

// One Huffman table as a DHT segment gives it.
struct HuffmanSpec {
  bool defined = false;
  uint8_t counts[17] = {};  // codes of each length 1..16
  uint8_t symbols[256] = {};
  int symbolCount = 0;
};

// The value of a coefficient's size extra bits, as the standard signs them.
inline int Extend(uint32_t bits, int size) {
  return bits < (1u << (size - 1)) ? int(bits) - int((1u << size) - 1) : int(bits);
}

inline constexpr int kFastBits = 9;
inline constexpr int kFastValueBits = 11;
// DC differences of 8-bit samples; a table with larger ones is left to libjpeg.
inline constexpr int kMaxDcCategory = 11;

// A table for decoding, as libjpeg builds it: a lookup of the first bits for short codes and,
// by length, the largest code and the offset of its symbols for the rest.
struct HuffmanDecoder {
  uint16_t fast[1 << kFastBits] = {};  // length << 8 | symbol, 0 for a longer code
  // For an AC table: a coefficient whose code and value fit in the first kFastValueBits, as
  // value << 8 | run << 4 | its bits; 0 for any other.
  int16_t values[1 << kFastValueBits] = {};
  int32_t maxCode[18] = {};
  int32_t offset[18] = {};
  uint8_t symbols[256] = {};

  [[nodiscard]] bool Build(const HuffmanSpec& spec, bool ac) {
    if (!spec.defined) return false;
    uint32_t next = 0;  // the next code of this length
    int p = 0;
    for (int length = 1; length <= 16; ++length) {
      offset[length] = p - int32_t(next);
      for (int i = 0; i < spec.counts[length]; ++i, ++p, ++next) {
        // No code may be all ones (libjpeg refuses such a table).
        if (next + 1 >= (1u << length)) return false;
        const uint8_t symbol = spec.symbols[p];
        symbols[p] = symbol;
        if (!ac && symbol > kMaxDcCategory) return false;
        const int run = symbol >> 4, size = symbol & 15;
        if (ac && size && size <= 7 && length + size <= kFastValueBits) {
          for (uint32_t v = 0; v < (1u << size); ++v) {
            const int value = Extend(v, size);
            const int shift = kFastValueBits - length - size;
            const uint32_t first = (next << size | v) << shift;
            for (uint32_t j = first; j < first + (1u << shift); ++j)
              values[j] = int16_t(value * 256 | run << 4 | (length + size));
          }
        }
        if (length <= kFastBits) {
          const int shift = kFastBits - length;
          for (uint32_t j = next << shift; j < (next + 1) << shift; ++j) {
            fast[j] = uint16_t(length << 8 | symbol);
          }
        }
      }
      maxCode[length] = spec.counts[length] ? int32_t(next) - 1 : -1;
      next <<= 1;
    }
    maxCode[17] = INT32_MAX;
    return true;
  }

  // The symbol whose code starts w, and its length; false for bits no code begins.
  [[nodiscard]] bool Decode(uint64_t w, int& length, int& symbol) const {
    const uint16_t f = fast[w >> (64 - kFastBits)];
    if (f) {
      length = f >> 8;
      symbol = f & 0xFF;
      return true;
    }
    for (int l = kFastBits + 1; l <= 16; ++l) {
      const int32_t c = int32_t(w >> (64 - l));
      if (c <= maxCode[l]) {
        length = l;
        symbol = symbols[offset[l] + c];
        return true;
      }
    }
    return false;
  }
};

// The next bits of a scan's data in a 64-bit buffer, which keeps the next load out of the
// chain from one code to the next; Source fills it.
template <typename Source>
class BitBuffer {
 public:
  // The next bits, the top 32 of them valid at least.
  uint64_t Look() {
    if (count_ < 32) static_cast<Source*>(this)->Refill();
    return buffer_;
  }
  void Take(int bits) {
    buffer_ <<= bits;
    count_ -= bits;
  }

 protected:
  uint64_t buffer_ = 0;
  int count_ = 0;  // valid bits at the top of buffer_
};

// The DC difference, as libjpeg reads it.
template <typename Reader>
[[nodiscard]] inline bool ReadDc(Reader& r, const HuffmanDecoder& dc, int& diff) {
  const uint64_t w = r.Look();
  int length = 0, size = 0;
  if (!dc.Decode(w, length, size)) return false;
  diff = 0;
  if (size) {
    const uint32_t v = uint32_t((w << length) >> (64 - size));
    diff = Extend(v, size);
  }
  r.Take(length + size);
  return true;
}

}  // namespace imaging
