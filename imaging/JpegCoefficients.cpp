#include "imaging/JpegCoefficients.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <jerror.h>

namespace imaging {

namespace {

constexpr JDIMENSION kNoRow = ~JDIMENSION(0);
constexpr JDIMENSION kGuardRows = 2;
// A block kept here is the nonzero bits and the values; beyond this share of a whole block it
// saves too little for the spreading and packing (the 4 x 4 and 7 x 7 transforms read 49).
constexpr size_t kMostBlockBytes = sizeof(JBLOCK) * 3 / 4;

// The rows (and columns) of a block's coefficients that libjpeg-turbo's transform of this
// output size reads: its 1, 2 and 4 point ones take odd frequencies beyond their size too,
// the others the first n.
uint8_t LinesRead(int n) {
  switch (n) {
    case 1: return 0x01;
    case 2: return 0xAB;  // 0, 1, 3, 5, 7
    case 4: return 0xEF;  // all but 4
    default: return n >= 8 ? 0xFF : uint8_t((1u << n) - 1);
  }
}

int KeptCount(int n) {
  const int lines = __builtin_popcount(LinesRead(n));
  return lines * lines;
}

// Each byte of a nonzero mask as eight coefficients of 0 or 1.
struct SpreadTable {
  JCOEF values[256][8];
  SpreadTable() {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i) values[b][i] = JCOEF((b >> i) & 1);
  }
};
const SpreadTable kSpread;

uint64_t NonZero(const JCOEF* block) {
#if defined(__SSE2__)
  // Packing to bytes saturates, so a nonzero coefficient stays nonzero.
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
    const unsigned zeros =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(a, b), zero)));
    mask |= uint64_t(~zeros & 0xFFFFu) << (16 * i);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int i = 0; i < DCTSIZE2; ++i) mask |= uint64_t(block[i] != 0) << i;
  return mask;
#endif
}

}  // namespace

JpegCoefficients::~JpegCoefficients() {
  for (Array& a : arrays_)
    if (a.packed) munmap(a.packed, a.packedBytes);
}

size_t JpegCoefficients::BlockBytes(int scaledSize) {
  const size_t bytes = sizeof(uint64_t) + size_t(KeptCount(scaledSize)) * sizeof(JCOEF);
  return bytes <= kMostBlockBytes ? bytes : sizeof(JBLOCK);
}

void JpegCoefficients::Install(j_decompress_ptr cinfo) {
  cinfo_ = cinfo;
  cinfo->client_data = this;
  request_ = cinfo->mem->request_virt_barray;
  realize_ = cinfo->mem->realize_virt_arrays;
  access_ = cinfo->mem->access_virt_barray;
  cinfo->mem->request_virt_barray = Request;
  cinfo->mem->realize_virt_arrays = Realize;
  cinfo->mem->access_virt_barray = Access;
}

JpegCoefficients* JpegCoefficients::Of(j_common_ptr cinfo) {
  return static_cast<JpegCoefficients*>(cinfo->client_data);
}

JpegCoefficients::Array* JpegCoefficients::Find(jvirt_barray_ptr array) {
  for (int i = 0; i < count_; ++i)
    if (reinterpret_cast<jvirt_barray_ptr>(&arrays_[i]) == array) return &arrays_[i];
  return nullptr;
}

bool JpegCoefficients::Owns(jvirt_barray_ptr array) const {
  return const_cast<JpegCoefficients*>(this)->Find(array) != nullptr;
}

// libjpeg asks for one array per component, in the order of its components.
jvirt_barray_ptr JpegCoefficients::Request(j_common_ptr cinfo, int pool, boolean preZero,
                                           JDIMENSION blocksPerRow, JDIMENSION rows,
                                           JDIMENSION window) {
  JpegCoefficients* self = Of(cinfo);
  const int ci = self->requests_++;
  const j_decompress_ptr d = self->cinfo_;
  if (ci >= d->num_components || self->count_ >= MAX_COMPONENTS || !preZero || window == 0)
    return self->request_(cinfo, pool, preZero, blocksPerRow, rows, window);
  const jpeg_component_info& comp = d->comp_info[ci];
  const auto roundUp = [](JDIMENSION v, int by) { return (v + JDIMENSION(by) - 1) / by * by; };
#if JPEG_LIB_VERSION >= 70
  const int n = comp.DCT_h_scaled_size == comp.DCT_v_scaled_size ? comp.DCT_h_scaled_size : DCTSIZE;
#else
  const int n = comp.DCT_scaled_size;
#endif
  if (blocksPerRow != roundUp(comp.width_in_blocks, comp.h_samp_factor) ||
      rows != roundUp(comp.height_in_blocks, comp.v_samp_factor) ||
      BlockBytes(n) == sizeof(JBLOCK))
    return self->request_(cinfo, pool, preZero, blocksPerRow, rows, window);
  Array& a = self->arrays_[self->count_++];
  a.blocksPerRow = blocksPerRow;
  a.rows = rows;
  a.window = window + 2 * kGuardRows;
  a.blockBytes = BlockBytes(n);
  const uint8_t lines = LinesRead(n);
  for (int y = 0; y < DCTSIZE; ++y)
    for (int x = 0; x < DCTSIZE; ++x)
      if ((lines >> y & 1) && (lines >> x & 1)) a.keptAt[a.kept++] = uint8_t(y * DCTSIZE + x);
  return reinterpret_cast<jvirt_barray_ptr>(&a);
}

