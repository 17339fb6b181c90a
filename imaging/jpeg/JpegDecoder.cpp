#include "imaging/jpeg/JpegDecoder.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>
// The coefficient buffer of a decode, which libjpeg keeps to itself (libjpeg-turbo installs
// this header with its others).
extern "C" {
#include <jpegint.h>
}

#include "imaging/DecodeBudget.h"
#include "imaging/Orientation.h"
#include "imaging/PictureCache.h"
#include "imaging/jpeg/JpegBands.h"
#include "imaging/jpeg/JpegCoefficients.h"
#include "imaging/jpeg/JpegMcuStream.h"
#include "imaging/jpeg/JpegProgressive.h"
#include "imaging/jpeg/Pages.h"
#include "imaging/jpeg/SequentialScan.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace imaging {

namespace {

// Pathological progressive files can carry thousands of scans, each a full pass.
constexpr int kMaxScans = 1000;
constexpr size_t kChunk = 64 * 1024;
// A picture's pixels from this size on are faulted in on a thread of their own, and a
// progressive one's coefficients from this size on, when they are at least twice the pixels,
// are given back behind the rows written (below).
constexpr size_t kFaultAheadBytes = size_t(8) << 20;
constexpr size_t kFaultStep = size_t(2) << 20;
constexpr size_t kFaultWindow = size_t(4) << 20;
constexpr size_t kGiveBackBytes = size_t(8) << 20;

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
  // Takes over the scans' entropy decode at the first call, which comes once libjpeg has set
  // the first scan up and before it reads any of it.
  ProgressiveHuffman* attach = nullptr;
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
  size_t coefficientBytes = 0;     // the whole-image buffer of a file of several scans
  JpegCoefficients coefficients;   // outlives libjpeg's use of it: destroyed after the body
  McuStream* stream = nullptr;     // where the MCUs come from, when not from libjpeg's decoder
  ProgressiveHuffman progressive;  // a progressive file's scans, when not libjpeg's to decode
  // The stream or the progressive scans met data that is not a sound file's.
  bool entropyFailed = false;
  ~Decompressor() {
    coefficients.StopFaulting();  // before libjpeg's arrays go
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
  if (ProgressiveHuffman* huffman = std::exchange(progress->attach, nullptr))
    (void)huffman->Attach(d, &reinterpret_cast<JpegError*>(cinfo->err)->jump);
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
bool SizePixels(Decompressor* d, int eighths, const std::string& path) {
  if (setjmp(d->err.jump)) return false;
  d->cinfo.scale_num = unsigned(eighths);
  d->cinfo.scale_denom = 8;
  // Four bytes per pixel in the order x8r8g8b8 has in memory on little-endian machines.
  d->cinfo.out_color_space = IsCmyk(d->cinfo) ? JCS_CMYK : JCS_EXT_BGRX;
  // The scaled size is known before the decompressor allocates anything for the pixels.
  jpeg_calc_output_dimensions(&d->cinfo);
  if (!WithinDecodeBudget(d->cinfo.output_width, d->cinfo.output_height, path)) return false;
  if (jpeg_has_multiple_scans(&d->cinfo)) {
    // A progressive file needs a coefficient buffer for the whole image while it decodes,
    // kept packed where the output's scale reads only some of each block's coefficients
    // (JpegCoefficients: 68 MB instead of 144 for 48 MP 4:2:0 at 3/8), so the peak is that
    // buffer on a lean process. The decodes of earlier pictures go when the buffer is larger
    // than the whole cache: a style is done with them by the time it meets its next large
    // picture, and their pages on top of that buffer are most of the rest of the peak. Then
    // the freed buffers kept for reuse go back to the system, those decodes' among them.
    size_t coefficients = 0;
    bool mapped = false;
    for (int i = 0; i < d->cinfo.num_components; ++i) {
      const jpeg_component_info& c = d->cinfo.comp_info[i];
      const size_t blocks = JpegCoefficients::Blocks(c);
      const size_t block = JpegCoefficients::BlockBytes(c);
      const size_t bytes = blocks * block;
      coefficients += bytes;
      mapped = mapped || block < sizeof(JBLOCK) || bytes >= kMallocMapsAfresh;
    }
    d->coefficientBytes = coefficients;
    d->coefficients.Install(&d->cinfo);
    if (coefficients > PictureCache::Instance().Limit()) PictureCache::Instance().Clear();
    platform::Image::ReleasePool();
    // libjpeg takes each component's buffer in one allocation, the packed ones are mapped.
    // Smaller ones come from the heap, which reuses what the last decode freed; trimming it
    // would only fault those pages in again (a third of a 12 MP decode). Larger ones are
    // mapped afresh, and then what the heap holds free would only add to the peak.
    if (mapped) malloc_trim(0);
  }
  return true;
}

std::mutex tuningMutex;
JpegStreamTuning tuning;
std::atomic<int64_t> streamedDecodes{0}, streamsAbandoned{0}, progressiveDecodes{0},
    progressiveAbandoned{0};

JpegStreamTuning Tuning() {
  std::lock_guard<std::mutex> lock(tuningMutex);
  return tuning;
}

// libjpeg's entropy decoder replaced: the next MCU from the stream. No C++ object lives here.
boolean StreamMcu(j_decompress_ptr cinfo, JBLOCKROW* data) {
  auto* d = static_cast<Decompressor*>(cinfo->client_data);
  int16_t* blocks[D_MAX_BLOCKS_IN_MCU];
  for (int b = 0; b < cinfo->blocks_in_MCU && b < D_MAX_BLOCKS_IN_MCU; ++b) blocks[b] = data[b][0];
  switch (d->stream->Next(blocks)) {
    case McuStream::Result::kMcu:
      return TRUE;
    case McuStream::Result::kInterrupted:
      d->progress.interrupted = true;
      break;
    case McuStream::Result::kFailed:
      d->entropyFailed = true;
      break;
  }
  std::longjmp(d->err.jump, 1);
}

// A large sequential picture without restart markers: its MCUs entropy-decoded on several
// threads ahead of the output (McuStream), from the time the output's scale is known. Null
// where that does not apply.
std::unique_ptr<McuStream> StartStream(const Decompressor& d, const SourceFile& file,
                                       SequentialScan& scan) {
  const jpeg_decompress_struct& c = d.cinfo;
  const JpegStreamTuning t = Tuning();
  const bool several = t.threads > 0 || std::thread::hardware_concurrency() > 1;
  if (!several || c.restart_interval || c.progressive_mode || c.arith_code ||
      jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&c)) ||
      int64_t(c.image_width) * c.image_height < t.minPixels || !scan.Open(file, t.readBytes) ||
      scan.Coding().componentCount != c.comps_in_scan) {
    return nullptr;
  }
  uint64_t keep[EntropyCoding::kMaxComponents] = {};
  for (int i = 0; i < c.comps_in_scan; ++i)
    keep[i] = JpegCoefficients::PositionsRead(*c.cur_comp_info[i]);
  McuStreamOptions options;
  options.threads = t.threads;
  options.chunkBytes = t.chunkBytes;
  options.interrupted = platform::WorkInterrupted;
  auto stream = std::make_unique<McuStream>();
  if (!stream->Start(scan, scan.StoredBytes(), scan.Coding(), scan.Mcus(), keep, options))
    return nullptr;
  return stream;
}

