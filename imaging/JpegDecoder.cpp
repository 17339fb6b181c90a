#include "imaging/JpegDecoder.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "imaging/DecodeBudget.h"
#include "imaging/JpegBands.h"
#include "imaging/Orientation.h"
#include "imaging/PictureCache.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace imaging {

namespace {

// Pathological progressive files can carry thousands of scans, each a full pass.
constexpr int kMaxScans = 1000;
constexpr size_t kChunk = 64 * 1024;
// glibc's malloc maps an allocation from this size up afresh, whatever its threshold has grown
// to (its largest on 64-bit machines).
constexpr size_t kMappedAfresh = size_t(32) << 20;
// A progressive picture's pixels from this size on are faulted in on a thread of their own
// while libjpeg reads the file, which it does whole before the first row comes out.
constexpr size_t kFaultAheadBytes = size_t(8) << 20;
constexpr size_t kFaultStep = size_t(2) << 20;

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg's progress monitor: it runs once per row group of the output and once per iMCU row
// of every input scan, so a look at every few calls sees input within milliseconds.
struct Progress {
  jpeg_progress_mgr pub;
  int calls = 0;
  bool interrupted = false;
};
constexpr int kCallsPerLook = 16;

struct FdSource {
  jpeg_source_mgr pub;
  const SourceFile* file;
  int64_t offset;
  JOCTET buffer[kChunk];
};

// The state of one decompression, owned by RAII so every path destroys it; the setjmp
// frames below hold nothing that needs a destructor.
struct Decompressor {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  FdSource src{};
  Progress progress{};
  bool created = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  if (platform::LogEnabled()) {
    char message[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, message);
    platform::Log("imaging: JPEG error: %s", message);
  }
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void OutputMessage(j_common_ptr cinfo) {
  if (!platform::LogEnabled()) return;
  char message[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, message);
  platform::Log("imaging: JPEG warning: %s", message);
}

void MonitorProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    platform::Log("imaging: JPEG has more than %d scans", kMaxScans);
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
  }
  auto* progress = reinterpret_cast<Progress*>(cinfo->progress);
  if (++progress->calls % kCallsPerLook == 0 && platform::WorkInterrupted()) {
    progress->interrupted = true;
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
  }
}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<FdSource*>(cinfo->src);
  int64_t n = src->file->ReadAt(src->buffer, kChunk, src->offset);
  if (n <= 0) {
    // As libjpeg's own readers do: a fake end-of-image marker, so truncated files still show.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  } else {
    src->offset += n;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = size_t(n);
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<FdSource*>(cinfo->src);
  if (count <= 0) return;
  if (size_t(count) <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
    return;
  }
  src->offset += count - long(src->pub.bytes_in_buffer);
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = src->buffer;
}

void TermSource(j_decompress_ptr) {}

