#include "imaging/ExifData.h"

#include <fcntl.h>
#include <libexif/exif-data.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

constexpr std::string_view kExifHeader("Exif\0\0", 6);
// What libexif is handed at most: it reads no offset beyond a JPEG segment's size anyway.
constexpr size_t kMaxPayload = 0xFFFF;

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

struct ExifDataUnref {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};

// The text of an ASCII entry, up to its first NUL.
std::string AsciiOf(const ExifEntry* e) {
  if (!e || !e->data || e->format != EXIF_FORMAT_ASCII) return {};
  const char* p = reinterpret_cast<const char*>(e->data);
  return std::string(p, strnlen(p, e->size));
}

const ExifEntry* Find(const ExifData* d, ExifIfd ifd, ExifTag tag) {
  return d->ifd[ifd] ? exif_content_get_entry(d->ifd[ifd], tag) : nullptr;
}

int OrientationOf(ExifData* d) {
  const ExifEntry* e = Find(d, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
  if (!e || !e->data || e->format != EXIF_FORMAT_SHORT || e->size < 2) return 1;
  const int value = exif_get_short(e->data, exif_data_get_byte_order(d));
  return value >= 1 && value <= 8 ? value : 1;
}

std::string DescriptionOf(ExifData* d) {
  std::string text = Trimmed(AsciiOf(Find(d, EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION)));
  if (!text.empty()) return text;
  const ExifEntry* comment = Find(d, EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT);
  if (!comment || !comment->data || comment->format != EXIF_FORMAT_UNDEFINED) return {};
  const bool little = exif_data_get_byte_order(d) == EXIF_BYTE_ORDER_INTEL;
  return Trimmed(UserCommentText(comment->data, comment->size, little));
}

// data starts with "Exif\0\0", as libexif expects.
ExifTags Parse(const uint8_t* data, size_t size) {
  std::unique_ptr<ExifData, ExifDataUnref> d(exif_data_new());
  if (!d) return {};
  // Read what is there as it is: the library would otherwise add entries it thinks missing
  // and "fix" values, and it need not look at the maker's own notes.
  exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_option(d.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
  exif_data_load_data(d.get(), data, unsigned(std::min(size, kMaxPayload)));
  ExifTags tags;
  tags.orientation = OrientationOf(d.get());
  tags.taken =
      ParseExifDateTime(AsciiOf(Find(d.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL)));
  tags.description = DescriptionOf(d.get());
  return tags;
}

}  // namespace

void AppendUtf8(std::string& out, uint32_t code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

std::string Trimmed(std::string_view text) {
  auto blank = [](char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string UserCommentText(const uint8_t* data, size_t size, bool littleEndian) {
  if (size <= 8) return {};
  const std::string_view code(reinterpret_cast<const char*>(data), 8);
  const uint8_t* text = data + 8;
  const size_t length = size - 8;
  std::string out;
  if (code == std::string_view("UNICODE\0", 8)) {
    // UCS-2 in the byte order of the TIFF structure, as the EXIF standard has it.
    for (size_t i = 0; i + 1 < length; i += 2) {
      const uint32_t unit = littleEndian ? uint32_t(text[i] | text[i + 1] << 8)
                                         : uint32_t(text[i] << 8 | text[i + 1]);
      if (unit == 0) break;
      AppendUtf8(out, unit);
    }
    return out;
  }
  // ASCII, or the undefined code (eight NULs), which writers fill with ASCII or UTF-8; JIS is
  // not read.
  if (code != std::string_view("ASCII\0\0\0", 8) && code != std::string_view("\0\0\0\0\0\0\0\0", 8))
    return {};
  const char* p = reinterpret_cast<const char*>(text);
  return std::string(p, strnlen(p, length));
}

ExifDateTime ParseExifDateTime(std::string_view text) {
  ExifDateTime out;
  if (text.size() < 10) return out;
  auto number = [&](size_t at, size_t digits) {
    int v = 0;
    for (size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  if ((text[4] != ':' && text[4] != '-') || text[7] != text[4]) return out;
  const int y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return out;
  out.date = {y, m, d};
  // Only the standard form orders to the second; a date without it orders as none.
  if (text.size() < 19 || text[4] != ':' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
    return out;
  const int hh = number(11, 2), mm = number(14, 2), ss = number(17, 2);
  if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 60) return out;
  out.seconds = DaysFromCivil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
  return out;
}

std::string_view FindExifBlock(std::string_view s) {
  if (s.size() >= 4 && uint8_t(s[0]) == 0xFF && uint8_t(s[1]) == 0xD8) return FromJpeg(s);
  if (s.starts_with("II*") || s.starts_with(std::string_view("MM\0*", 4))) return s;
  if (s.starts_with("\x89PNG\r\n\x1a\n")) return FromPng(s);
  if (s.size() >= 12 && s.starts_with("RIFF") && s.substr(8, 4) == "WEBP") return FromWebp(s);
  return {};
}

ExifTags ParseExifBlock(std::string_view block) {
  if (block.size() < 8) return {};
  std::string payload(kExifHeader);
  payload.append(block.substr(0, kMaxPayload - kExifHeader.size()));
  return Parse(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

ExifTags ParseExifPayload(const uint8_t* data, size_t size) {
  if (!data || size < kExifHeader.size() ||
      std::memcmp(data, kExifHeader.data(), kExifHeader.size()) != 0)
    return {};
  return Parse(data, size);
}

ExifTags ReadExifTags(const std::string& path) {
  return ParseExifBlock(FindExifBlock(ReadHead(path, kExifSearchBytes)));
}

std::optional<int64_t> ReadDateTaken(const std::string& path) {
  return ReadExifTags(path).taken.seconds;
}

int ReadExifOrientation(const std::string& path) { return ReadExifTags(path).orientation; }

}  // namespace imaging