// Puts the stream in place of libjpeg's entropy decoder once libjpeg has set the scan up, if
// it counts the MCUs as the stream does.
bool UseStream(Decompressor* d, McuStream* stream, const SequentialScan& scan) {
  jpeg_decompress_struct& c = d->cinfo;
  if (!c.entropy || int64_t(c.MCUs_per_row) * c.MCU_rows_in_scan != scan.Mcus() ||
      c.comps_in_scan != scan.Coding().componentCount) {
    return false;
  }
  c.client_data = d;
  c.entropy->decode_mcu = StreamMcu;
  d->stream = stream;
  return true;
}

// Reads the file up to its first row: the whole of it for a progressive file.
bool StartPixels(Decompressor* d) {
  if (setjmp(d->err.jump)) return false;
  return jpeg_start_decompress(&d->cinfo) != 0;
}

// Faults the pages of a decode's pixels in on a thread of their own: a progressive decode's
// while libjpeg reads the file, which it does whole before the first row comes out, so the
// faults cost the decode nothing; a sequential one's ahead of its rows, which otherwise spend
// up to a fifth of their time faulting. Faults taken beside the output slow it down, by about
// as much as the pages faulted then (24 MP at 3840x2160, 96 MB of pixels: 396 ms with all of
// them ahead, 418 ms with half, 435 ms with a 4 MB window), so the whole picture is faulted in
// ahead, except where the file's coefficients are at least twice its pixels (a large photo
// shown small: 48 MP at 3840x2160 holds 144 MB of them against 27 MB of pixels). There the
// pixels faulted in on top of the coefficients would be most of the peak beyond them, and the
// few faulted in during the output cost little: only a window ahead of the rows written is
// faulted in. Where the system cannot populate pages on request at all, one byte a page is
// written instead, and only before the first row is: nothing else touches them then.
class FaultAhead {
 public:
  FaultAhead(uint8_t* bytes, size_t size, size_t window)
      : bytes_(bytes), size_(size), window_(window) {
    allowed_ = std::min(size, window);
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // The decode faults its pages in itself.
    }
  }
  FaultAhead(const FaultAhead&) = delete;
  FaultAhead& operator=(const FaultAhead&) = delete;
  ~FaultAhead() { Stop(); }

  // A sequential decode writes its first row at once: the first populate is waited for, so
  // that a system that can populate pages keeps doing so beside the rows.
  void OutputStarts() {
    outputStarted_ = true;
    if (!thread_.joinable()) return;
    for (int known = known_.load(); !known; known = known_.load()) known_.wait(known);
    if (!populates_) Stop();
  }
  // The rows written so far end this many bytes in.
  void Wrote(size_t bytes) {
    const size_t want = std::min(size_, bytes + window_);
    const size_t allowed = allowed_.load(std::memory_order_relaxed);
    if (want > allowed && (want >= allowed + kFaultStep || want == size_)) {
      allowed_.store(want, std::memory_order_release);
      allowed_.notify_one();
    }
  }
  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    allowed_.store(size_ + 1);
    allowed_.notify_one();
    thread_.join();
  }

 private:
  void Known() {
    if (!known_.exchange(1)) known_.notify_all();
  }
  void Run() {
    Populate();
    Known();
  }
  void Populate() {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(bytes_);
    uintptr_t at = (start + page - 1) / page * page;
    const uintptr_t end = start + size_;
    while (at < end && !stop_.load(std::memory_order_relaxed)) {
      const size_t allowed = allowed_.load(std::memory_order_acquire);
      const uintptr_t limit = std::min(end, start + allowed);
      if (at >= limit) {
        allowed_.wait(allowed);
        continue;
      }
      const size_t step = std::min<size_t>(kPopulateStepBytes, limit - at);
      const bool populated = PopulatePages(reinterpret_cast<void*>(at), step);
      if (populated) populates_ = true;
      Known();
      if (!populated) {
        if (populates_ || outputStarted_) return;  // the writer faults the rest in itself
        for (uintptr_t p = at; p < at + step; p += page)
          *reinterpret_cast<volatile uint8_t*>(p) = 0;
      }
      at += step;
    }
  }

  uint8_t* bytes_;
  size_t size_;
  size_t window_;
  std::atomic<size_t> allowed_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> populates_{false};
  std::atomic<bool> outputStarted_{false};
  std::atomic<int> known_{0};  // 1 once the first populate has answered (or the thread ends)
  std::thread thread_;
};

