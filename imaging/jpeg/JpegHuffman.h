#pragma once
// Huffman decoding of JPEG scans: a sequential scan's tables as the file gives them, and the
// tables and bit buffer that decode the data of any scan, sequential or progressive.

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

// How a scan's MCUs are coded: its components in scan order, with their blocks per MCU and
// tables.
struct EntropyCoding {
  static constexpr int kMaxComponents = 3;
  HuffmanSpec dc[4], ac[4];
  struct Component {
    int blocks = 1;
    int dc = 0, ac = 0;
  };
  Component components[kMaxComponents];
  int componentCount = 0;
};

// Reads the tables of a DHT segment's body into coding; false for a malformed one.
[[nodiscard]] bool ReadHuffmanTables(const uint8_t* body, size_t length, EntropyCoding& coding);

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
  // For an AC table: the bits one coefficient takes (its code and value) and how far it moves
  // the coefficient index (0 at the end of the block); take 0 for a longer code.
  struct Step {
    uint8_t take = 0, advance = 0;
  } steps[1 << kFastBits] = {};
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
            if (size) {
              steps[j] = {uint8_t(length + size), uint8_t(run + 1)};
            } else {
              steps[j] = {uint8_t(length), uint8_t(run == 15 ? 16 : 0)};
            }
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

struct HuffmanTables {
  HuffmanDecoder dc[4], ac[4];
  const HuffmanDecoder* componentDc[EntropyCoding::kMaxComponents] = {};
  const HuffmanDecoder* componentAc[EntropyCoding::kMaxComponents] = {};
  int blocks[EntropyCoding::kMaxComponents] = {};
  int blocksPerMcu = 0;
  int components = 0;

  [[nodiscard]] bool Build(const EntropyCoding& coding) {
    bool dcBuilt[4] = {}, acBuilt[4] = {};
    components = coding.componentCount;
    if (components < 1 || components > EntropyCoding::kMaxComponents) return false;
    for (int c = 0; c < components; ++c) {
      const auto& k = coding.components[c];
      if (k.dc < 0 || k.dc > 3 || k.ac < 0 || k.ac > 3 || k.blocks < 1 || k.blocks > 16)
        return false;
      if (!dcBuilt[k.dc] && !dc[k.dc].Build(coding.dc[k.dc], false)) return false;
      if (!acBuilt[k.ac] && !ac[k.ac].Build(coding.ac[k.ac], true)) return false;
      dcBuilt[k.dc] = acBuilt[k.ac] = true;
      componentDc[c] = &dc[k.dc];
      componentAc[c] = &ac[k.ac];
      blocks[c] = k.blocks;
      blocksPerMcu += k.blocks;
    }
    return true;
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

// Reads unstuffed data from any bit on.
class BitReader : public BitBuffer<BitReader> {
 public:
  BitReader(const uint8_t* data, size_t bytes, uint64_t bit) : data_(data), bytes_(bytes) {
    Seek(bit);
  }
  void Seek(uint64_t bit) {
    next_ = size_t(bit >> 3);
    buffer_ = 0;
    count_ = 0;
    Refill();
    Take(int(bit & 7));
  }
  uint64_t Bit() const { return uint64_t(next_) * 8 - uint64_t(count_); }
  // More of the data is there: it ends at bytes now. Only bits read past the old end (as
  // zeros) would be wrong, so the reader must not have come within eight bytes of it.
  void SetEnd(size_t bytes) { bytes_ = bytes; }

 private:
  friend class BitBuffer<BitReader>;
  void Refill() {
    if (next_ + 8 <= bytes_) {
      uint64_t w;
      std::memcpy(&w, data_ + next_, 8);
      buffer_ |= __builtin_bswap64(w) >> count_;
      next_ += size_t(63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    for (; count_ <= 56; count_ += 8, ++next_)  // zeros past the end
      buffer_ |= uint64_t(next_ < bytes_ ? data_[next_] : 0) << (56 - count_);
  }

  const uint8_t* data_;
  size_t bytes_;
  size_t next_ = 0;  // the next byte to load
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

// Steps over a block's AC coefficients as libjpeg's sequential decoder reads them.
[[nodiscard]] inline bool SkipAc(BitReader& r, const HuffmanDecoder& ac) {
  for (int k = 1; k < 64;) {
    const uint64_t w = r.Look();
    const HuffmanDecoder::Step step = ac.steps[w >> (64 - kFastBits)];
    if (step.take) {
      r.Take(step.take);
      if (!step.advance) break;
      k += step.advance;
      continue;
    }
    int length = 0, symbol = 0;
    if (!ac.Decode(w, length, symbol)) return false;
    const int run = symbol >> 4, size = symbol & 15;
    r.Take(length + size);
    if (size) {
      k += run + 1;
    } else if (run == 15) {
      k += 16;
    } else {
      break;
    }
  }
  return true;
}

// The padding after the last MCU: fewer than eight bits, all ones.
inline bool AtPadding(const uint8_t* data, size_t bytes, uint64_t bit) {
  const uint64_t size = uint64_t(bytes) * 8;
  if (bit > size || size - bit >= 8) return false;
  const int left = int(size - bit);
  return left == 0 ||
         (BitReader(data, bytes, bit).Look() >> (64 - left)) == (uint64_t(1) << left) - 1;
}

}  // namespace imaging
