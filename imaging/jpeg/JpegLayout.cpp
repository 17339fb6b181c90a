#include "imaging/jpeg/JpegLayout.h"

#include <algorithm>

namespace imaging {

namespace {

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

bool ParseScanLayout(std::span<const uint8_t> b, ScanLayout& l) {
  const size_t n = b.size();
  if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  size_t pos = 2;
  int components = 0, hMax = 0, vMax = 0;
  int ids[EntropyCoding::kMaxComponents] = {}, blocks[EntropyCoding::kMaxComponents] = {};
  bool frame = false;
  for (;;) {
    if (pos + 4 > n || b[pos] != 0xFF) return false;
    const uint8_t m = b[pos + 1];
    const size_t length = Be16(&b[pos + 2]);
    if (length < 2 || length > n - pos - 2) return false;
    const uint8_t* seg = &b[pos + 4];
    const size_t segLength = length - 2;
    if (m == 0xC0 || m == 0xC1) {
      if (frame || segLength < 6 || seg[0] != 8) return false;
      frame = true;
      l.height = Be16(seg + 1);
      l.width = Be16(seg + 3);
      components = seg[5];
      if (l.height == 0 || l.width == 0 || (components != 1 && components != 3) ||
          segLength != 6 + 3 * size_t(components)) {
        return false;
      }
      for (int i = 0; i < components; ++i) {
        const int h = seg[7 + 3 * i] >> 4, v = seg[7 + 3 * i] & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4) return false;
        hMax = std::max(hMax, h);
        vMax = std::max(vMax, v);
        ids[i] = seg[6 + 3 * i];
        blocks[i] = components == 1 ? 1 : h * v;
      }
      l.sofHeight = pos + 5;
    } else if (m == 0xDD) {
      if (segLength != 2) return false;
      l.restartInterval = Be16(seg);
    } else if (m == 0xDA) {
      if (!frame || segLength < 1 || seg[0] != components) return false;
      if (segLength != 4 + 2 * size_t(components)) return false;
      EntropyCoding& coding = l.coding;
      coding.componentCount = components;
      for (int i = 0; i < components; ++i) {
        const int* frameComponent = std::find(ids, ids + components, seg[1 + 2 * i]);
        if (frameComponent == ids + components) return false;
        coding.components[i].blocks = blocks[frameComponent - ids];
        coding.components[i].dc = seg[2 + 2 * i] >> 4;
        coding.components[i].ac = seg[2 + 2 * i] & 15;
      }
      const uint8_t* spectral = seg + 1 + 2 * components;
      l.wholeScan = spectral[0] == 0 && spectral[1] == 63 && spectral[2] == 0;
      l.scanStart = pos + 2 + length;
      break;
    } else if (m == 0xC4) {
      if (!ReadHuffmanTables(seg, segLength, l.coding)) return false;
    } else if (m != 0xDB && m != 0xFE && (m < 0xE0 || m > 0xEF)) {
      // Progressive, lossless, arithmetic or hierarchical frames, DNL, stray markers.
      return false;
    }
    pos += 2 + length;
  }
  l.iMcuHeight = 8 * vMax;
  l.iMcuRows = int(CeilDiv(l.height, l.iMcuHeight));
  if (components == 1) {
    // A scan of one component has one block per MCU.
    const int64_t blocksWide = CeilDiv(l.width, 8);
    l.mcusPerIMcuRow = blocksWide * vMax;
    l.mcus = blocksWide * CeilDiv(l.height, 8);
  } else {
    l.mcusPerIMcuRow = CeilDiv(l.width, 8 * hMax);
    l.mcus = l.mcusPerIMcuRow * l.iMcuRows;
  }
  return true;
}

}  // namespace imaging
