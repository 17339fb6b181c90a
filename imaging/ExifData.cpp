#include "imaging/ExifData.h"

#include <fcntl.h>
#include <unistd.h>

#include "imaging/Orientation.h"
#include "imaging/TiffReader.h"

namespace imaging {

namespace {

uint32_t Big32(std::string_view s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

uint32_t Little32(std::string_view s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
         uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// Some writers put the APP1 marker's "Exif\0\0" before the TIFF block in PNG and WebP too.
std::string_view SkipExifHeader(std::string_view block) {
  if (block.starts_with(std::string_view("Exif\0\0", 6))) block.remove_prefix(6);
  return block;
}

std::string_view FromJpeg(std::string_view s) {
  size_t at = 2;
  while (at + 4 <= s.size() && uint8_t(s[at]) == 0xFF) {
    const uint8_t marker = uint8_t(s[at + 1]);
    if (marker == 0xDA || marker == 0xD9) break;  // the pixels begin: no EXIF after them
    const size_t length = size_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
    if (length < 2 || at + 2 + length > s.size()) break;
    std::string_view payload = s.substr(at + 4, length - 2);
    if (marker == 0xE1 && payload.starts_with(std::string_view("Exif\0\0", 6)))
      return payload.substr(6);
    at += 2 + length;
  }
  return {};
}

std::string_view FromPng(std::string_view s) {
  size_t at = 8;
  while (at + 12 <= s.size()) {
    const uint32_t length = Big32(s, at);
    const std::string_view type = s.substr(at + 4, 4);
    if (length > s.size() - at - 12) break;
    if (type == "eXIf") return SkipExifHeader(s.substr(at + 8, length));
    if (type == "IDAT" || type == "IEND") break;
    at += 12 + size_t(length);
  }
  return {};
}

std::string_view FromWebp(std::string_view s) {
  size_t at = 12;
  while (at + 8 <= s.size()) {
    const uint32_t length = Little32(s, at + 4);
    const std::string_view type = s.substr(at, 4);
    if (length > s.size() - at - 8) break;
    if (type == "EXIF") return SkipExifHeader(s.substr(at + 8, length));
    at += 8 + size_t(length) + (length & 1);
  }
  return {};
}

std::string ReadHead(const std::string& path, size_t bytes) {
  std::string head;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return head;
  head.resize(bytes);
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = pread(fd, head.data() + got, head.size() - got, off_t(got));
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  head.resize(got);
  return head;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::string_view FindExifBlock(std::string_view s) {
  if (s.size() >= 4 && uint8_t(s[0]) == 0xFF && uint8_t(s[1]) == 0xD8) return FromJpeg(s);
  if (s.starts_with("II*") || s.starts_with(std::string_view("MM\0*", 4))) return s;
  if (s.starts_with("\x89PNG\r\n\x1a\n")) return FromPng(s);
  if (s.size() >= 12 && s.starts_with("RIFF") && s.substr(8, 4) == "WEBP") return FromWebp(s);
  return {};
}

std::optional<int64_t> ParseDateTimeOriginal(std::string_view block) {
  auto tiff = TiffReader::Open(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  if (!tiff) return std::nullopt;
  auto exifPointer = tiff->FindEntry(tiff->FirstDirectory(), 0x8769);
  uint32_t exifIfd = 0;
  if (!exifPointer || !tiff->U32(*exifPointer + 8, exifIfd)) return std::nullopt;
  auto entry = tiff->FindEntry(exifIfd, 0x9003);
  uint32_t type = 0, count = 0, offset = 0;
  if (!entry || !tiff->U16(*entry + 2, type) || type != 2 || !tiff->U32(*entry + 4, count) ||
      count < 19 || !tiff->U32(*entry + 8, offset) || size_t(offset) + 19 > block.size())
    return std::nullopt;
  const std::string_view text = block.substr(offset, 19);
  if (text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  int64_t f[6] = {};
  const size_t starts[6] = {0, 5, 8, 11, 14, 17}, widths[6] = {4, 2, 2, 2, 2, 2};
  for (int i = 0; i < 6; ++i) {
    for (size_t k = 0; k < widths[i]; ++k) {
      const char c = text[starts[i] + k];
      if (c < '0' || c > '9') return std::nullopt;
      f[i] = f[i] * 10 + (c - '0');
    }
  }
  if (f[0] == 0 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 ||
      f[5] > 60)
    return std::nullopt;
  return DaysFromCivil(f[0], f[1], f[2]) * 86400 + f[3] * 3600 + f[4] * 60 + f[5];
}

namespace {

// The first bytes are enough for every format but TIFF, whose directories may lie further in;
// a whole megabyte for each of 20,000 photos would be a disk's worth of reading.
template <typename T, typename Parse>
T FromFile(const std::string& path, T none, Parse parse) {
  constexpr size_t kFirstBytes = 64 * 1024;
  std::string head = ReadHead(path, kFirstBytes);
  T found = parse(FindExifBlock(head));
  if (found != none || head.size() < kFirstBytes ||
      !(head.starts_with("II*") || head.starts_with("MM")))
    return found;
  head = ReadHead(path, kExifSearchBytes);
  return parse(FindExifBlock(head));
}

}  // namespace

std::optional<int64_t> ReadDateTaken(const std::string& path) {
  return FromFile<std::optional<int64_t>>(path, std::nullopt, ParseDateTimeOriginal);
}

int ReadExifOrientation(const std::string& path) {
  return FromFile<int>(path, 1, [](std::string_view block) {
    return ParseTiffOrientation(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  });
}

}  // namespace imaging
