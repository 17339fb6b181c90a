#pragma once
// Picture files the imaging tests write for themselves: JPEG through libjpeg, GIF through
// giflib, BMP byte by byte, PNG through our own writer.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Image.h"

namespace fixtures {

using Pattern = std::function<platform::Color(int x, int y)>;

std::unique_ptr<platform::Image> MakeImage(int width, int height, const Pattern& pattern);
// Four flat quarters: red top-left, green top-right, blue bottom-left, white bottom-right.
platform::Color Quarters(int width, int height, int x, int y);

std::string JpegBytes(int width, int height, const Pattern& pattern, int orientation = 0,
                      int quality = 95);
// How a JPEG fixture is encoded: libjpeg's defaults (4:2:0) unless changed.
struct JpegLayout {
  int orientation = 0;  // an EXIF orientation tag when not 0
  int quality = 95;
  bool grey = false;
  bool cmyk = false;            // four components, each a byte of the pattern's colour
  int lumaH = 2, lumaV = 2;     // luma sampling: 2x2 is 4:2:0, 2x1 4:2:2, 1x1 4:4:4
  int restartMcus = 0;          // a restart interval in MCUs, or
  int restartRows = 0;          // in MCU rows
  bool optimizeTables = false;  // Huffman tables with codes only for the symbols used
  bool progressive = false;     // libjpeg's standard progression of scans
  // Or a progression of one's own: each scan's components (by index), band and bits.
  struct Scan {
    std::vector<int> components;
    int ss = 0, se = 0, ah = 0, al = 0;
  };
  std::vector<Scan> scans;
  // More APP1 segments (EXIF or XMP payloads), written after the orientation's.
  std::vector<std::string> app1;
};

// An EXIF APP1 payload made with libexif: each field that is not empty becomes its tag
// (DateTimeOriginal "YYYY:MM:DD HH:MM:SS", ImageDescription, UserComment with its 8-byte code).
struct ExifFields {
  std::string dateTimeOriginal;
  std::string imageDescription;
  std::string userComment;  // written whole: the caller gives the code ("ASCII\0\0\0") too
  bool bigEndian = false;
};
std::string ExifPayload(const ExifFields& fields);
// An XMP APP1 payload: the namespace name, then packet.
std::string XmpPayload(const std::string& packet);
std::string JpegBytes(int width, int height, const Pattern& pattern, const JpegLayout& layout);
// One frame; palette holds up to 256 colours and index gives each pixel's entry.
std::string GifBytes(int width, int height, const std::vector<platform::Color>& palette,
                     const std::function<int(int x, int y)>& index, int transparentIndex);

enum class Bmp { Bits1, Bits4, Bits8, Bits16, Bits16Fields565, Bits24, Bits32, Rle8, TopDown24 };
// The palette a paletted BMP variant uses, and the pixel index of (x, y).
std::vector<platform::Color> BmpPalette(Bmp kind);
int BmpIndex(Bmp kind, int x, int y);
// The colour each pixel must decode to.
platform::Color BmpExpected(Bmp kind, int x, int y);
std::string BmpBytes(Bmp kind, int width, int height);

std::string PngBytes(const platform::Image& image);

// An EXIF block (little-endian TIFF structure) with an orientation tag (when not 0) and a
// DateTimeOriginal text (when not empty).
std::string ExifBlock(int orientation, const std::string& dateTaken = "");
// The JPEG with the block in an APP1 segment right after its start marker.
std::string WithExif(const std::string& jpeg, const std::string& block);
// A PNG whose eXIf chunk holds the block.
std::string PngWithExif(const platform::Image& image, const std::string& block);
// A 64x32 lossless WebP of the four quarters of Quarters (its green 0x008000) whose EXIF chunk
// holds the block.
std::string QuartersWebpWithExif(const std::string& block);
// An uncompressed RGB TIFF of the image, tagged with this orientation.
std::string TiffBytes(const platform::Image& image, int orientation);

// Bytes whose header claims a picture of width x height (the body is tiny or missing).
std::string HugeJpeg(int width, int height);
std::string HugePng(uint32_t width, uint32_t height);
std::string HugeGif(int width, int height);

}  // namespace fixtures
