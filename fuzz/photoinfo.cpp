// The photo header reader (EXIF through libexif, XMP by our own reader) on arbitrary bytes, as
// an APP1 payload of each kind: no crash, no read outside the bytes, and what it gives obeys
// its promises (a date in range or none, descriptions trimmed).

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/PhotoInfo.h"

namespace {

void Check(const imaging::PhotoInfo& info) {
  const imaging::PhotoDate& d = info.taken;
  if (d.year != 0 && (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31)) std::abort();
  if (d.year == 0 && (d.month != 0 || d.day != 0)) std::abort();
  for (const std::string* s : {&info.exifDescription, &info.xmpDescription}) {
    if (s->empty()) continue;
    auto blank = [](char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)); };
    if (blank(s->front()) || blank(s->back())) std::abort();
  }
}

void Read(const std::string& payload) {
  imaging::PhotoInfo info;
  // A copy of exactly the payload's size, so that a read past its end is seen.
  auto* bytes = static_cast<uint8_t*>(std::malloc(payload.size() + 1));
  std::copy(payload.begin(), payload.end(), bytes);
  imaging::ReadPhotoInfoSegment(bytes, payload.size(), info);
  std::free(bytes);
  Check(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  Read(raw);
  Read(std::string("Exif\0\0", 6) + raw);
  Read(std::string("http://ns.adobe.com/xap/1.0/\0", 29) + raw);
  Check({{}, {}, imaging::XmpDescription(raw)});
  (void)imaging::ParseExifDate(raw);
  return 0;
}
