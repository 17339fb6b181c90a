#include "imaging/PhotoInfo.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

constexpr std::string_view kXmpNamespace("http://ns.adobe.com/xap/1.0/\0", 29);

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
  if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
    const ExifTags tags = ParseExifPayload(data, size);
    if (info.taken.year == 0) info.taken = tags.taken.date;
    if (info.exifDescription.empty()) info.exifDescription = tags.description;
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
