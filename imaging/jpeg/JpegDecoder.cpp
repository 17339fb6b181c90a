#include "imaging/jpeg/JpegDecoder.h"

#include <malloc.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "imaging/DecodeBudget.h"
#include "imaging/ExifData.h"
#include "imaging/Orientation.h"
#include "imaging/PictureCache.h"
#if NOXEL_JPEG_CUSTOM
#include "imaging/jpeg/JpegCoefficients.h"
#include "imaging/jpeg/JpegHooks.h"
#include "imaging/jpeg/JpegProgressive.h"
#endif
#include "platform/Clock.h"
#include "platform/Log.h"

namespace imaging {

namespace {

constexpr size_t kChunk = 64 * 1024;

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
#if NOXEL_JPEG_CUSTOM
  // Takes over the scans' entropy decode at the first call, which comes once libjpeg has set
  // the first scan up and before it reads any of it.
  ProgressiveHuffman* attach = nullptr;
#endif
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
  size_t coefficientBytes = 0;  // the whole-image buffer of a file of several scans, as held
#if NOXEL_JPEG_CUSTOM
  JpegHooks hooks;
  JpegCoefficients coefficients;   // outlives libjpeg's use of it: destroyed after the body
  ProgressiveHuffman progressive;  // a progressive file's scans, when not libjpeg's to decode
#endif
  // The progressive scans met data that is not a sound file's.
  bool entropyFailed = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

std::mutex tuningMutex;
JpegTuning tuning;
std::atomic<int64_t> progressiveDecodes{0}, progressiveAbandoned{0}, storedDecodes{0},
    givenBackBytes{0};

[[maybe_unused]] JpegTuning Tuning() {
  std::lock_guard<std::mutex> lock(tuningMutex);
  return tuning;
}

// A file refused as unusable says so once a process, not at every step that comes back to it.
void LogRefusalOnce(const std::string& path, const char* why) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (logged.size() >= 1024) logged.clear();
    if (!logged.insert(path).second) return;
  }
  platform::Log("imaging: %s: %s; the picture is not shown", path.c_str(), why);
}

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
  if (d->input_scan_number > kMaxJpegScans) {
    const auto* src = reinterpret_cast<const FdSource*>(d->src);
    LogRefusalOnce(src->file->Path(), "more than 100 scans");
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
  }
  auto* progress = reinterpret_cast<Progress*>(cinfo->progress);
#if NOXEL_JPEG_CUSTOM
  if (ProgressiveHuffman* huffman = std::exchange(progress->attach, nullptr))
    (void)huffman->Attach(d, &reinterpret_cast<JpegError*>(cinfo->err)->jump);
#endif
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
#if NOXEL_JPEG_CUSTOM
  d->hooks.coefficients = &d->coefficients;
  d->hooks.progressive = &d->progressive;
  d->cinfo.client_data = &d->hooks;
#endif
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

// The blocks of a component as libjpeg keeps them, padded to whole MCUs.
size_t BlocksOf(const jpeg_component_info& c) {
  const auto up = [](JDIMENSION v, int by) { return size_t((v + JDIMENSION(by) - 1) / by * by); };
  return up(c.width_in_blocks, c.h_samp_factor) * up(c.height_in_blocks, c.v_samp_factor);
}

// The bytes a block of the component takes while the scans are read.
size_t BlockBytesOf(const jpeg_component_info& c, bool custom) {
#if NOXEL_JPEG_CUSTOM
  if (custom) return JpegCoefficients::BlockBytes(c);
#endif
  (void)c, (void)custom;
  return sizeof(JBLOCK);
}