// Gives a progressive decode's coefficients back to the system a few rows behind its output.
// libjpeg holds all of them (144 MB for 48 MP 4:2:0, fewer where packed) until the decode ends,
// though its one output pass reads each row once as it passes, with two iMCU rows either side
// for its smoothing; so the coefficients still held and the rows written add up to little
// more than the coefficients alone. Used with FaultAhead's window, where the coefficients are at
// least twice the pixels. Nothing here destroys anything: a jump out of libjpeg may pass it.
class CoefficientRelease {
 public:
  CoefficientRelease(j_decompress_ptr c, JpegCoefficients* packed, bool giveBack)
      : c_(c), packed_(packed) {
    if (!giveBack || !jpeg_has_multiple_scans(c) || c->buffered_image || !c->coef) return;
    arrays_ = c->coef->coef_arrays;
    page_ = uintptr_t(sysconf(_SC_PAGESIZE));
  }

  // After each read: the rows no later output reads go back.
  void Behind() {
    // The smoothing reads two iMCU rows back from the row it makes; one more is kept.
    if (!arrays_ || c_->output_iMCU_row < 4) return;
    const JDIMENSION passed = c_->output_iMCU_row - 3;
    for (int ci = 0; ci < c_->num_components && ci < MAX_COMPONENTS; ++ci) {
      const jpeg_component_info& comp = c_->comp_info[ci];
      const JDIMENSION upTo =
          std::min<JDIMENSION>(passed * JDIMENSION(comp.v_samp_factor), comp.height_in_blocks);
      if (packed_->Owns(arrays_[ci])) {
        packed_->GiveBackBefore(arrays_[ci], upTo);
        continue;
      }
      // libjpeg pads each row to whole MCUs.
      const JDIMENSION perRow = (comp.width_in_blocks + JDIMENSION(comp.h_samp_factor) - 1) /
                                JDIMENSION(comp.h_samp_factor) * JDIMENSION(comp.h_samp_factor);
      Span& span = spans_[ci];
      for (JDIMENSION r = span.rows; r < upTo; ++r) {
        JBLOCKARRAY row = (*c_->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(c_),
                                                         arrays_[ci], r, 1, FALSE);
        const auto at = reinterpret_cast<uintptr_t>(row[0]);
        if (at != span.end) {
          GiveBack(span);
          span.start = at;
        }
        span.end = at + size_t(perRow) * sizeof(JBLOCK);
      }
      span.rows = std::max(span.rows, upTo);
      GiveBack(span);
    }
  }

