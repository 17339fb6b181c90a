#include "imaging/jpeg/JpegBands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "imaging/DecodeBudget.h"
#include "imaging/jpeg/JpegLayout.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace imaging {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr int kCallsPerLook = 16;
constexpr int kMaxBands = 4;

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Finds every RST marker of the scan, which must come in order (0..7 and round again), as many
// as the restart interval asks, and end at the end-of-image marker.
[[nodiscard]] bool ScanRestarts(const std::vector<uint8_t>& b, ScanLayout& l) {
  const uint8_t* data = b.data();
  const size_t n = b.size();
  const int64_t intervals = CeilDiv(l.mcus, l.restartInterval);
  size_t pos = l.scanStart;
  for (;;) {
    const void* ff = pos < n ? std::memchr(data + pos, 0xFF, n - pos) : nullptr;
    if (!ff) return false;  // cut off before its end
    const size_t q = size_t(static_cast<const uint8_t*>(ff) - data) + 1;
    // Fill bytes send the file to the one decode: libjpeg reads them one way on its fast path
    // and another on its careful one, and a band may meet them on the other path.
    if (q >= n || data[q] == 0xFF) return false;
    const uint8_t m = data[q];
    if (m == 0x00) {  // a stuffed 0xFF data byte
      pos = q + 1;
      continue;
    }
    if (m >= 0xD0 && m <= 0xD7) {
      if (int64_t(l.restarts.size()) >= intervals - 1 || size_t(m - 0xD0) != l.restarts.size() % 8)
        return false;
      l.restarts.push_back(q - 1);
      pos = q + 1;
      continue;
    }
    if (m != 0xD9) return false;  // another scan or a stray marker
    l.scanEnd = q - 1;
    return int64_t(l.restarts.size()) == intervals - 1;
  }
}

// A band: the iMCU rows it keeps and the rows it decodes (both within restart boundaries at
// the decoded ends, with at least one row of context beside the kept ones where there is one).
struct Band {
  int top = 0, bottom = 0;
  int decodeTop = 0, decodeBottom = 0;
};

// The rows a band may start at: those that start a restart interval.
std::vector<char> RestartCuts(const ScanLayout& l) {
  std::vector<char> cuts(size_t(l.iMcuRows) + 1);
  for (int y = 0; y <= l.iMcuRows; ++y)
    cuts[size_t(y)] = y == l.iMcuRows || (y * l.mcusPerIMcuRow) % l.restartInterval == 0;
  return cuts;
}

// Splits the rows into up to count bands, starting only where cuts says; false when no split
// saves time: the cuts are too far apart, so the context rows would cost more than the bands
// save.
[[nodiscard]] bool Plan(const ScanLayout& l, const std::vector<char>& cuts, int count,
                        std::vector<Band>& bands) {
  const int rows = l.iMcuRows;
  auto isCut = [&](int y) { return y == 0 || y == rows || cuts[size_t(y)]; };
  auto cutAtOrBelow = [&](int y) {
    while (y > 0 && !isCut(y)) --y;
    return std::max(y, 0);
  };
  auto cutAtOrAbove = [&](int y) {
    while (y < rows && !isCut(y)) ++y;
    return std::min(y, rows);
  };
  for (int n = std::min(count, rows); n >= 2; --n) {
    std::vector<int> tops{0};
    for (int i = 1; i < n; ++i) {
      // The kept rows start one below a cut, so that the context above is one row.
      const int ideal = int(int64_t(rows) * i / n);
      const int below = cutAtOrBelow(ideal - 1), above = cutAtOrAbove(ideal - 1);
      const int cut = (ideal - 1 - below <= above - (ideal - 1)) ? below : above;
      tops.push_back(cut + 1);
    }
    tops.push_back(rows);
    bands.clear();
    bool sound = true;
    int64_t decoded = 0, longest = 0;
    for (int i = 0; i < n && sound; ++i) {
      Band b;
      b.top = tops[size_t(i)];
      b.bottom = tops[size_t(i) + 1];
      if (b.bottom <= b.top) sound = false;
      b.decodeTop = b.top == 0 ? 0 : cutAtOrBelow(b.top - 1);
      b.decodeBottom = b.bottom == rows ? rows : cutAtOrAbove(b.bottom + 1);
      decoded += b.decodeBottom - b.decodeTop;
      longest = std::max<int64_t>(longest, b.decodeBottom - b.decodeTop);
      bands.push_back(b);
    }
    if (sound && 2 * decoded <= 3 * int64_t(rows) && 4 * longest <= 3 * int64_t(rows)) return true;
  }
  return false;
}