// Sizes the output at the scale and readies the process for it; no C++ object lives here.
bool SizePixels(Decompressor* d, int eighths, const std::string& path, bool custom) {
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
    size_t coefficients = 0, whole = 0;
    bool mapped = false;
    for (int i = 0; i < d->cinfo.num_components; ++i) {
      const jpeg_component_info& c = d->cinfo.comp_info[i];
      const size_t block = BlockBytesOf(c, custom);
      coefficients += BlocksOf(c) * block;
      whole += BlocksOf(c) * sizeof(JBLOCK);
      mapped = mapped || block < sizeof(JBLOCK) || BlocksOf(c) * block >= kMallocMapsAfresh;
    }
    // A small file may claim a huge picture whose coefficients alone would take more than a
    // low-memory machine has; libjpeg's own arrays are held to the same bound by
    // max_memory_to_use.
    if (coefficients > size_t(kMaxDecoderMemory)) {
      LogRefusalOnce(path, "its coefficients would take more memory than a picture may");
      return false;
    }
    d->coefficientBytes = coefficients;
#if NOXEL_JPEG_CUSTOM
    if (custom) {
      // Given back behind the rows written, where the coefficients are at least twice the
      // pixels (a large photo shown small): then they are most of the peak.
      const JpegTuning t = Tuning();
      const size_t pixels = size_t(d->cinfo.output_width) * d->cinfo.output_height * 4;
      d->coefficients.Install(&d->cinfo, whole >= t.giveBackFrom && whole >= 2 * pixels);
    }
#endif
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

// Reads the file up to its first row: the whole of it for a progressive file.
bool StartPixels(Decompressor* d) {
  if (setjmp(d->err.jump)) return false;
  return jpeg_start_decompress(&d->cinfo) != 0;
}

// Reads every scanline into rows (stride in bytes). cmyk is a row buffer for CMYK files. The
// coefficients our store holds go back to the system behind the rows: libjpeg's one output
// pass reads each row once as it passes, with two iMCU rows either side for its smoothing.
bool ReadRows(Decompressor* d, uint8_t* rows, size_t stride, uint8_t* cmyk) {
  if (setjmp(d->err.jump)) return false;
  jpeg_decompress_struct& c = d->cinfo;
  const bool inverted = c.saw_Adobe_marker;
  while (c.output_scanline < c.output_height) {
#if NOXEL_JPEG_CUSTOM
    // The smoothing reads two iMCU rows back from the row it makes; one more is kept.
    if (c.output_iMCU_row >= 4 && d->coefficients.Holds())
      givenBackBytes += int64_t(d->coefficients.GiveBackBefore(c.output_iMCU_row - 3));
#endif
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
    const int orientation = ParseExifPayload(m->data, m->data_length).orientation;
    if (orientation != 1) return orientation;
  }
  return 1;
}

// custom: the coefficients may be held by our store, and with scans the progressive scans
// entropy-decoded here; a decode whose scans failed here is done again without.
std::unique_ptr<platform::Image> DecodeWith(Decompressor* d, const SourceFile& file, int eighths,
                                            bool custom, bool scans) {
  if (eighths < 1 || eighths > 8 || !StartHeader(d, &file, true)) return nullptr;
  const int orientation = OrientationOf(d->cinfo);
  if (int64_t(d->cinfo.image_width) * d->cinfo.image_height > platform::Image::kMaxPixels) {
    platform::Log("imaging: %s is too large", file.Path().c_str());
    return nullptr;
  }
  if (!SizePixels(d, eighths, file.Path(), custom)) return nullptr;
#if NOXEL_JPEG_CUSTOM
  if (custom && scans && Tuning().progressive && ProgressiveHuffman::Applies(d->cinfo))
    d->progress.attach = &d->progressive;
#else
  (void)scans;
#endif
  auto image =
      platform::Image::CreateForOverwrite(int(d->cinfo.output_width), int(d->cinfo.output_height));
  if (!image) return nullptr;
  const bool ok = StartPixels(d);
#if NOXEL_JPEG_CUSTOM
  d->progress.attach = nullptr;
  if (d->progressive.Failed()) d->entropyFailed = true;
  if (ok && d->progressive.Attached()) ++progressiveDecodes;
  if (ok && d->coefficients.Holds()) ++storedDecodes;
#endif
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

bool JpegCustomPathsBuilt() { return NOXEL_JPEG_CUSTOM != 0; }

bool JpegCustomPathsOn() {
  const char* mode = std::getenv("NOXEL_JPEG");
  return JpegCustomPathsBuilt() && !(mode && std::strcmp(mode, "plain") == 0);
}

JpegTuning SetJpegTuning(const JpegTuning& next) {
  std::lock_guard<std::mutex> lock(tuningMutex);
  const JpegTuning before = tuning;
  tuning = next;
#if NOXEL_JPEG_CUSTOM
  JpegCoefficients::SetPackedFrom(next.packedFrom);
#endif
  return before;
}

JpegCounts JpegCountsSoFar() {
  return {progressiveDecodes.load(), progressiveAbandoned.load(), storedDecodes.load(),
          givenBackBytes.load()};
}

bool ReadJpegHeader(const SourceFile& file, JpegHeader& header) {
  auto d = std::make_unique<Decompressor>();
  if (!StartHeader(d.get(), &file, true)) return false;
  header.width = int(d->cinfo.image_width);
  header.height = int(d->cinfo.image_height);
  header.orientation = OrientationOf(d->cinfo);
  header.multipleScans = jpeg_has_multiple_scans(&d->cinfo);
  for (jpeg_saved_marker_ptr m = d->cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1) ReadPhotoInfoSegment(m->data, m->data_length, header.info);
  return header.width > 0 && header.height > 0;
}

std::unique_ptr<platform::Image> DecodeJpeg(const SourceFile& file, int eighths,
                                            bool* interrupted) {
  auto d = std::make_unique<Decompressor>();
  const bool custom = JpegCustomPathsOn();
  auto image = DecodeWith(d.get(), file, eighths, custom, true);
  if (d->entropyFailed && !d->progress.interrupted) {
    ++progressiveAbandoned;
    // The data is not what a sound file holds: libjpeg decodes it by itself, warnings and all.
    platform::Log("imaging: %s: its scans did not decode as a sound file's; libjpeg decodes it",
                  file.Path().c_str());
    d = std::make_unique<Decompressor>();
    image = DecodeWith(d.get(), file, eighths, custom, false);
  }
  if (interrupted) *interrupted = d->progress.interrupted;
  if (d->progress.interrupted) return nullptr;
  return image;
}

}  // namespace imaging