// Creates the decompressor and reads the header. No C++ object lives in this frame.
bool StartHeader(Decompressor* d, const SourceFile* file, bool keepExif) {
  d->cinfo.err = jpeg_std_error(&d->err.pub);
  d->err.pub.error_exit = ErrorExit;
  d->err.pub.output_message = OutputMessage;
  if (setjmp(d->err.jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  d->cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  d->progress.pub.progress_monitor = MonitorProgress;
  d->cinfo.progress = &d->progress.pub;
  d->src.file = file;
  d->src.offset = 0;
  d->src.pub.init_source = InitSource;
  d->src.pub.fill_input_buffer = FillInput;
  d->src.pub.skip_input_data = SkipInput;
  d->src.pub.resync_to_restart = jpeg_resync_to_restart;
  d->src.pub.term_source = TermSource;
  d->cinfo.src = &d->src.pub;
  if (keepExif) jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xFFFF);
  return jpeg_read_header(&d->cinfo, TRUE) == JPEG_HEADER_OK;
}

bool IsCmyk(const jpeg_decompress_struct& cinfo) {
  return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

// Sizes the output at the scale and readies the process for it; no C++ object lives here.
bool SizePixels(Decompressor* d, int denom, const std::string& path) {
  if (setjmp(d->err.jump)) return false;
  d->cinfo.scale_num = 1;
  d->cinfo.scale_denom = unsigned(denom);
  // Four bytes per pixel in the order x8r8g8b8 has in memory on little-endian machines.
  d->cinfo.out_color_space = IsCmyk(d->cinfo) ? JCS_CMYK : JCS_EXT_BGRX;
  // The scaled size is known before the decompressor allocates anything for the pixels.
  jpeg_calc_output_dimensions(&d->cinfo);
  if (!WithinDecodeBudget(d->cinfo.output_width, d->cinfo.output_height, path)) return false;
  if (jpeg_has_multiple_scans(&d->cinfo)) {
    // A progressive file needs libjpeg's coefficient buffer for the whole image (144 MB for
    // 48 MP) while it decodes: the freed buffers kept for reuse, and the heap that freed
    // pictures left, go back to the system first, so the peak is that buffer on a lean process.
    platform::Image::ReleasePool();
    // The decodes of earlier pictures go too when the buffer is larger than the whole cache:
    // a style is done with them by the time it meets its next large picture, and their pages
    // on top of that buffer are most of the rest of the peak.
    size_t coefficients = 0, largest = 0;
    for (int i = 0; i < d->cinfo.num_components; ++i) {
      const jpeg_component_info& c = d->cinfo.comp_info[i];
      const size_t bytes =
          size_t(c.width_in_blocks) * c.height_in_blocks * DCTSIZE2 * sizeof(JCOEF);
      coefficients += bytes;
      largest = std::max(largest, bytes);
    }
    if (coefficients > PictureCache::Instance().Limit()) PictureCache::Instance().Clear();
    // libjpeg takes each component's buffer in one allocation. Smaller ones come from the heap,
    // which reuses what the last decode freed; trimming it would only fault those pages in
    // again (a third of a 12 MP decode). Larger ones are mapped afresh, and then what the heap
    // holds free would only add to the peak.
    if (largest >= kMappedAfresh) malloc_trim(0);
  }
  return true;
}

// Reads the file up to its first row: the whole of it for a progressive file.
bool StartPixels(Decompressor* d) {
  if (setjmp(d->err.jump)) return false;
  return jpeg_start_decompress(&d->cinfo) != 0;
}

// Faults pages in, a step at a time, until done or told to stop. Nothing else touches them
// meanwhile, so where the system cannot populate them on request one byte a page is written.
void FaultIn(uint8_t* bytes, size_t size, const std::atomic<bool>* stop) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(bytes);
  const uintptr_t first = (start + page - 1) / page * page, end = start + size;
  for (uintptr_t at = first; at < end && !stop->load(std::memory_order_relaxed);) {
    const size_t step = std::min<size_t>(kFaultStep, end - at);
    if (madvise(reinterpret_cast<void*>(at), step, MADV_POPULATE_WRITE) != 0) {
      for (uintptr_t p = at; p < at + step; p += page) *reinterpret_cast<volatile uint8_t*>(p) = 0;
    }
    at += step;
  }
}

// Reads every scanline into rows (stride in bytes). cmyk is a row buffer for CMYK files.
bool ReadRows(Decompressor* d, uint8_t* rows, size_t stride, uint8_t* cmyk) {
  if (setjmp(d->err.jump)) return false;
  jpeg_decompress_struct& c = d->cinfo;
  const bool inverted = c.saw_Adobe_marker;
  while (c.output_scanline < c.output_height) {
    uint8_t* row = rows + size_t(c.output_scanline) * stride;
    JSAMPROW target = cmyk ? cmyk : row;
    if (jpeg_read_scanlines(&c, &target, 1) != 1) {
      // The buffer is not cleared beforehand: rows that were never read become black.
      std::memset(row, 0, size_t(c.output_height - c.output_scanline) * stride);
      break;
    }
    if (!cmyk) continue;
    for (JDIMENSION x = 0; x < c.output_width; ++x) {
      unsigned cc = cmyk[x * 4], m = cmyk[x * 4 + 1], y = cmyk[x * 4 + 2], k = cmyk[x * 4 + 3];
      // Adobe writes CMYK inverted; others store ink amounts.
      if (!inverted) cc = 255 - cc, m = 255 - m, y = 255 - y, k = 255 - k;
      row[x * 4] = uint8_t(y * k / 255);
      row[x * 4 + 1] = uint8_t(m * k / 255);
      row[x * 4 + 2] = uint8_t(cc * k / 255);
      row[x * 4 + 3] = 0xFF;
    }
  }
  jpeg_finish_decompress(&c);
  return true;
}

// The EXIF orientation of the first APP1 segment that gives one other than upright.
int OrientationOf(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    int orientation = ParseExifOrientation(m->data, m->data_length);
    if (orientation != 1) return orientation;
  }
  return 1;
}