struct BandError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

struct BandProgress {
  jpeg_progress_mgr pub;
  std::atomic<bool>* stop = nullptr;
  bool watchesWindow = false;  // the band of the calling thread looks at the display
  int calls = 0;
  bool interrupted = false;
};

// Serves the header (its height cut to the band's), then the band's entropy data with its
// restart markers renumbered from RST0, then an end-of-image marker.
struct BandSource {
  jpeg_source_mgr pub;
  const uint8_t* file = nullptr;
  const std::vector<uint8_t>* header = nullptr;
  const size_t* markers = nullptr;  // the band's RST markers
  size_t markerCount = 0, nextMarker = 0;
  size_t pos = 0, end = 0;
  int stage = 0;  // 0 header, 1 data, 2 past the end
  JOCTET buffer[kChunk];
};

struct BandDecompressor {
  jpeg_decompress_struct cinfo{};
  BandError err{};
  BandSource src{};
  BandProgress progress{};
  std::vector<uint8_t> header;
  bool created = false;
  ~BandDecompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

[[noreturn]] void Leave(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<BandError*>(cinfo->err)->jump, 1);
}

// A warning means this band's pixels may not be those of the one decode (which gives the
// same warning when it decodes the file itself); trace messages are nothing.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) Leave(cinfo);
}