 private:
  // The rows' bytes between start and end; start moves past the pages given back, and the
  // last page, which the next rows share, stays.
  struct Span {
    JDIMENSION rows = 0;
    uintptr_t start = 0;
    uintptr_t end = 0;
  };
  void GiveBack(Span& span) const {
    const uintptr_t first = (span.start + page_ - 1) / page_ * page_;
    const uintptr_t last = span.end / page_ * page_;
    if (last <= first) return;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    span.start = last;
  }

  j_decompress_ptr c_;
  JpegCoefficients* packed_;
  jvirt_barray_ptr* arrays_ = nullptr;
  uintptr_t page_ = 4096;
  Span spans_[MAX_COMPONENTS];
};

// Reads every scanline into rows (stride in bytes). cmyk is a row buffer for CMYK files.
// faulting, when given, is told how far the rows are written; giveBack releases the
// coefficients behind them.
bool ReadRows(Decompressor* d, uint8_t* rows, size_t stride, uint8_t* cmyk, FaultAhead* faulting,
              bool giveBack) {
  if (setjmp(d->err.jump)) return false;
  jpeg_decompress_struct& c = d->cinfo;
  const bool inverted = c.saw_Adobe_marker;
  CoefficientRelease release(&c, &d->coefficients, giveBack);
  if (faulting) faulting->OutputStarts();
  while (c.output_scanline < c.output_height) {
    release.Behind();
    if (faulting) faulting->Wrote(size_t(c.output_scanline) * stride);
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
  if (d->stream) {
    // libjpeg never read the scan's data, so it is not asked to read on to its end; the
    // stream says whether the data ends after the last MCU.
    d->entropyFailed = !d->stream->Ended();
    jpeg_abort_decompress(&c);
    if (!d->entropyFailed) ++streamedDecodes;
    return !d->entropyFailed;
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

std::unique_ptr<platform::Image> DecodeWith(Decompressor* d, const SourceFile& file, int eighths,
                                            bool mayDecodeEntropy) {
  if (eighths < 1 || eighths > 8 || !StartHeader(d, &file, true)) return nullptr;
  const int orientation = OrientationOf(d->cinfo);
  if (int64_t(d->cinfo.image_width) * d->cinfo.image_height > platform::Image::kMaxPixels) {
    platform::Log("imaging: %s is too large", file.Path().c_str());
    return nullptr;
  }
  // A large baseline picture with restart markers decodes in bands on several threads, at the
  // power-of-two scales; one without them streams its MCUs (below).
  const jpeg_decompress_struct& c = d->cinfo;
  if (c.restart_interval && !c.progressive_mode && !c.arith_code && 8 % eighths == 0 &&
      int64_t(c.image_width) * c.image_height >= kBandMinPixels) {
    std::unique_ptr<platform::Image> banded;
    const BandDecode bands = DecodeJpegInBands(file, 8 / eighths, banded);
    if (bands == BandDecode::kDecoded) return ApplyOrientation(std::move(banded), orientation);
    if (bands == BandDecode::kInterrupted) {
      d->progress.interrupted = true;
      return nullptr;
    }
  }
  if (!SizePixels(d, eighths, file.Path())) return nullptr;
  SequentialScan scan;  // outlives the stream's threads, which read it
  std::unique_ptr<McuStream> stream = mayDecodeEntropy ? StartStream(*d, file, scan) : nullptr;
  if (mayDecodeEntropy && Tuning().progressive && ProgressiveHuffman::Applies(d->cinfo))
    d->progress.attach = &d->progressive;
  auto image =
      platform::Image::CreateForOverwrite(int(d->cinfo.output_width), int(d->cinfo.output_height));
  if (!image) return nullptr;
  const size_t bytes = image->ByteSize();
  const bool giveBack = d->coefficientBytes >= kGiveBackBytes && d->coefficientBytes >= 2 * bytes;
  std::unique_ptr<FaultAhead> faulting;
  if (bytes >= kFaultAheadBytes) {
    faulting = std::make_unique<FaultAhead>(reinterpret_cast<uint8_t*>(image->Bits()), bytes,
                                            giveBack ? kFaultWindow : bytes);
  }
  const bool ok = StartPixels(d);
  d->coefficients.StopFaulting();
  d->progress.attach = nullptr;
  if (d->progressive.Failed()) d->entropyFailed = true;
  if (!ok) return nullptr;
  if (d->progressive.Attached()) ++progressiveDecodes;
  if (stream && !UseStream(d, stream.get(), scan)) stream.reset();
  std::vector<uint8_t> cmyk;
  if (d->cinfo.out_color_space == JCS_CMYK) cmyk.resize(size_t(d->cinfo.output_width) * 4);
  if (!ReadRows(d, reinterpret_cast<uint8_t*>(image->Bits()), size_t(image->Width()) * 4,
                cmyk.empty() ? nullptr : cmyk.data(), faulting.get(), giveBack)) {
    return nullptr;
  }
  faulting.reset();
  return ApplyOrientation(std::move(image), orientation);
}

}  // namespace

JpegStreamTuning SetJpegStreamTuning(const JpegStreamTuning& next) {
  std::lock_guard<std::mutex> lock(tuningMutex);
  const JpegStreamTuning before = tuning;
  tuning = next;
  return before;
}

JpegStreamCounts JpegStreamCountsSoFar() {
  return {streamedDecodes.load(), streamsAbandoned.load(), progressiveDecodes.load(),
          progressiveAbandoned.load()};
}

bool ReadJpegHeader(const SourceFile& file, JpegHeader& header) {
  auto d = std::make_unique<Decompressor>();
  if (!StartHeader(d.get(), &file, true)) return false;
  header.width = int(d->cinfo.image_width);
  header.height = int(d->cinfo.image_height);
  header.orientation = OrientationOf(d->cinfo);
  header.multipleScans = jpeg_has_multiple_scans(&d->cinfo);
  return header.width > 0 && header.height > 0;
}

std::unique_ptr<platform::Image> DecodeJpeg(const SourceFile& file, int eighths,
                                            bool* interrupted) {
  auto d = std::make_unique<Decompressor>();
  auto image = DecodeWith(d.get(), file, eighths, true);
  if (d->entropyFailed && !d->progress.interrupted) {
    const bool progressive = d->progressive.Failed();
    ++(progressive ? progressiveAbandoned : streamsAbandoned);
    // The data is not what a sound file holds: libjpeg decodes it by itself, warnings and all.
    platform::Log("imaging: %s: its %s did not decode as a sound file's; libjpeg decodes it alone",
                  file.Path().c_str(), progressive ? "scans" : "MCUs on several threads");
    d = std::make_unique<Decompressor>();
    image = DecodeWith(d.get(), file, eighths, false);
  }
  if (interrupted) *interrupted = d->progress.interrupted;
  if (d->progress.interrupted) return nullptr;
  return image;
}

}  // namespace imaging
