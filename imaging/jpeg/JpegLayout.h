#pragma once
// What the markers of a baseline JPEG tell about its one scan, read from the file's bytes up to
// the scan: the frame, the MCUs, the restart interval and how the scan is coded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/jpeg/JpegHuffman.h"

namespace imaging {

// Files larger than this are left to libjpeg's one decode: a camera's photo is tens of
// megabytes at most.
inline constexpr int64_t kMaxScanFileBytes = 128 << 20;

// What the markers tell about the one scan and where its restart markers are.
struct ScanLayout {
  size_t sofHeight = 0;  // offset of the frame header's height field
  size_t scanStart = 0;  // first byte of the entropy-coded data
  size_t scanEnd = 0;    // offset of the end-of-image marker
  int width = 0, height = 0;
  int iMcuHeight = 0;  // pixel rows of an iMCU row (8 x the largest vertical sampling)
  int iMcuRows = 0;
  int64_t mcusPerIMcuRow = 0;
  int64_t mcus = 0;
  int64_t restartInterval = 0;
  std::vector<size_t> restarts;  // offset of the 0xFF of each RST marker, in order
  // How the scan is coded, and whether it is one whole sequential one.
  EntropyCoding coding;
  bool wholeScan = false;
};

// The segments up to the scan: one sequential Huffman frame of one or three components whose
// one scan holds them all. False for anything else, and for markers this reader does not
// expect before a scan (libjpeg would warn or fail on them).
[[nodiscard]] bool ParseScanLayout(std::span<const uint8_t> b, ScanLayout& l);

}  // namespace imaging