void WatchBand(j_common_ptr cinfo) {
  auto* p = reinterpret_cast<BandProgress*>(cinfo->progress);
  if (p->stop->load(std::memory_order_relaxed)) Leave(cinfo);
  if (p->watchesWindow && ++p->calls % kCallsPerLook == 0 && platform::WorkInterrupted()) {
    p->interrupted = true;
    Leave(cinfo);
  }
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The band's data from the file, its restart markers renumbered, then an end-of-image marker.
size_t CopyRestartData(BandSource* s) {
  size_t filled = 0;
  while (filled + 2 <= kChunk) {
    const size_t stop = s->nextMarker < s->markerCount ? s->markers[s->nextMarker] : s->end;
    if (s->pos == stop) {
      s->buffer[filled++] = 0xFF;
      if (stop == s->end) {
        s->buffer[filled++] = JPEG_EOI;
        s->stage = 2;
        break;
      }
      s->buffer[filled++] = JOCTET(JPEG_RST0 + s->nextMarker % 8);
      s->pos += 2;
      ++s->nextMarker;
      continue;
    }
    const size_t take = std::min(stop - s->pos, kChunk - filled);
    std::memcpy(s->buffer + filled, s->file + s->pos, take);
    filled += take;
    s->pos += take;
  }
  return filled;
}

boolean FillBand(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<BandSource*>(cinfo->src);
  if (s->stage == 0) {
    s->stage = 1;
    s->pub.next_input_byte = s->header->data();
    s->pub.bytes_in_buffer = s->header->size();
    return TRUE;
  }
  size_t filled = 0;
  if (s->stage == 1) {
    filled = CopyRestartData(s);
    if (filled == 0) s->stage = 2;
  }
  if (filled == 0) {
    // Asked for more after the end: as libjpeg's own readers do (and it warns, so the band fails).
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->buffer[filled++] = 0xFF;
    s->buffer[filled++] = JPEG_EOI;
  }
  s->pub.next_input_byte = s->buffer;
  s->pub.bytes_in_buffer = filled;
  return TRUE;
}

void SkipBand(j_decompress_ptr cinfo, long count) {
  auto* s = reinterpret_cast<BandSource*>(cinfo->src);
  while (count > 0) {
    if (s->pub.bytes_in_buffer == 0) (void)FillBand(cinfo);
    const size_t take = std::min(size_t(count), s->pub.bytes_in_buffer);
    s->pub.next_input_byte += take;
    s->pub.bytes_in_buffer -= take;
    count -= long(take);
  }
}

// Creates the band's decompressor and reads its header at the scale. No C++ object lives in
// this frame.
[[nodiscard]] bool OpenBand(BandDecompressor* d, int denom) {
  d->cinfo.err = jpeg_std_error(&d->err.pub);
  d->err.pub.error_exit = Leave;
  d->err.pub.emit_message = EmitMessage;
  if (setjmp(d->err.jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  d->cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  d->progress.pub.progress_monitor = WatchBand;
  d->cinfo.progress = &d->progress.pub;
  d->src.pub.init_source = InitSource;
  d->src.pub.fill_input_buffer = FillBand;
  d->src.pub.skip_input_data = SkipBand;
  d->src.pub.resync_to_restart = jpeg_resync_to_restart;
  d->src.pub.term_source = TermSource;
  d->cinfo.src = &d->src.pub;
  if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (d->cinfo.num_components != 1 && d->cinfo.num_components != 3) return false;
  d->cinfo.scale_num = 1;
  d->cinfo.scale_denom = unsigned(denom);
  d->cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_calc_output_dimensions(&d->cinfo);
  return true;
}

// Decodes every row of the band: skip rows of context, then keep rows into rows (stride bytes
// apart), then the context below, all to the end of the band's data. No C++ object lives here.
[[nodiscard]] bool DecodeBand(BandDecompressor* d, uint8_t* rows, size_t stride, JDIMENSION skip,
                              JDIMENSION keep, uint8_t* scratch) {
  if (setjmp(d->err.jump)) return false;
  jpeg_decompress_struct& c = d->cinfo;
  if (!jpeg_start_decompress(&c)) return false;
  while (c.output_scanline < c.output_height) {
    const JDIMENSION y = c.output_scanline;
    JSAMPROW target = y >= skip && y - skip < keep ? rows + size_t(y - skip) * stride : scratch;
    if (jpeg_read_scanlines(&c, &target, 1) != 1) return false;
  }
  // Reads to the end-of-image marker, so that bytes left over in the last interval are
  // noticed as the one decode notices them.
  return jpeg_finish_decompress(&c) != 0;
}

int MinScaledSize(const jpeg_decompress_struct& c) {
#if JPEG_LIB_VERSION >= 70
  return c.min_DCT_v_scaled_size;
#else
  return c.min_DCT_scaled_size;
#endif
}

}  // namespace

BandDecode DecodeJpegInBands(const SourceFile& file, int denom,
                             std::unique_ptr<platform::Image>& out, const BandOptions& options,
                             int* bandsUsed) {
  out.reset();
  if (bandsUsed) *bandsUsed = 0;
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const int count = std::min(options.bands > 0 ? options.bands : cores, kMaxBands);
  if (count < 2 || denom < 1) return BandDecode::kNotSplit;

  // The whole file is read: a camera's photo is tens of megabytes at most.
  if (file.Id().size > kMaxScanFileBytes) return BandDecode::kNotSplit;
  std::vector<uint8_t> bytes;
  ScanLayout layout;
  if (!file.ReadAll(bytes) || !ParseScanLayout(bytes, layout)) return BandDecode::kNotSplit;
  if (int64_t(layout.width) * layout.height < options.minPixels) return BandDecode::kNotSplit;
  if (!layout.restartInterval || !ScanRestarts(bytes, layout)) return BandDecode::kNotSplit;
  std::atomic<bool> stop{false};
  const std::vector<char> cuts = RestartCuts(layout);
  std::vector<Band> bands;
  if (!Plan(layout, cuts, count, bands)) return BandDecode::kNotSplit;

  // Each band's decompressor reads its header here, before any thread starts.
  std::vector<std::unique_ptr<BandDecompressor>> decoders;
  const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + ptrdiff_t(layout.scanStart));
  for (const Band& band : bands) {
    auto d = std::make_unique<BandDecompressor>();
    d->header = header;
    const int top = band.decodeTop * layout.iMcuHeight;
    const int bottom = std::min(band.decodeBottom * layout.iMcuHeight, layout.height);
    d->header[layout.sofHeight] = uint8_t((bottom - top) >> 8);
    d->header[layout.sofHeight + 1] = uint8_t(bottom - top);
    BandSource& s = d->src;
    s.header = &d->header;
    d->progress.stop = &stop;
    const int64_t first = band.decodeTop * layout.mcusPerIMcuRow / layout.restartInterval;
    const int64_t last = band.decodeBottom == layout.iMcuRows
                             ? int64_t(layout.restarts.size()) + 1
                             : band.decodeBottom * layout.mcusPerIMcuRow / layout.restartInterval;
    s.file = bytes.data();
    s.pos = first == 0 ? layout.scanStart : layout.restarts[size_t(first - 1)] + 2;
    s.end =
        last > int64_t(layout.restarts.size()) ? layout.scanEnd : layout.restarts[size_t(last - 1)];
    s.markers = layout.restarts.data() + first;
    s.markerCount = size_t(last - first - 1);
    if (!OpenBand(d.get(), denom)) return BandDecode::kNotSplit;
    decoders.push_back(std::move(d));
  }

  // The rows of an iMCU row at this scale, the same in every band.
  const jpeg_decompress_struct& c0 = decoders[0]->cinfo;
  const int64_t rowsPer = int64_t(c0.max_v_samp_factor) * MinScaledSize(c0);
  std::vector<JDIMENSION> skip(bands.size()), keep(bands.size());
  for (size_t i = 0; i < bands.size(); ++i) {
    const jpeg_decompress_struct& c = decoders[i]->cinfo;
    const Band& b = bands[i];
    if (c.output_width != c0.output_width ||
        int64_t(c.max_v_samp_factor) * MinScaledSize(c) != rowsPer)
      return BandDecode::kNotSplit;
    // Only a band that reaches the bottom may end in a partial iMCU row.
    if (b.decodeBottom < layout.iMcuRows &&
        int64_t(c.output_height) != (b.decodeBottom - b.decodeTop) * rowsPer) {
      return BandDecode::kNotSplit;
    }
    skip[i] = JDIMENSION((b.top - b.decodeTop) * rowsPer);
    if (c.output_height <= skip[i]) return BandDecode::kNotSplit;
    keep[i] = b.bottom == layout.iMcuRows ? c.output_height - skip[i]
                                          : JDIMENSION((b.bottom - b.top) * rowsPer);
    if (int64_t(skip[i]) + keep[i] > c.output_height) return BandDecode::kNotSplit;
  }
  const int64_t width = c0.output_width;
  const int64_t height = bands.back().top * rowsPer + keep.back();
  // Over the budget: the one decode refuses it and says so.
  if (width > kMaxDecodedPixels / height) return BandDecode::kNotSplit;
  auto image = platform::Image::CreateForOverwrite(int(width), int(height));
  if (!image) return BandDecode::kNotSplit;

  const size_t stride = size_t(width) * 4;
  std::vector<uint8_t> scratch(stride * bands.size());
  std::vector<char> decoded(bands.size(), 0);
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  size_t done = 0;
  auto run = [&](size_t i) {
    uint8_t* rows = reinterpret_cast<uint8_t*>(image->Row(int(bands[i].top * rowsPer)));
    decoded[i] =
        DecodeBand(decoders[i].get(), rows, stride, skip[i], keep[i], &scratch[i * stride]);
    if (!decoded[i]) stop = true;
    std::lock_guard<std::mutex> lock(doneMutex);
    ++done;
    doneChanged.notify_one();
  };
  std::vector<std::thread> workers;
  for (size_t i = 1; i < bands.size(); ++i) {
    try {
      workers.emplace_back(run, i);
    } catch (const std::system_error&) {
      stop = true;
      break;
    }
  }
  decoders[0]->progress.watchesWindow = true;
  run(0);
  // The other bands may still run: the display is watched until they end, as during a band.
  bool interrupted = decoders[0]->progress.interrupted;
  for (std::unique_lock<std::mutex> lock(doneMutex); done < workers.size() + 1 && !interrupted;) {
    if (doneChanged.wait_for(lock, std::chrono::milliseconds(2)) == std::cv_status::no_timeout)
      continue;
    lock.unlock();
    if (platform::WorkInterrupted()) {
      interrupted = true;
      stop = true;
    }
    lock.lock();
  }
  for (auto& w : workers) w.join();

  if (interrupted) return BandDecode::kInterrupted;
  if (std::find(decoded.begin(), decoded.end(), 0) != decoded.end() ||
      workers.size() + 1 != bands.size()) {
    platform::Log("imaging: %s: its bands did not decode; decoding it on one thread",
                  file.Path().c_str());
    return BandDecode::kNotSplit;
  }
  if (bandsUsed) *bandsUsed = int(bands.size());
  out = std::move(image);
  return BandDecode::kDecoded;
}

}  // namespace imaging
