#include "imaging/jpeg/JpegCoefficients.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <jerror.h>

#include "imaging/DecodeBudget.h"
#include "imaging/jpeg/JpegBlock.h"
#include "imaging/jpeg/JpegHooks.h"

namespace imaging {

namespace {

constexpr JDIMENSION kNoRow = ~JDIMENSION(0);
constexpr JDIMENSION kGuardRows = 2;
// Coefficients go back to the system up to this many bytes at a time: each give-back is a system
// call that stops the process's other threads on its memory map, and one a row group cost a
// progressive decode 4 % of its CPU time.
constexpr size_t kGiveBackStep = size_t(2) << 20;
// A block kept here is the nonzero bits and the values. Beyond half a whole block the spreading
// and packing cost more time than they save in memory traffic: the 2 x 2 transform's 88 bytes
// made a 48 MP load at 1/4 6 % slower, the 6 x 6 one's 80 bytes (4:2:0 chroma at 3/8) 2 %,
// where the 3 x 3 one's 26 bytes made its load 5 % faster.
constexpr size_t kMostBlockBytes = sizeof(JBLOCK) / 2;
std::atomic<size_t> packedFrom{kMallocMapsAfresh};

// The rows (and columns) of a block's coefficients that libjpeg-turbo's transform of this
// output size reads: its 1, 2 and 4 point ones take odd frequencies beyond their size too,
// the others the first n.
uint8_t LinesRead(int n) {
  if (n < 1 || n >= DCTSIZE) return 0xFF;
  switch (n) {
    case 1:
      return 0x01;
    case 2:
      return 0xAB;  // 0, 1, 3, 5, 7
    case 4:
      return 0xEF;  // all but 4
    default:
      return uint8_t((1u << n) - 1);
  }
}

// The values kept of a block for a transform of this output size: the first `width` of each of
// `rows`.
struct Kept {
  uint8_t rows;
  int width;
  int Count() const { return __builtin_popcount(rows) * width; }
};
Kept KeptFor(int n) {
  const uint8_t lines = LinesRead(n);
  return {lines, 32 - __builtin_clz(lines)};
}

JDIMENSION RoundUp(JDIMENSION v, int by) { return (v + JDIMENSION(by) - 1) / by * by; }

// The size of the component's reduced transform.
int ScaledSize(const jpeg_component_info& c) {
#if JPEG_LIB_VERSION >= 70
  return c.DCT_h_scaled_size == c.DCT_v_scaled_size ? c.DCT_h_scaled_size : DCTSIZE;
#else
  return c.DCT_scaled_size;
#endif
}

constexpr uint64_t kAllPositions = ~uint64_t(0);

// The positions a scan of the band from Ss to Se (in scan order) reads and writes. On damaged
// data libjpeg's own AC decoders write past the band: a first scan's run moves up to 15
// positions beyond Se, a refinement's new coefficient lands one beyond (kNatural gives the last
// position past the end). Those writes are kept as libjpeg's own arrays keep them, or a later
// refinement would read another number of correction bits than libjpeg's decode does.
uint64_t BandPositions(int ss, int se) {
  if (ss < 0 || se >= DCTSIZE2 || ss > se) return kAllPositions;
  const int last = ss == 0 ? se : se + 15;
  uint64_t positions = 0;
  for (int k = ss; k <= last; ++k) positions |= uint64_t(1) << kNatural[k];
  return positions;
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

}  // namespace

JpegCoefficients::~JpegCoefficients() {
  for (Array& a : arrays_)
    if (a.packed) munmap(a.packed, a.packedBytes);
}

size_t JpegCoefficients::Blocks(const jpeg_component_info& c) {
  return size_t(RoundUp(c.width_in_blocks, c.h_samp_factor)) *
         RoundUp(c.height_in_blocks, c.v_samp_factor);
}

size_t JpegCoefficients::BlockBytes(const jpeg_component_info& c) {
  const size_t bytes = sizeof(uint64_t) + size_t(KeptFor(ScaledSize(c)).Count()) * sizeof(JCOEF);
  const bool large = Blocks(c) * sizeof(JBLOCK) >= packedFrom.load(std::memory_order_relaxed);
  return bytes <= kMostBlockBytes && large ? bytes : sizeof(JBLOCK);
}

uint64_t JpegCoefficients::PositionsRead(const jpeg_component_info& c) {
  const uint8_t lines = LinesRead(ScaledSize(c));
  uint64_t positions = 0;
  for (int row = 0; row < DCTSIZE; ++row) {
    if (lines >> row & 1) positions |= uint64_t(lines) << (row * DCTSIZE);
  }
  return positions;
}

size_t JpegCoefficients::SetPackedFrom(size_t bytes) {
  return packedFrom.exchange(bytes, std::memory_order_relaxed);
}

void JpegCoefficients::Install(j_decompress_ptr cinfo, bool holdAll) {
  if (cinfo_) return;  // once: a second time would take its own methods for libjpeg's
  cinfo_ = cinfo;
  holdAll_ = holdAll;
  request_ = cinfo->mem->request_virt_barray;
  realize_ = cinfo->mem->realize_virt_arrays;
  access_ = cinfo->mem->access_virt_barray;
  cinfo->mem->request_virt_barray = Request;
  cinfo->mem->realize_virt_arrays = Realize;
  cinfo->mem->access_virt_barray = Access;
}

JpegCoefficients* JpegCoefficients::Of(j_common_ptr cinfo) { return HooksOf(cinfo).coefficients; }

int JpegCoefficients::IndexOf(jvirt_barray_ptr array) const {
  for (int i = 0; i < count_; ++i)
    if (static_cast<const void*>(&arrays_[i]) == static_cast<const void*>(array)) return i;
  return -1;
}

JpegCoefficients::Array* JpegCoefficients::Find(jvirt_barray_ptr array) {
  const int i = IndexOf(array);
  return i < 0 ? nullptr : &arrays_[i];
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
  const bool packs = BlockBytes(comp) < sizeof(JBLOCK);
  if (blocksPerRow != RoundUp(comp.width_in_blocks, comp.h_samp_factor) ||
      rows != RoundUp(comp.height_in_blocks, comp.v_samp_factor) || (!packs && !self->holdAll_))
    return self->request_(cinfo, pool, preZero, blocksPerRow, rows, window);
  Array& a = self->arrays_[self->count_++];
  a.component = ci;
  a.blocksPerRow = blocksPerRow;
  a.rows = rows;
  a.window = window + 2 * kGuardRows;
  a.blockBytes = packs ? BlockBytes(comp) : sizeof(JBLOCK);
  const Kept kept = KeptFor(ScaledSize(comp));
  a.width = kept.width;
  a.keptRows = kept.rows;
  for (int y = 0; y < DCTSIZE; ++y)
    if (a.keptRows >> y & 1) a.keptMask |= ((uint64_t(1) << a.width) - 1) << (y * DCTSIZE);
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
    // be given back one by one; populated at once, since the first scan writes every block of
    // it anyway and one request costs less than a fault a page.
    void* packed = mmap(nullptr, a.packedBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (packed == MAP_FAILED) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    a.packed = static_cast<uint8_t*>(packed);
    if (a.Whole()) {
      // Every row where libjpeg reads it, and the edge rows standing in beyond, since
      // libjpeg-turbo 2.1's smoothing reads a row past those it asks for.
      auto* rows = static_cast<JBLOCKARRAY>(cinfo->mem->alloc_large(
          cinfo, JPOOL_IMAGE, (size_t(a.rows) + 2 * kGuardRows) * sizeof(JBLOCKROW)));
      a.result = rows + kGuardRows;
      const size_t rowBytes = size_t(a.blocksPerRow) * sizeof(JBLOCK);
      for (ptrdiff_t r = -ptrdiff_t(kGuardRows); r < ptrdiff_t(a.rows + kGuardRows); ++r) {
        const ptrdiff_t at = std::clamp<ptrdiff_t>(r, 0, ptrdiff_t(a.rows) - 1);
        a.result[r] = reinterpret_cast<JBLOCKROW>(a.packed + size_t(at) * rowBytes);
      }
      continue;
    }
    auto* memory = reinterpret_cast<JBLOCKROW>(cinfo->mem->alloc_large(
        cinfo, JPOOL_IMAGE, size_t(a.window) * a.blocksPerRow * sizeof(JBLOCK)));
    a.slots = static_cast<JBLOCKROW*>(
        cinfo->mem->alloc_small(cinfo, JPOOL_IMAGE, a.window * sizeof(JBLOCKROW)));
    a.slotRow = static_cast<JDIMENSION*>(
        cinfo->mem->alloc_small(cinfo, JPOOL_IMAGE, a.window * sizeof(JDIMENSION)));
    a.dirty = static_cast<boolean*>(
        cinfo->mem->alloc_small(cinfo, JPOOL_IMAGE, a.window * sizeof(boolean)));
    a.valid = static_cast<uint64_t*>(
        cinfo->mem->alloc_small(cinfo, JPOOL_IMAGE, a.window * sizeof(uint64_t)));
    auto* result = static_cast<JBLOCKARRAY>(cinfo->mem->alloc_small(
        cinfo, JPOOL_IMAGE, (a.window + 2 * kGuardRows) * sizeof(JBLOCKROW)));
    a.result = result + kGuardRows;
    for (JDIMENSION s = 0; s < a.window; ++s) {
      a.slots[s] = memory + size_t(s) * a.blocksPerRow;
      a.slotRow[s] = kNoRow;
      a.dirty[s] = FALSE;
      a.valid[s] = 0;
    }
  }
}

// The window is direct-mapped by row: libjpeg's accesses are runs of consecutive rows no
// longer than its largest, so with room for the guard rows as well the rows of one access
// never share a slot.
JBLOCKARRAY JpegCoefficients::Access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start,
                                     JDIMENSION count, boolean writable) {
  JpegCoefficients* self = Of(cinfo);
  Array* a = self->Find(array);
  if (!a) return self->access_(cinfo, array, start, count, writable);
  if (!a->packed || count == 0 || count > a->window - 2 * kGuardRows || start > a->rows ||
      count > a->rows - start)
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  if (a->Whole()) return a->result + start;
  // libjpeg-turbo 2.1's smoothing reads a row beyond the rows it asks for, which libjpeg's
  // own arrays, holding the whole image, always have; so a read brings the rows around it
  // too. Past the image's edges the edge row stands in.
  const JDIMENSION guard = writable ? 0 : kGuardRows;
  const JDIMENSION first = start >= guard ? start - guard : 0;
  const JDIMENSION end = std::min(a->rows, start + count + guard);
  // Input comes a scan at a time, a progressive one's in its band; the output reads all. A
  // sequential file of several scans decodes each scan whole, whatever its band says.
  const j_decompress_ptr d = self->cinfo_;
  const uint64_t need =
      writable && d->progressive_mode ? BandPositions(d->Ss, d->Se) : kAllPositions;
  const Plan plan = PlanFor(*a, need);
  for (JDIMENSION row = first; row < end; ++row) {
    const JDIMENSION s = row % a->window;
    const bool here = a->slotRow[s] == row;
    if (!here || (a->valid[s] & need) != need) {
      if (a->slotRow[s] != kNoRow && a->dirty[s])
        Pack(*a, a->slotRow[s], a->slots[s], PlanFor(*a, a->valid[s]));
      const Plan spread = here ? PlanFor(*a, need | a->valid[s]) : plan;
      Spread(*a, row, a->slots[s], spread);
      a->slotRow[s] = row;
      a->valid[s] = spread.positions;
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

JpegCoefficients::Plan JpegCoefficients::PlanFor(const Array& a, uint64_t positions) {
  Plan plan;
  if (positions & ~a.keptMask) {
    plan.marks = true;
    plan.positions = ~a.keptMask;
  }
  const uint64_t run = (uint64_t(1) << a.width) - 1;
  int at = 0;
  for (int y = 0; y < DCTSIZE; ++y) {
    if (!(a.keptRows >> y & 1)) continue;
    const uint64_t chunk = run << (y * DCTSIZE);
    if (positions & chunk) {
      plan.row[plan.count] = uint8_t(y);
      plan.run[plan.count++] = uint8_t(at);
      plan.positions |= chunk;
    }
    at += a.width;
  }
  return plan;
}

namespace {

// One row of blocks each way, for `width` values a row: the copies are of a known size.
template <int kWidth>
void SpreadRow(const uint8_t* from, size_t blockBytes, JDIMENSION blocks, JBLOCKROW into,
               bool marks, const uint8_t* rows, const uint8_t* runs, int count) {
  for (JDIMENSION b = 0; b < blocks; ++b, from += blockBytes) {
    JCOEF* block = into[b];
    if (marks) {
      // Every position from the bits; the values kept then take their own places.
      uint64_t mask;
      std::memcpy(&mask, from, sizeof mask);
      for (int i = 0; i < DCTSIZE; ++i)
        std::memcpy(block + i * DCTSIZE, kSpread.values[(mask >> (8 * i)) & 0xFF],
                    8 * sizeof(JCOEF));
    }
    const uint8_t* values = from + sizeof(uint64_t);
    for (int k = 0; k < count; ++k)
      std::memcpy(block + rows[k] * DCTSIZE, values + runs[k] * sizeof(JCOEF),
                  kWidth * sizeof(JCOEF));
  }
}

template <int kWidth>
void PackRow(uint8_t* into, size_t blockBytes, JDIMENSION blocks, JBLOCKROW from, uint64_t marks,
             const uint8_t* rows, const uint8_t* runs, int count) {
  for (JDIMENSION b = 0; b < blocks; ++b, into += blockBytes) {
    const JCOEF* block = from[b];
    if (marks) {
      uint64_t mask;
      std::memcpy(&mask, into, sizeof mask);
      mask = (mask & ~marks) | (NonZero(block) & marks);
      std::memcpy(into, &mask, sizeof mask);
    }
    uint8_t* values = into + sizeof(uint64_t);
    for (int k = 0; k < count; ++k)
      std::memcpy(values + runs[k] * sizeof(JCOEF), block + rows[k] * DCTSIZE,
                  kWidth * sizeof(JCOEF));
  }
}

using SpreadFn = void (*)(const uint8_t*, size_t, JDIMENSION, JBLOCKROW, bool, const uint8_t*,
                          const uint8_t*, int);
using PackFn = void (*)(uint8_t*, size_t, JDIMENSION, JBLOCKROW, uint64_t, const uint8_t*,
                        const uint8_t*, int);
// By the values kept a row.
constexpr SpreadFn kSpreadRow[DCTSIZE + 1] = {nullptr,      SpreadRow<1>, SpreadRow<2>,
                                              SpreadRow<3>, SpreadRow<4>, SpreadRow<5>,
                                              SpreadRow<6>, SpreadRow<7>, SpreadRow<8>};
constexpr PackFn kPackRow[DCTSIZE + 1] = {nullptr,    PackRow<1>, PackRow<2>,
                                          PackRow<3>, PackRow<4>, PackRow<5>,
                                          PackRow<6>, PackRow<7>, PackRow<8>};

}  // namespace

void JpegCoefficients::Spread(const Array& a, JDIMENSION row, JBLOCKROW into, const Plan& plan) {
  const uint8_t* from = a.packed + size_t(row) * a.blocksPerRow * a.blockBytes;
  kSpreadRow[a.width](from, a.blockBytes, a.blocksPerRow, into, plan.marks, plan.row, plan.run,
                      plan.count);
}

void JpegCoefficients::Pack(Array& a, JDIMENSION row, JBLOCKROW from, const Plan& plan) {
  uint8_t* into = a.packed + size_t(row) * a.blocksPerRow * a.blockBytes;
  kPackRow[a.width](into, a.blockBytes, a.blocksPerRow, from, plan.marks ? ~a.keptMask : 0,
                    plan.row, plan.run, plan.count);
}

size_t JpegCoefficients::GiveBackBefore(JDIMENSION row) {
  if (!cinfo_) return 0;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  size_t given = 0;
  for (int i = 0; i < count_; ++i) {
    Array& a = arrays_[i];
    if (!a.packed) continue;
    const JDIMENSION rows = std::min<JDIMENSION>(
        row * JDIMENSION(cinfo_->comp_info[a.component].v_samp_factor), a.rows);
    const size_t upTo = size_t(rows) * a.blocksPerRow * a.blockBytes / page * page;
    // A small array in a few steps all the same.
    const size_t step = std::min(kGiveBackStep, std::max(page, a.packedBytes / 16));
    if (upTo < a.givenBack + step) continue;
    madvise(a.packed + a.givenBack, upTo - a.givenBack, MADV_DONTNEED);
    given += upTo - a.givenBack;
    a.givenBack = upTo;
  }
  return given;
}

}  // namespace imaging
