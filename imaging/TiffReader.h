#pragma once
// Reading the TIFF structure that EXIF data uses: a byte-order mark ("II" or "MM"), 42, the
// first directory's offset, and directories of 12-byte entries. Every read is bounds-checked.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace imaging {

struct TiffReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool little = true;

  // A reader over a block that starts with the byte-order mark; null when it is no TIFF.
  static std::optional<TiffReader> Open(const uint8_t* block, size_t blockSize) {
    if (blockSize < 8) return std::nullopt;
    const bool ii = block[0] == 'I' && block[1] == 'I';
    const bool mm = block[0] == 'M' && block[1] == 'M';
    if (!ii && !mm) return std::nullopt;
    TiffReader r{block, blockSize, ii};
    uint32_t magic = 0;
    if (!r.U16(2, magic) || magic != 42) return std::nullopt;
    return r;
  }

  bool U16(size_t at, uint32_t& v) const {
    if (at + 2 > size || at + 2 < at) return false;
    v = little ? (data[at] | data[at + 1] << 8) : (data[at] << 8 | data[at + 1]);
    return true;
  }
  bool U32(size_t at, uint32_t& v) const {
    if (at + 4 > size || at + 4 < at) return false;
    v = little ? (uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                  uint32_t(data[at + 3]) << 24)
               : (uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                  uint32_t(data[at + 2]) << 8 | uint32_t(data[at + 3]));
    return true;
  }
  // The offset of the entry with this tag in the directory at ifd; null when there is none.
  std::optional<size_t> FindEntry(uint32_t ifd, uint32_t tag) const {
    uint32_t count = 0;
    if (!U16(ifd, count)) return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
      uint32_t t = 0;
      if (!U16(entry, t)) return std::nullopt;
      if (t == tag) return entry;
    }
    return std::nullopt;
  }
  uint32_t FirstDirectory() const {
    uint32_t ifd = 0;
    return U32(4, ifd) ? ifd : 0;
  }
};

}  // namespace imaging
