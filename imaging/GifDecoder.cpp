#include "imaging/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <vector>

#include "imaging/DecodeBudget.h"
#include "platform/Log.h"

namespace imaging {

namespace {

struct Reader {
  const SourceFile* file;
  int64_t offset;
};

int ReadBytes(GifFileType* gif, GifByteType* bytes, int count) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  int64_t n = reader->file->ReadAt(bytes, size_t(count), reader->offset);
  if (n < 0) return 0;
  reader->offset += n;
  return int(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

uint32_t PaletteColor(const ColorMapObject* map, int index) {
  if (!map || index < 0 || index >= map->ColorCount) return 0;
  const GifColorType& c = map->Colors[index];
  return uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
}

// Skips extension blocks; false on a read error.
bool SkipExtension(GifFileType* gif) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  while (block) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<platform::Image> DecodeGif(const SourceFile& file) {
  Reader reader{&file, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, ReadBytes, &error));
  if (!gif) {
    platform::Log("imaging: %s: GIF open failed (%d)", file.Path().c_str(), error);
    return nullptr;
  }
  if (!WithinDecodeBudget(gif->SWidth, gif->SHeight, file.Path())) return nullptr;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!SkipExtension(gif.get())) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) != GIF_OK) break;
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) break;
    // Broken files announce a screen smaller than their frame; the frame wins.
    const int64_t width = std::max<int64_t>(gif->SWidth, int64_t(desc.Left) + desc.Width);
    const int64_t height = std::max<int64_t>(gif->SHeight, int64_t(desc.Top) + desc.Height);
    if (!WithinDecodeBudget(width, height, file.Path())) return nullptr;
    auto image = platform::Image::Create(int(width), int(height));
    if (!image) return nullptr;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    const uint32_t background =
        gif->SColorMap ? PaletteColor(gif->SColorMap, gif->SBackGroundColor) : 0;
    std::fill(image->Bits(), image->Bits() + size_t(width) * size_t(height), background);
    std::vector<GifPixelType> line(size_t(desc.Width));
    std::vector<int> rows;
    rows.reserve(size_t(desc.Height));
    if (desc.Interlace) {
      static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) rows.push_back(y);
      }
    } else {
      for (int y = 0; y < desc.Height; ++y) rows.push_back(y);
    }
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = PaletteColor(map, i);
    for (int y : rows) {
      // A short file keeps what was read so far, as browsers show it.
      if (DGifGetLine(gif.get(), line.data(), desc.Width) != GIF_OK) break;
      uint32_t* row = image->Row(desc.Top + y) + desc.Left;
      for (int x = 0; x < desc.Width; ++x) row[x] = palette[line[size_t(x)]];
    }
    return image;
  }
  platform::Log("imaging: %s has no GIF frame", file.Path().c_str());
  return nullptr;
}

}  // namespace imaging
