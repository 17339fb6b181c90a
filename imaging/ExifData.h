#pragma once
// The EXIF data of a picture, read through libexif wherever it lies: in a JPEG's APP1 segment,
// a TIFF file's own directories, a PNG's eXIf chunk or a WebP's EXIF chunk. Orientation, the
// date order and the captions all take their tags from here, so they read them alike.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace imaging {

// The bytes of a file's beginning that the readers by path look at. libexif reads no offset past
// a JPEG segment's 64 KiB, so EXIF data that starts later (a TIFF whose directories follow its
// pixels) is not found.
inline constexpr size_t kExifSearchBytes = 64 * 1024;

struct PhotoDate {
  int year = 0;  // 0: the photo holds no date
  int month = 0;
  int day = 0;
  bool operator==(const PhotoDate&) const = default;
};

// An EXIF date-time text, read once for both its uses.
struct ExifDateTime {
  // The day a caption shows: "YYYY:MM:DD" (some writers use '-'), the time may be missing.
  PhotoDate date;
  // The standard form "YYYY:MM:DD HH:MM:SS" as seconds since 1970, counted as if the camera's
  // clock were UTC: what the date order sorts by.
  std::optional<int64_t> seconds;
  bool operator==(const ExifDateTime&) const = default;
};

// The tags we read.
struct ExifTags {
  int orientation = 1;  // 1..8; 1 when absent or bad
  ExifDateTime taken;   // DateTimeOriginal
  // ImageDescription, else UserComment; UTF-8 (or as written), trimmed.
  std::string description;
  bool operator==(const ExifTags&) const = default;
};

// The EXIF block in head, from its TIFF byte-order mark on; empty when there is none.
std::string_view FindExifBlock(std::string_view head);

// The tags of an EXIF block that starts with the TIFF byte-order mark.
ExifTags ParseExifBlock(std::string_view block);
// The tags of an APP1 payload that starts with "Exif\0\0"; nothing for any other payload.
ExifTags ParseExifPayload(const uint8_t* data, size_t size);

// The tags of the file's EXIF data; none when it has none or cannot be read.
ExifTags ReadExifTags(const std::string& path);
// The date the picture was taken, from the file's EXIF data; null when it has none.
std::optional<int64_t> ReadDateTaken(const std::string& path);
// The EXIF orientation (1..8) of the file; 1 when it has none.
int ReadExifOrientation(const std::string& path);

ExifDateTime ParseExifDateTime(std::string_view text);

// An EXIF UserComment (8 bytes naming its character code, then the text) as UTF-8.
std::string UserCommentText(const uint8_t* data, size_t size, bool littleEndian);
// Text without the white space (and NULs) at either end.
std::string Trimmed(std::string_view text);
// Appends the code point as UTF-8; nothing for NUL, surrogates or beyond Unicode.
void AppendUtf8(std::string& out, uint32_t code);

}  // namespace imaging
