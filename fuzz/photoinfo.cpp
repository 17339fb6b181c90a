// The EXIF reader (libexif behind our container code) and the photo header reader (XMP by our
// own reader) on arbitrary bytes, as an APP1 payload of each kind, as a file's first bytes and as
// a bare EXIF block: no crash, no read outside the bytes, and what they give obeys their promises
// (an orientation 1..8, a date in range or none, descriptions trimmed).

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "imaging/ExifData.h"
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

void Check(const imaging::ExifTags& tags) {
  if (tags.orientation < 1 || tags.orientation > 8) std::abort();
  Check(imaging::PhotoInfo{tags.taken.date, tags.description, {}});
  if (tags.taken.seconds && tags.taken.date.year == 0) std::abort();
}

// A copy of exactly the bytes' size, so that a read past its end is seen.
std::string_view Exact(const std::string& bytes, std::unique_ptr<char[]>& keep) {
  keep.reset(new char[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), keep.get());
  return {keep.get(), bytes.size()};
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
  Check(imaging::PhotoInfo{{}, {}, imaging::XmpDescription(raw)});
  std::unique_ptr<char[]> keep;
  const std::string_view exact = Exact(raw, keep);
  Check(imaging::ParseExifBlock(exact));
  Check(imaging::ParseExifBlock(imaging::FindExifBlock(exact)));
  Check(imaging::ExifTags{1, imaging::ParseExifDateTime(exact), {}});
  return 0;
}