void JpegCoefficients::Realize(j_common_ptr cinfo) {
  JpegCoefficients* self = Of(cinfo);
  self->realize_(cinfo);
  for (int i = 0; i < self->count_; ++i) {
    Array& a = self->arrays_[i];
    if (a.packed) continue;
    a.packedBytes = size_t(a.rows) * a.blocksPerRow * a.blockBytes;
    // Mapped afresh, so it starts zeroed as libjpeg's pre-zeroed arrays do, and its pages can
    // be given back one by one.
    void* packed = mmap(nullptr, a.packedBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (packed == MAP_FAILED) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    a.packed = static_cast<uint8_t*>(packed);
    auto* memory = reinterpret_cast<JBLOCKROW>(cinfo->mem->alloc_large(
        cinfo, JPOOL_IMAGE, size_t(a.window) * a.blocksPerRow * sizeof(JBLOCK)));
    a.slots = static_cast<JBLOCKROW*>(
        cinfo->mem->alloc_small(cinfo, JPOOL_IMAGE, a.window * sizeof(JBLOCKROW)));
    a.slotRow = static_cast<JDIMENSION*>(
        cinfo->mem->alloc_small(cinfo, JPOOL_IMAGE, a.window * sizeof(JDIMENSION)));
    a.dirty = static_cast<boolean*>(
        cinfo->mem->alloc_small(cinfo, JPOOL_IMAGE, a.window * sizeof(boolean)));
    auto* result = static_cast<JBLOCKARRAY>(cinfo->mem->alloc_small(
        cinfo, JPOOL_IMAGE, (a.window + 2 * kGuardRows) * sizeof(JBLOCKROW)));
    a.result = result + kGuardRows;
    for (JDIMENSION s = 0; s < a.window; ++s) {
      a.slots[s] = memory + size_t(s) * a.blocksPerRow;
      a.slotRow[s] = kNoRow;
      a.dirty[s] = FALSE;
    }
  }
}

// The window is direct-mapped by row: libjpeg's accesses are runs of consecutive rows no
// longer than its largest, so with room for the guard rows as well the rows of one access
// never share a slot.
JBLOCKARRAY JpegCoefficients::Access(j_common_ptr cinfo, jvirt_barray_ptr array,
                                     JDIMENSION start, JDIMENSION count, boolean writable) {
  JpegCoefficients* self = Of(cinfo);
  Array* a = self->Find(array);
  if (!a) return self->access_(cinfo, array, start, count, writable);
  if (!a->packed || count == 0 || count > a->window - 2 * kGuardRows || start > a->rows ||
      count > a->rows - start)
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  // libjpeg-turbo's smoothing (2.1) reads the row after a read that ends above the image's
  // bottom, which libjpeg's own arrays, holding the whole image, always have; so a read
  // brings the rows around it too. Past the image's edges the edge row stands in.
  const JDIMENSION guard = writable ? 0 : kGuardRows;
  const JDIMENSION first = start >= guard ? start - guard : 0;
  const JDIMENSION end = std::min(a->rows, start + count + guard);
  for (JDIMENSION row = first; row < end; ++row) {
    const JDIMENSION s = row % a->window;
    if (a->slotRow[s] != row) {
      if (a->slotRow[s] != kNoRow && a->dirty[s]) Pack(*a, a->slotRow[s], a->slots[s]);
      Spread(*a, row, a->slots[s]);
      a->slotRow[s] = row;
      a->dirty[s] = FALSE;
    }
    if (writable) a->dirty[s] = TRUE;
  }
  JBLOCKARRAY result = a->result;
  for (ptrdiff_t i = -ptrdiff_t(kGuardRows); i < ptrdiff_t(count + kGuardRows); ++i) {
    const ptrdiff_t row = std::clamp<ptrdiff_t>(ptrdiff_t(start) + i, first, ptrdiff_t(end) - 1);
    result[i] = a->slots[size_t(row) % a->window];
  }
  return result;
}

void JpegCoefficients::Spread(const Array& a, JDIMENSION row, JBLOCKROW into) {
  const uint8_t* from = a.packed + size_t(row) * a.blocksPerRow * a.blockBytes;
  for (JDIMENSION b = 0; b < a.blocksPerRow; ++b, from += a.blockBytes) {
    JCOEF* block = into[b];
    uint64_t mask;
    std::memcpy(&mask, from, sizeof mask);
    for (int i = 0; i < DCTSIZE; ++i)
      std::memcpy(block + i * DCTSIZE, kSpread.values[(mask >> (8 * i)) & 0xFF], 8 * sizeof(JCOEF));
    const uint8_t* values = from + sizeof mask;
    for (int k = 0; k < a.kept; ++k)
      std::memcpy(&block[a.keptAt[k]], values + k * sizeof(JCOEF), sizeof(JCOEF));
  }
}

void JpegCoefficients::Pack(Array& a, JDIMENSION row, JBLOCKROW from) {
  uint8_t* into = a.packed + size_t(row) * a.blocksPerRow * a.blockBytes;
  for (JDIMENSION b = 0; b < a.blocksPerRow; ++b, into += a.blockBytes) {
    const JCOEF* block = from[b];
    const uint64_t mask = NonZero(block);
    std::memcpy(into, &mask, sizeof mask);
    uint8_t* values = into + sizeof mask;
    for (int k = 0; k < a.kept; ++k)
      std::memcpy(values + k * sizeof(JCOEF), &block[a.keptAt[k]], sizeof(JCOEF));
  }
}

void JpegCoefficients::GiveBackBefore(jvirt_barray_ptr array, JDIMENSION row) {
  Array* a = Find(array);
  if (!a || !a->packed) return;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t upTo = size_t(std::min(row, a->rows)) * a->blocksPerRow * a->blockBytes / page * page;
  if (upTo <= a->givenBack) return;
  madvise(a->packed + a->givenBack, upTo - a->givenBack, MADV_DONTNEED);
  a->givenBack = upTo;
}

}  // namespace imaging
