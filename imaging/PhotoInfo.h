#pragma once
// What a photo says about itself that a caption shows: when it was taken and its own
// description. Read from the APP1 segments of a JPEG header (EXIF by ExifData, XMP by a small
// reader of its one element), so a caption costs no read of the file beyond the header's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/ExifData.h"

namespace imaging {

struct PhotoInfo {
  // EXIF DateTimeOriginal.
  PhotoDate taken;
  // EXIF ImageDescription, else UserComment; UTF-8 (or as written), trimmed.
  std::string exifDescription;
  // XMP dc:description, trimmed.
  std::string xmpDescription;
  // The description a caption shows: EXIF's own, else XMP's.
  const std::string& Description() const {
    return exifDescription.empty() ? xmpDescription : exifDescription;
  }
  bool operator==(const PhotoInfo&) const = default;
};

// Gathers what one APP1 payload holds into info: an EXIF payload ("Exif\0\0" and a TIFF
// structure) sets the date and the EXIF descriptions, an XMP packet (after its namespace name)
// the XMP description. Fields already set stay; anything malformed is ignored.
void ReadPhotoInfoSegment(const uint8_t* data, size_t size, PhotoInfo& info);

// dc:description of an XMP packet: the x-default alternative, else the first; entities decoded.
std::string XmpDescription(std::string_view xmp);

}  // namespace imaging
