#include "Fixtures.h"

#include <gif_lib.h>
#include <libexif/exif-data.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "imaging/PngFile.h"
#include "tests/support/TestSupport.h"

namespace fixtures {

namespace {

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

using testsupport::ReadFile;

std::string TempName(const char* suffix) {
  static int counter = 0;
  return (std::filesystem::temp_directory_path() /
          ("noxel-fixture-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + suffix))
      .string();
}

uint32_t Crc32(const std::string& data, size_t from, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < from + count; ++i) {
    crc ^= uint8_t(data[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

}  // namespace

std::unique_ptr<platform::Image> MakeImage(int width, int height, const Pattern& pattern) {
  auto image = platform::Image::Create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image->Row(y)[x] = pattern(x, y);
  }
  return image;
}

platform::Color Quarters(int width, int height, int x, int y) {
  const bool right = x >= width / 2, bottom = y >= height / 2;
  if (!right && !bottom) return 0xFF0000;
  if (right && !bottom) return 0x00FF00;
  if (!right) return 0x0000FF;
  return 0xFFFFFF;
}

std::string JpegBytes(int width, int height, const Pattern& pattern, int orientation, int quality) {
  JpegLayout layout;
  layout.orientation = orientation;
  layout.quality = quality;
  return JpegBytes(width, height, pattern, layout);
}

std::string JpegBytes(int width, int height, const Pattern& pattern, const JpegLayout& layout) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = layout.grey ? 1 : layout.cmyk ? 4 : 3;
  c.in_color_space = layout.grey ? JCS_GRAYSCALE : layout.cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, layout.quality, TRUE);
  if (!layout.grey && !layout.cmyk) {
    c.comp_info[0].h_samp_factor = layout.lumaH;
    c.comp_info[0].v_samp_factor = layout.lumaV;
  }
  c.restart_interval = unsigned(layout.restartMcus);
  c.restart_in_rows = layout.restartRows;
  c.optimize_coding = layout.optimizeTables;
  if (layout.progressive) jpeg_simple_progression(&c);
  std::vector<jpeg_scan_info> scans;
  for (const JpegLayout::Scan& scan : layout.scans) {
    jpeg_scan_info info{};
    info.comps_in_scan = int(scan.components.size());
    for (size_t i = 0; i < scan.components.size() && i < MAX_COMPS_IN_SCAN; ++i)
      info.component_index[i] = scan.components[i];
    info.Ss = scan.ss;
    info.Se = scan.se;
    info.Ah = scan.ah;
    info.Al = scan.al;
    scans.push_back(info);
  }
  if (!scans.empty()) {
    c.scan_info = scans.data();
    c.num_scans = int(scans.size());
  }
  jpeg_start_compress(&c, TRUE);
  if (layout.orientation) {
    std::string exif("Exif\0\0II*\0", 10);
    Put32(exif, 8);
    Put16(exif, 1);
    Put16(exif, 0x0112);
    Put16(exif, 3);
    Put32(exif, 1);
    Put16(exif, uint32_t(layout.orientation));
    Put16(exif, 0);
    Put32(exif, 0);
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                      unsigned(exif.size()));
  }
  for (const std::string& segment : layout.app1) {
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(segment.data()),
                      unsigned(segment.size()));
  }
  std::vector<uint8_t> row(size_t(width) * 4);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < width; ++x) {
      platform::Color col = pattern(x, int(c.next_scanline));
      if (layout.cmyk) {
        for (int k = 0; k < 4; ++k) row[size_t(x) * 4 + size_t(k)] = uint8_t(col >> (8 * k));
        continue;
      }
      if (layout.grey) {
        row[size_t(x)] = uint8_t(col >> 8);
        continue;
      }
      row[size_t(x) * 3] = uint8_t(col >> 16);
      row[size_t(x) * 3 + 1] = uint8_t(col >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(col);
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  std::string bytes(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&c);
  free(out);
  return bytes;
}

std::string GifBytes(int width, int height, const std::vector<platform::Color>& palette,
                     const std::function<int(int x, int y)>& index, int transparentIndex) {
  const std::string path = TempName(".gif");
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  GifColorType colours[256] = {};
  for (size_t i = 0; i < palette.size() && i < 256; ++i) {
    colours[i] = {GifByteType(palette[i] >> 16), GifByteType(palette[i] >> 8),
                  GifByteType(palette[i])};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  if (transparentIndex >= 0) {
    GifByteType gce[4] = {0x01, 0, 0, GifByteType(transparentIndex)};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
  }
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) line[size_t(x)] = GifPixelType(index(x, y));
    EGifPutLine(gif, line.data(), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  std::string bytes = ReadFile(path);
  std::filesystem::remove(path);
  return bytes;
}

std::vector<platform::Color> BmpPalette(Bmp kind) {
  int n = kind == Bmp::Bits1 ? 2 : kind == Bmp::Bits4 ? 16 : 256;
  std::vector<platform::Color> palette;
  for (int i = 0; i < n; ++i) {
    palette.push_back(
        platform::RGB(uint8_t(i * 37 + 10), uint8_t(i * 91 + 20), uint8_t(i * 53 + 30)));
  }
  return palette;
}

int BmpIndex(Bmp kind, int x, int y) {
  const int n = int(BmpPalette(kind).size());
  // Runs of equal pixels give the RLE encoder something to compress.
  if (kind == Bmp::Rle8) return (x / 3 + y * 7) % n;
  return (x * 3 + y * 5) % n;
}

platform::Color BmpExpected(Bmp kind, int x, int y) {
  switch (kind) {
    case Bmp::Bits1:
    case Bmp::Bits4:
    case Bmp::Bits8:
    case Bmp::Rle8:
      return BmpPalette(kind)[size_t(BmpIndex(kind, x, y))];
    case Bmp::Bits16: {
      // Five bits per channel, replicated into eight the way decoders widen them.
      const uint32_t r = uint32_t(x * 8) & 31, g = uint32_t(y * 8) & 31, b = uint32_t(x + y) & 31;
      return platform::RGB(uint8_t(r << 3 | r >> 2), uint8_t(g << 3 | g >> 2),
                           uint8_t(b << 3 | b >> 2));
    }
    case Bmp::Bits16Fields565: {
      const uint32_t r = uint32_t(x * 8) & 31, g = uint32_t(y * 16) & 63, b = uint32_t(x + y) & 31;
      return platform::RGB(uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4),
                           uint8_t(b << 3 | b >> 2));
    }
    default:
      return platform::RGB(uint8_t(x * 30), uint8_t(y * 40), uint8_t(200 - x * 10));
  }
}

std::string BmpBytes(Bmp kind, int width, int height) {
  int bits = 24, compression = 0;
  switch (kind) {
    case Bmp::Bits1:
      bits = 1;
      break;
    case Bmp::Bits4:
      bits = 4;
      break;
    case Bmp::Bits8:
      bits = 8;
      break;
    case Bmp::Rle8:
      bits = 8, compression = 1;
      break;
    case Bmp::Bits16:
      bits = 16;
      break;
    case Bmp::Bits16Fields565:
      bits = 16, compression = 3;
      break;
    case Bmp::Bits32:
      bits = 32;
      break;
    default:
      break;
  }
  const bool paletted = bits <= 8;
  const std::vector<platform::Color> palette =
      paletted ? BmpPalette(kind) : std::vector<platform::Color>{};
  std::string body;
  const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
  for (int i = 0; i < height; ++i) {
    const int y = kind == Bmp::TopDown24 ? i : height - 1 - i;
    std::string row;
    if (kind == Bmp::Rle8) {
      for (int x = 0; x < width;) {
        int run = 1;
        while (x + run < width && run < 255 && BmpIndex(kind, x + run, y) == BmpIndex(kind, x, y))
          ++run;
        row += char(run);
        row += char(BmpIndex(kind, x, y));
        x += run;
      }
      row += std::string("\0\0", 2);
      body += row;
      continue;
    }
    uint32_t acc = 0;
    int accBits = 0;
    for (int x = 0; x < width; ++x) {
      const platform::Color c = BmpExpected(kind, x, y);
      if (paletted) {
        acc = acc << bits | uint32_t(BmpIndex(kind, x, y));
        accBits += bits;
        if (accBits == 8) row += char(acc), acc = 0, accBits = 0;
      } else if (bits == 16) {
        const uint32_t r = (c >> 19) & 31, b = (c >> 3) & 31;
        const uint32_t v = kind == Bmp::Bits16 ? (r << 10 | ((c >> 11) & 31) << 5 | b)
                                               : (r << 11 | ((c >> 10) & 63) << 5 | b);
        Put16(row, v);
      } else {
        row += char(c & 0xFF);
        row += char((c >> 8) & 0xFF);
        row += char((c >> 16) & 0xFF);
        if (bits == 32) row += char(0);
      }
    }
    if (accBits) row += char(acc << (8 - accBits));
    row.resize(stride, '\0');
    body += row;
  }
  if (kind == Bmp::Rle8) body += std::string("\0\1", 2);
  std::string header;
  const uint32_t masks = kind == Bmp::Bits16Fields565 ? 12 : 0;
  const uint32_t offset = 14 + 40 + masks + uint32_t(palette.size()) * 4;
  header += "BM";
  Put32(header, offset + uint32_t(body.size()));
  Put32(header, 0);
  Put32(header, offset);
  Put32(header, 40);
  Put32(header, uint32_t(width));
  Put32(header, uint32_t(kind == Bmp::TopDown24 ? -height : height));
  Put16(header, 1);
  Put16(header, uint32_t(bits));
  Put32(header, uint32_t(compression));
  Put32(header, uint32_t(body.size()));
  Put32(header, 2835);
  Put32(header, 2835);
  Put32(header, uint32_t(palette.size()));
  Put32(header, 0);
  if (masks) {
    Put32(header, 0xF800);
    Put32(header, 0x07E0);
    Put32(header, 0x001F);
  }
  for (platform::Color c : palette) Put32(header, c & 0xFFFFFF);
  return header + body;
}

std::string PngBytes(const platform::Image& image) {
  const std::string path = TempName(".png");
  if (!imaging::SavePng(image, path)) return {};
  std::string bytes = ReadFile(path);
  std::filesystem::remove(path);
  return bytes;
}

std::string HugeJpeg(int width, int height) {
  std::string bytes = JpegBytes(16, 16, [](int, int) { return 0x808080u; });
  // The frame header (SOF0) holds height then width, big-endian, after length and precision.
  const size_t sof = bytes.find("\xFF\xC0", 2);
  bytes[sof + 5] = char(height >> 8), bytes[sof + 6] = char(height);
  bytes[sof + 7] = char(width >> 8), bytes[sof + 8] = char(width);
  return bytes;
}

std::string HugePng(uint32_t width, uint32_t height) {
  auto image = MakeImage(4, 4, [](int, int) { return 0x336699u; });
  std::string bytes = PngBytes(*image);
  // IHDR data starts at byte 16; its CRC covers the chunk type and data (bytes 12..28).
  for (int i = 0; i < 4; ++i) {
    bytes[size_t(16 + i)] = char(width >> (24 - 8 * i));
    bytes[size_t(20 + i)] = char(height >> (24 - 8 * i));
  }
  const uint32_t crc = Crc32(bytes, 12, 17);
  for (int i = 0; i < 4; ++i) bytes[size_t(29 + i)] = char(crc >> (24 - 8 * i));
  return bytes;
}

std::string HugeGif(int width, int height) {
  std::string bytes = "GIF89a";
  Put16(bytes, uint32_t(width));
  Put16(bytes, uint32_t(height));
  bytes += std::string("\x80\0\0", 3);  // a global table of two colours
  bytes += std::string("\0\0\0\xFF\xFF\xFF", 6);
  bytes += ',';
  Put32(bytes, 0);
  Put16(bytes, uint32_t(width));
  Put16(bytes, uint32_t(height));
  bytes += std::string("\0\x02\x02\x4C\x01\0;", 7);
  return bytes;
}

namespace {

void Be32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

struct TiffEntry {
  uint16_t tag, type;
  uint32_t count, value;
};

// One little-endian directory at offset 8, its entries sorted by tag.
void PutDirectory(std::string& s, const std::vector<TiffEntry>& entries) {
  Put16(s, uint32_t(entries.size()));
  for (const TiffEntry& e : entries) {
    Put16(s, e.tag);
    Put16(s, e.type);
    Put32(s, e.count);
    Put32(s, e.value);
  }
  Put32(s, 0);
}

void AddEntry(ExifData* d, ExifIfd ifd, ExifTag tag, ExifFormat format, const std::string& bytes) {
  ExifEntry* e = exif_entry_new();
  e->tag = tag;
  e->format = format;
  e->components = bytes.size();
  e->size = unsigned(bytes.size());
  e->data = static_cast<unsigned char*>(malloc(bytes.size()));  // freed by libexif
  std::memcpy(e->data, bytes.data(), bytes.size());
  exif_content_add_entry(d->ifd[ifd], e);
  exif_entry_unref(e);
}

}  // namespace

std::string ExifBlock(int orientation, const std::string& dateTaken) {
  std::string s = "II*";
  s += '\0';
  Put32(s, 8);
  std::vector<TiffEntry> ifd0;
  if (orientation) ifd0.push_back({0x0112, 3, 1, uint32_t(orientation)});
  const uint32_t exifIfd = 8 + 2 + 12 * uint32_t(ifd0.size() + (dateTaken.empty() ? 0 : 1)) + 4;
  if (!dateTaken.empty()) ifd0.push_back({0x8769, 4, 1, exifIfd});
  PutDirectory(s, ifd0);
  if (!dateTaken.empty()) {
    const uint32_t text = exifIfd + 2 + 12 + 4;
    PutDirectory(s, {{0x9003, 2, uint32_t(dateTaken.size() + 1), text}});
    s += dateTaken;
    s += '\0';
  }
  return s;
}

std::string WithExif(const std::string& jpeg, const std::string& block) {
  const std::string payload = std::string("Exif\0\0", 6) + block;
  std::string app1 = "\xFF\xE1";
  app1 += char((payload.size() + 2) >> 8);
  app1 += char((payload.size() + 2) & 0xFF);
  return jpeg.substr(0, 2) + app1 + payload + jpeg.substr(2);
}

std::string PngWithExif(const platform::Image& image, const std::string& block) {
  std::string png = PngBytes(image);
  // After IHDR (8 bytes of signature, then 4 + 4 + 13 + 4).
  std::string chunk;
  Be32(chunk, uint32_t(block.size()));
  chunk += "eXIf" + block;
  Be32(chunk, Crc32(chunk, 4, chunk.size() - 4));
  return png.insert(33, chunk);
}

std::string TiffBytes(const platform::Image& image, int orientation) {
  const uint32_t w = uint32_t(image.Width()), h = uint32_t(image.Height());
  const uint32_t entries = 11;
  const uint32_t bitsAt = 8 + 2 + 12 * entries + 4, pixelsAt = bitsAt + 6;
  std::string s = "II*";
  s += '\0';
  Put32(s, 8);
  PutDirectory(s, {{256, 4, 1, w},
                   {257, 4, 1, h},
                   {258, 3, 3, bitsAt},
                   {259, 3, 1, 1},
                   {262, 3, 1, 2},
                   {273, 4, 1, pixelsAt},
                   {274, 3, 1, uint32_t(orientation)},
                   {277, 3, 1, 3},
                   {278, 4, 1, h},
                   {279, 4, 1, w * h * 3},
                   {284, 3, 1, 1}});
  for (int i = 0; i < 3; ++i) Put16(s, 8);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const platform::Color c = image.Row(int(y))[x];
      s += char((c >> 16) & 0xFF);
      s += char((c >> 8) & 0xFF);
      s += char(c & 0xFF);
    }
  }
  return s;
}

