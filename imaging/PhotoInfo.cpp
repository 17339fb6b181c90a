#include "imaging/PhotoInfo.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

constexpr char kExifHeader[] = "Exif\0\0";  // six bytes with the terminator
constexpr std::string_view kXmpNamespace("http://ns.adobe.com/xap/1.0/\0", 29);

struct ExifDataUnref {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};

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

// The text of an ASCII entry, up to its first NUL.
std::string AsciiOf(const ExifEntry* e) {
  if (!e || !e->data || e->format != EXIF_FORMAT_ASCII) return {};
  const char* p = reinterpret_cast<const char*>(e->data);
  return std::string(p, strnlen(p, e->size));
}

const ExifEntry* Find(const ExifData* d, ExifIfd ifd, ExifTag tag) {
  return d->ifd[ifd] ? exif_content_get_entry(d->ifd[ifd], tag) : nullptr;
}

void ReadExif(const uint8_t* data, size_t size, PhotoInfo& info) {
  std::unique_ptr<ExifData, ExifDataUnref> d(exif_data_new());
  if (!d) return;
  // Read what is there as it is: the library would otherwise add entries it thinks missing
  // and "fix" values, and it need not look at the maker's own notes.
  exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_option(d.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
  exif_data_load_data(d.get(), data, unsigned(std::min<size_t>(size, 0xFFFF)));
  if (info.taken.year == 0) {
    const ExifEntry* e = Find(d.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    info.taken = ParseExifDate(AsciiOf(e));
  }
  if (!info.exifDescription.empty()) return;
  info.exifDescription = Trimmed(AsciiOf(Find(d.get(), EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION)));
  if (!info.exifDescription.empty()) return;
  const ExifEntry* comment = Find(d.get(), EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT);
  if (comment && comment->data && comment->format == EXIF_FORMAT_UNDEFINED) {
    const bool little = exif_data_get_byte_order(d.get()) == EXIF_BYTE_ORDER_INTEL;
    info.exifDescription = Trimmed(UserCommentText(comment->data, comment->size, little));
  }
}

// Character data with its entities decoded; an entity it does not know stays as written.
std::string XmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const size_t semi = text.find(';', i);
    if (semi == text.npos || semi - i > 10) {
      out += '&';
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    uint32_t code = 0;
    if (name == "amp") {
      code = '&';
    } else if (name == "lt") {
      code = '<';
    } else if (name == "gt") {
      code = '>';
    } else if (name == "quot") {
      code = '"';
    } else if (name == "apos") {
      code = '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      for (char c : name.substr(hex ? 2 : 1)) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0 || code > 0x10FFFF) {
          code = 0;
          break;
        }
        code = code * (hex ? 16 : 10) + uint32_t(digit);
      }
    }
    if (code == 0) {
      out += '&';
      continue;
    }
    AppendUtf8(out, code);
    i = semi;
  }
  return out;
}

// The value of attribute name (with its prefix, e.g. "xml:lang") in an element's opening tag.
std::string_view Attribute(std::string_view tag, std::string_view name) {
  for (size_t at = tag.find(name); at != tag.npos; at = tag.find(name, at + 1)) {
    // A whole name: preceded by white space, followed by optional spaces and "=".
    if (at == 0 || !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
    size_t p = at + name.size();
    while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
    if (p >= tag.size() || tag[p] != '=') continue;
    ++p;
    while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
    if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) continue;
    const size_t close = tag.find(tag[p], p + 1);
    if (close == tag.npos) return {};
    return tag.substr(p + 1, close - p - 1);
  }
  return {};
}

}  // namespace

std::string Trimmed(std::string_view text) {
  auto blank = [](char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

PhotoDate ParseExifDate(std::string_view text) {
  // "YYYY:MM:DD", some writers use '-' as the separator.
  if (text.size() < 10) return {};
  auto number = [&](size_t at, size_t digits) {
    int v = 0;
    for (size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  if ((text[4] != ':' && text[4] != '-') || text[7] != text[4]) return {};
  const int y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return {};
  return {y, m, d};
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

std::string XmpDescription(std::string_view xmp) {
  constexpr std::string_view kElement = "<dc:description";
  const size_t open = xmp.find(kElement);
  if (open == xmp.npos) {
    // The short form some writers use: an attribute of rdf:Description.
    constexpr std::string_view kAttribute = "dc:description";
    for (size_t at = xmp.find(kAttribute); at != xmp.npos; at = xmp.find(kAttribute, at + 1)) {
      const size_t tagStart = xmp.rfind('<', at);
      const size_t tagEnd = xmp.find('>', at);
      if (tagStart == xmp.npos || tagEnd == xmp.npos) break;
      const std::string_view value = Attribute(xmp.substr(tagStart, tagEnd - tagStart), kAttribute);
      if (!value.empty()) return Trimmed(XmlText(value));
    }
    return {};
  }
  const size_t close = xmp.find("</dc:description>", open);
  if (close == xmp.npos) return {};
  const std::string_view body = xmp.substr(open, close - open);
  std::string first;
  for (size_t li = body.find("<rdf:li"); li != body.npos; li = body.find("<rdf:li", li + 1)) {
    const size_t tagEnd = body.find('>', li);
    if (tagEnd == body.npos) break;
    const std::string_view tag = body.substr(li, tagEnd - li);
    if (!tag.empty() && tag.back() == '/') continue;  // an empty alternative
    const size_t textEnd = body.find('<', tagEnd + 1);
    const std::string_view raw =
        body.substr(tagEnd + 1, (textEnd == body.npos ? body.size() : textEnd) - tagEnd - 1);
    std::string text = Trimmed(XmlText(raw));
    if (Attribute(tag, "xml:lang") == "x-default") return text;
    if (first.empty()) first = std::move(text);
  }
  return first;
}

void ReadPhotoInfoSegment(const uint8_t* data, size_t size, PhotoInfo& info) {
  if (!data) return;
  if (size >= 6 && std::memcmp(data, kExifHeader, 6) == 0) {
    ReadExif(data, size, info);
    return;
  }
  if (size > kXmpNamespace.size() &&
      std::memcmp(data, kXmpNamespace.data(), kXmpNamespace.size()) == 0) {
    // EXIF's own descriptions come first, whichever segment comes first in the file.
    const std::string_view xmp(reinterpret_cast<const char*>(data) + kXmpNamespace.size(),
                               size - kXmpNamespace.size());
    if (info.xmpDescription.empty()) info.xmpDescription = XmpDescription(xmp);
  }
}

}  // namespace imaging
