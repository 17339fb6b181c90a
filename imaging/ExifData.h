#pragma once
// The EXIF data of a picture file, found without decoding it: in a JPEG's APP1 segment, a TIFF
// file's own directories, a PNG's eXIf chunk or a WebP's EXIF chunk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace imaging {

// The bytes of a file's beginning that ReadDateTaken and ReadExifOrientation look at. EXIF data
// that starts later (a TIFF whose directories follow its pixels) is not found.
inline constexpr size_t kExifSearchBytes = 1 << 20;

// The EXIF block in head, from its TIFF byte-order mark on; empty when there is none.
std::string_view FindExifBlock(std::string_view head);

// DateTimeOriginal ("YYYY:MM:DD HH:MM:SS") of an EXIF block, as seconds since 1970 counted as
// if the camera's clock were UTC; null when absent or malformed.
std::optional<int64_t> ParseDateTimeOriginal(std::string_view block);

// The date the picture was taken, from the file's EXIF data; null when it has none.
std::optional<int64_t> ReadDateTaken(const std::string& path);

// The EXIF orientation (1..8) of the file; 1 when it has none.
int ReadExifOrientation(const std::string& path);

}  // namespace imaging
