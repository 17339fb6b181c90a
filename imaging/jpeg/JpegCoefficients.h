#pragma once
// The whole-image coefficient buffer of a progressive decode, kept in the form a scaled output
// reads. libjpeg holds every coefficient of every block until the last scan is in (144 MB for
// 48 MP 4:2:0), but a reduced inverse transform reads only some of them: the 3 x 3 one reads
// 9 of 64. The others matter to the scans only as zero or not, since a refinement scan reads a
// correction bit for each coefficient already nonzero. So each block is kept as a bit per
// coefficient (nonzero) and the values the transform reads: 26 bytes instead of 128 at 3/8.
//
// libjpeg reaches the buffer only through its memory manager's virtual arrays, a window of a
// few block rows at a time; Install puts this store behind them. A row is spread into a full
// block row when libjpeg asks for it and packed again when its place in the window is needed,
// each nonzero coefficient the transform never reads standing as 1 meanwhile (a refinement only
// moves it away from zero). Where packing does not pay, an array stays libjpeg's, or, when the
// decode gives coefficients back behind its output, is held here whole: only arrays this store
// handed out are ever given back.
//
// Built only with the custom JPEG paths (docs/imaging.md, "libjpeg internals").

#include <cstddef>
#include <cstdint>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace imaging {

class JpegCoefficients {
 public:
  JpegCoefficients() = default;
  JpegCoefficients(const JpegCoefficients&) = delete;
  JpegCoefficients& operator=(const JpegCoefficients&) = delete;
  ~JpegCoefficients();

  // The bytes a block of the component takes here, or sizeof(JBLOCK) where libjpeg keeps it,
  // for the transform size the output dimensions chose; and its blocks, padded to whole MCUs
  // as libjpeg keeps them.
  static size_t BlockBytes(const jpeg_component_info& component);
  static size_t Blocks(const jpeg_component_info& component);
  // The natural positions of the coefficients that the transform of this output size reads.
  static uint64_t PositionsRead(const jpeg_component_info& component);
  // Components whose libjpeg array would be smaller than bytes (32 MB unless set) stay
  // libjpeg's: the heap hands such an array the pages the last decode freed, already faulted
  // in, and spreading and packing its rows costs more than the memory saved is worth (a 12 MP
  // photo at 3/8 loaded 13 % slower in a running process). From 32 MB on glibc maps an array
  // afresh, and faulting it in costs more than the packing. Tests lower it to reach the packed
  // path with small files. Returns the size before.
  static size_t SetPackedFrom(size_t bytes);
  // Puts the store behind cinfo's virtual block arrays: after jpeg_calc_output_dimensions,
  // before jpeg_start_decompress; cinfo->client_data is a JpegHooks naming this store. With
  // holdAll the arrays that are not packed are held here too, so that they can be given back.
  void Install(j_decompress_ptr cinfo, bool holdAll);
  // Gives the rows of every array held here that come before iMCU row `row` back to the
  // system; they are not read again. Returns the bytes given back by this call.
  size_t GiveBackBefore(JDIMENSION row);
  // Whether any array is held here.
  bool Holds() const { return count_ > 0; }

 private:
  struct Array {
    int component = 0;
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    JDIMENSION window = 0;  // rows spread out at once, libjpeg's largest access
    // The values kept are the first `width` of each row of keptRows, so they copy as runs.
    int width = 0;
    uint8_t keptRows = 0;
    uint64_t keptMask = 0;      // their positions
    size_t blockBytes = 0;      // sizeof(JBLOCK): held whole, each row where libjpeg reads it
    uint8_t* packed = nullptr;  // rows * blocksPerRow blocks, mapped here
    size_t packedBytes = 0;
    size_t givenBack = 0;        // bytes of packed at its start given back
    JBLOCKROW* slots = nullptr;  // window rows, in libjpeg's pool
    JDIMENSION* slotRow = nullptr;
    boolean* dirty = nullptr;
    uint64_t* valid = nullptr;     // the positions of each slot's blocks spread from packed
    JBLOCKARRAY result = nullptr;  // a whole array's: every row, and the guard rows beyond
    bool Whole() const { return blockBytes == sizeof(JBLOCK); }
  };
  // The coefficients an access needs, as packed: a scan reads and writes only its own band
  // of them (a DC scan one of 64), the output all that its transform and smoothing read.
  struct Plan {
    bool marks = false;  // the positions kept as a nonzero bit only, all of them
    int count = 0;       // rows of values
    uint8_t row[DCTSIZE] = {};
    uint8_t run[DCTSIZE] = {};  // where each row's values are among the block's
    uint64_t positions = 0;     // what the plan spreads or packs
  };
  static Plan PlanFor(const Array& a, uint64_t positions);
  static JpegCoefficients* Of(j_common_ptr cinfo);
  static jvirt_barray_ptr Request(j_common_ptr cinfo, int pool, boolean preZero,
                                  JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION window);
  static void Realize(j_common_ptr cinfo);
  static JBLOCKARRAY Access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start,
                            JDIMENSION count, boolean writable);
  int IndexOf(jvirt_barray_ptr array) const;  // -1 for libjpeg's own
  Array* Find(jvirt_barray_ptr array);
  static void Spread(const Array& a, JDIMENSION row, JBLOCKROW into, const Plan& plan);
  static void Pack(Array& a, JDIMENSION row, JBLOCKROW from, const Plan& plan);

  j_decompress_ptr cinfo_ = nullptr;
  bool holdAll_ = false;
  int requests_ = 0;
  int count_ = 0;
  Array arrays_[MAX_COMPONENTS];
  jvirt_barray_ptr (*request_)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION,
                               JDIMENSION) = nullptr;
  void (*realize_)(j_common_ptr) = nullptr;
  JBLOCKARRAY (*access_)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
};

}  // namespace imaging