std::string ExifPayload(const ExifFields& fields) {
  ExifData* d = exif_data_new();
  exif_data_set_byte_order(d, fields.bigEndian ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL);
  // ASCII values carry their terminating NUL.
  if (!fields.dateTimeOriginal.empty())
    AddEntry(d, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_FORMAT_ASCII,
             fields.dateTimeOriginal + '\0');
  if (!fields.imageDescription.empty())
    AddEntry(d, EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, EXIF_FORMAT_ASCII,
             fields.imageDescription + '\0');
  if (!fields.userComment.empty())
    AddEntry(d, EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT, EXIF_FORMAT_UNDEFINED, fields.userComment);
  unsigned char* bytes = nullptr;
  unsigned int size = 0;
  exif_data_save_data(d, &bytes, &size);
  std::string out(reinterpret_cast<const char*>(bytes), size);
  free(bytes);
  exif_data_unref(d);
  return out;
}

std::string XmpPayload(const std::string& packet) {
  return std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet;
}

std::string QuartersWebpWithExif(const std::string& block) {
  // The lossless bitstream of a 64x32 picture of the four quarters (red, green 0x008000, blue,
  // white), as an encoder wrote it.
  static const unsigned char kVp8l[] = {
      0x2f, 0x3f, 0xc0, 0x07, 0x00, 0x1f, 0x20, 0x10, 0x48, 0x52, 0x9f, 0x7c, 0x0d, 0x01, 0x41,
      0x91, 0xff, 0xa3, 0xed, 0xff, 0xfc, 0x07, 0x9b, 0x55, 0x80, 0x48, 0x80, 0xc4, 0x93, 0x9e,
      0xf4, 0xa4, 0x89, 0x4c, 0x8d, 0xe8, 0xff, 0x04, 0x14, 0x8f, 0xbe, 0x82, 0x43, 0x5f};
  auto chunk = [](const char* type, const std::string& data) {
    std::string c = type;
    Put32(c, uint32_t(data.size()));
    c += data;
    if (data.size() & 1) c += '\0';
    return c;
  };
  // VP8X: the EXIF flag, then width - 1 and height - 1 in three bytes each.
  std::string vp8x("\x08\0\0\0", 4);
  vp8x += std::string("\x3f\0\0\x1f\0\0", 6);
  std::string body =
      "WEBP" + chunk("VP8X", vp8x) +
      chunk("VP8L", std::string(reinterpret_cast<const char*>(kVp8l), sizeof kVp8l)) +
      chunk("EXIF", block);
  std::string riff = "RIFF";
  Put32(riff, uint32_t(body.size()));
  return riff + body;
}

}  // namespace fixtures