std::unique_ptr<platform::Image> DecodeWith(Decompressor* d, const SourceFile& file, int denom,
                                            bool waitedFor) {
  if (!StartHeader(d, &file, true)) return nullptr;
  const int orientation = OrientationOf(d->cinfo);
  if (int64_t(d->cinfo.image_width) * d->cinfo.image_height > platform::Image::kMaxPixels) {
    platform::Log("imaging: %s is too large", file.Path().c_str());
    return nullptr;
  }
  // A large baseline picture decodes on several threads: at its restart markers, or, when it
  // is waited for, at the row entries found without them.
  const jpeg_decompress_struct& c = d->cinfo;
  if ((c.restart_interval || waitedFor) && !c.progressive_mode && !c.arith_code &&
      int64_t(c.image_width) * c.image_height >= kBandMinPixels) {
    std::unique_ptr<platform::Image> banded;
    const BandDecode bands = DecodeJpegInBands(file, denom, banded);
    if (bands == BandDecode::kDecoded) return ApplyOrientation(std::move(banded), orientation);
    if (bands == BandDecode::kInterrupted) {
      d->progress.interrupted = true;
      return nullptr;
    }
  }
  if (!SizePixels(d, denom, file.Path())) return nullptr;
  auto image =
      platform::Image::CreateForOverwrite(int(d->cinfo.output_width), int(d->cinfo.output_height));
  if (!image) return nullptr;
  std::atomic<bool> started{false};
  std::thread faulting;
  if (jpeg_has_multiple_scans(&d->cinfo) && image->ByteSize() >= kFaultAheadBytes) {
    try {
      faulting = std::thread(FaultIn, reinterpret_cast<uint8_t*>(image->Bits()), image->ByteSize(),
                             &started);
    } catch (const std::system_error&) {
      // The decode faults its pages in itself.
    }
  }
  const bool ok = StartPixels(d);
  started = true;
  if (faulting.joinable()) faulting.join();
  if (!ok) return nullptr;
  std::vector<uint8_t> cmyk;
  if (d->cinfo.out_color_space == JCS_CMYK) cmyk.resize(size_t(d->cinfo.output_width) * 4);
  if (!ReadRows(d, reinterpret_cast<uint8_t*>(image->Bits()), size_t(image->Width()) * 4,
                cmyk.empty() ? nullptr : cmyk.data())) {
    return nullptr;
  }
  return ApplyOrientation(std::move(image), orientation);
}

}  // namespace

bool ReadJpegHeader(const SourceFile& file, JpegHeader& header) {
  auto d = std::make_unique<Decompressor>();
  if (!StartHeader(d.get(), &file, true)) return false;
  header.width = int(d->cinfo.image_width);
  header.height = int(d->cinfo.image_height);
  header.orientation = OrientationOf(d->cinfo);
  return header.width > 0 && header.height > 0;
}

std::unique_ptr<platform::Image> DecodeJpeg(const SourceFile& file, int denom, bool* interrupted,
                                            bool waitedFor) {
  auto d = std::make_unique<Decompressor>();
  auto image = DecodeWith(d.get(), file, denom, waitedFor);
  if (interrupted) *interrupted = d->progress.interrupted;
  if (d->progress.interrupted) return nullptr;
  return image;
}

}  // namespace imaging
