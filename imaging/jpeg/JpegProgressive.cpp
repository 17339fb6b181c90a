#include "imaging/jpeg/JpegProgressive.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>

// libjpeg's entropy decoder, which this stands in for (libjpeg-turbo installs this header with
// its others).
extern "C" {
#include <jpegint.h>
}

#include "imaging/jpeg/JpegBlock.h"
#include "imaging/jpeg/JpegHooks.h"

namespace imaging {

namespace {

static_assert(sizeof(JCOEF) == 2, "a block is 64 16-bit coefficients");

// For each row of a block and each set of its columns, their zigzag positions as a mask.
struct ZigzagOfRows {
  std::array<std::array<uint64_t, 256>, DCTSIZE> rows{};
  constexpr ZigzagOfRows() {
    uint8_t zigzag[DCTSIZE2] = {};
    for (int k = 0; k < DCTSIZE2; ++k) zigzag[kNatural[k]] = uint8_t(k);
    for (int row = 0; row < DCTSIZE; ++row) {
      for (int columns = 0; columns < 256; ++columns) {
        uint64_t mask = 0;
        for (int x = 0; x < DCTSIZE; ++x)
          if (columns >> x & 1) mask |= uint64_t(1) << zigzag[row * DCTSIZE + x];
        rows[size_t(row)][size_t(columns)] = mask;
      }
    }
  }
};
constexpr ZigzagOfRows kZigzagOfRows;

// The zigzag positions of the block's nonzero coefficients.
uint64_t NonzeroZigzag(const JCOEF* block) {
  const uint64_t natural = NonZero(block);
  uint64_t zigzag = 0;
  for (int row = 0; row < DCTSIZE; ++row)
    zigzag |= kZigzagOfRows.rows[size_t(row)][(natural >> (8 * row)) & 0xFF];
  return zigzag;
}

// The set bits of each byte.
struct BitsInByte {
  std::array<uint8_t, 256> count{};
  constexpr BitsInByte() {
    for (int byte = 0; byte < 256; ++byte)
      for (int x = 0; x < 8; ++x) count[size_t(byte)] += uint8_t(byte >> x & 1);
  }
  uint8_t operator[](uint64_t byte) const { return count[size_t(byte)]; }
};
constexpr BitsInByte kBitsInByte;

// For each byte, the positions of its set bits in order, a byte each.
struct PositionsInByte {
  std::array<uint64_t, 256> bits{};
  constexpr PositionsInByte() {
    for (int byte = 0; byte < 256; ++byte) {
      int n = 0;
      for (int x = 0; x < 8; ++x)
        if (byte >> x & 1) bits[size_t(byte)] |= uint64_t(x) << (8 * n++);
    }
  }
};
constexpr PositionsInByte kPositionsInByte;

// Zigzag positions from first on, below end (at most 64).
uint64_t Positions(int first, int end) {
  const uint64_t below = end >= 64 ? ~uint64_t(0) : (uint64_t(1) << end) - 1;
  return below & (~uint64_t(0) << first);
}

// libjpeg's table as a decoding table; false for one that libjpeg's decode is left to.
bool Build(HuffmanDecoder& decoder, const JHUFF_TBL* table, bool ac) {
  if (!table) return false;
  HuffmanSpec spec;
  spec.defined = true;
  for (int length = 1; length <= 16; ++length) {
    spec.counts[length] = table->bits[length];
    spec.symbolCount += table->bits[length];
  }
  if (spec.symbolCount > 256) return false;
  std::memcpy(spec.symbols, table->huffval, size_t(spec.symbolCount));
  decoder = HuffmanDecoder{};
  return decoder.Build(spec, ac);
}

}  // namespace

void SourceBits::Start(j_decompress_ptr cinfo) {
  cinfo_ = cinfo;
  buffer_ = 0;
  count_ = 0;
  padding_ = 0;
  ended_ = false;
}

bool SourceBits::NextByte(int& byte) {
  if (ended_) return false;
  jpeg_source_mgr* src = cinfo_->src;
  auto next = [&](int& c) {
    if (src->bytes_in_buffer == 0 &&
        (!src->fill_input_buffer(cinfo_) || src->bytes_in_buffer == 0)) {
      return false;
    }
    --src->bytes_in_buffer;
    c = *src->next_input_byte++;
    return true;
  };
  int c = 0;
  if (!next(c)) {
    ended_ = true;
    return false;
  }
  if (c == 0xFF) {
    // A stuffed 0xFF, or fill bytes and a marker, as libjpeg reads them.
    do {
      if (!next(c)) {
        ended_ = true;
        return false;
      }
    } while (c == 0xFF);
    if (c != 0) {
      cinfo_->unread_marker = c;
      ended_ = true;
      return false;
    }
    c = 0xFF;
  }
  byte = c;
  return true;
}

void SourceBits::Refill() {
  jpeg_source_mgr* src = cinfo_->src;
  while (count_ <= 56) {
    if (!ended_ && src->bytes_in_buffer >= 8) {
      uint64_t w;
      std::memcpy(&w, src->next_input_byte, 8);
      const uint64_t inverted = ~w;  // a 0xFF byte is a zero byte here
      if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
        // The bits past the whole bytes taken are the next byte's, which a later load puts
        // in the same place again.
        const size_t bytes = size_t(64 - count_) >> 3;
        buffer_ |= __builtin_bswap64(w) >> count_;
        src->next_input_byte += bytes;
        src->bytes_in_buffer -= bytes;
        count_ += int(bytes) * 8;
        continue;
      }
    }
    int byte = 0;
    if (NextByte(byte)) {
      buffer_ |= uint64_t(byte) << (56 - count_);
      count_ += 8;
    } else {
      padding_ += 64 - count_;
      count_ = 64;
    }
  }
}

ProgressiveHuffman::ProgressiveHuffman() = default;
ProgressiveHuffman::~ProgressiveHuffman() = default;

bool ProgressiveHuffman::Applies(const jpeg_decompress_struct& c) {
  return c.progressive_mode && !c.arith_code && c.data_precision == 8 && !c.restart_interval &&
         c.num_components <= MAX_COMPS_IN_SCAN;
}

bool ProgressiveHuffman::Attach(j_decompress_ptr c, std::jmp_buf* fail) {
  if (entropy_ || !Applies(*c) || !c->entropy || !c->inputctl || c->inputctl->eoi_reached ||
      c->input_scan_number != 1 || c->input_iMCU_row != 0 || HooksOf(c).progressive != this) {
    return false;
  }
  // libjpeg's own object stays in place; only its two methods are ours while attached.
  fail_ = fail;
  entropy_ = c->entropy;
  libjpegsStartPass_ = entropy_->start_pass;
  entropy_->start_pass = StartPass;
  Begin(c);
  return true;
}

ProgressiveHuffman& ProgressiveHuffman::Of(j_decompress_ptr c) { return *HooksOf(c).progressive; }

// libjpeg checks the scan, notes its progression, builds its tables and sets its own decode
// method; then ours takes its place.
void ProgressiveHuffman::StartPass(j_decompress_ptr c) {
  ProgressiveHuffman& self = Of(c);
  self.libjpegsStartPass_(c);
  self.Begin(c);
}

void ProgressiveHuffman::Begin(j_decompress_ptr c) {
  if (c->restart_interval || c->comps_in_scan < 1 || c->comps_in_scan > MAX_COMPS_IN_SCAN) Fail();
  ss_ = c->Ss;
  se_ = c->Se;
  al_ = c->Al;
  band_ = Positions(ss_, se_ + 1);
  eobRun_ = 0;
  std::fill(std::begin(lastDc_), std::end(lastDc_), 0);
  bits_.Start(c);
  const bool dc = ss_ == 0;
  if (dc && c->Ah == 0) {
    bool built[NUM_HUFF_TBLS] = {};
    for (int ci = 0; ci < c->comps_in_scan; ++ci) {
      const int t = c->cur_comp_info[ci]->dc_tbl_no;
      if (t < 0 || t >= NUM_HUFF_TBLS) Fail();
      if (!built[t] && !Build(dc_[t], c->dc_huff_tbl_ptrs[t], false)) Fail();
      built[t] = true;
      dcOf_[ci] = &dc_[t];
    }
  } else if (!dc) {
    const int t = c->cur_comp_info[0]->ac_tbl_no;
    if (t < 0 || t >= NUM_HUFF_TBLS || !Build(ac_, c->ac_huff_tbl_ptrs[t], true)) Fail();
  }
  entropy_->decode_mcu = dc ? (c->Ah ? DcRefine : DcFirst) : (c->Ah ? AcRefine : AcFirst);
  entropy_->insufficient_data = FALSE;
}

void ProgressiveHuffman::Fail() {
  failed_ = true;
  std::longjmp(*fail_, 1);
}

void ProgressiveHuffman::EndMcu() {
  if (!bits_.Sound()) Fail();
}

boolean ProgressiveHuffman::DcFirst(j_decompress_ptr c, JBLOCKROW* data) {
  ProgressiveHuffman& s = Of(c);
  for (int b = 0; b < c->blocks_in_MCU; ++b) {
    const int ci = c->MCU_membership[b];
    int diff = 0;
    if (!ReadDc(s.bits_, *s.dcOf_[ci], diff)) s.Fail();
    int& last = s.lastDc_[ci];
    if ((last >= 0 && diff > INT_MAX - last) || (last < 0 && diff < INT_MIN - last)) s.Fail();
    last += diff;
    data[b][0][0] = JCOEF(unsigned(last) << s.al_);
  }
  s.EndMcu();
  return TRUE;
}

boolean ProgressiveHuffman::DcRefine(j_decompress_ptr c, JBLOCKROW* data) {
  ProgressiveHuffman& s = Of(c);
  const int p1 = 1 << s.al_;
  // A bit a block, at most ten an MCU: one look.
  const uint64_t w = s.bits_.Look();
  for (int b = 0; b < c->blocks_in_MCU; ++b)
    data[b][0][0] = JCOEF(data[b][0][0] | (p1 & -int((w << b) >> 63)));
  s.bits_.Take(c->blocks_in_MCU);
  s.EndMcu();
  return TRUE;
}

boolean ProgressiveHuffman::AcFirst(j_decompress_ptr c, JBLOCKROW* data) {
  ProgressiveHuffman& s = Of(c);
  if (s.eobRun_ > 0) {
    --s.eobRun_;
    s.EndMcu();
    return TRUE;
  }
  JCOEF* block = data[0][0];
  const HuffmanDecoder& t = s.ac_;
  const int se = s.se_, al = s.al_;
  for (int k = s.ss_; k <= se;) {
    const uint64_t w = s.bits_.Look();
    if (const int v = t.values[w >> (64 - kFastValueBits)]) {
      k += (v >> 4) & 15;
      if (k > se) s.Fail();
      block[kNatural[k]] = JCOEF(unsigned(v >> 8) << al);
      s.bits_.Take(v & 15);
      ++k;
      continue;
    }
    int length = 0, symbol = 0;
    if (!t.Decode(w, length, symbol)) s.Fail();
    const int run = symbol >> 4, size = symbol & 15;
    if (size) {
      k += run;
      if (k > se) s.Fail();
      const uint32_t bits = uint32_t((w << length) >> (64 - size));
      block[kNatural[k]] = JCOEF(unsigned(Extend(bits, size)) << al);
      s.bits_.Take(length + size);
      ++k;
    } else if (run == 15) {
      s.bits_.Take(length);
      k += 16;
    } else {
      s.bits_.Take(length);
      unsigned eob = 1u << run;
      if (run) {
        eob += unsigned(s.bits_.Look() >> (64 - run));
        s.bits_.Take(run);
      }
      s.eobRun_ = eob - 1;  // this block is the run's first
      break;
    }
  }
  s.EndMcu();
  return TRUE;
}

boolean ProgressiveHuffman::AcRefine(j_decompress_ptr c, JBLOCKROW* data) {
  ProgressiveHuffman& s = Of(c);
  SourceBits bits = s.bits_;  // in registers for the block
  JCOEF* block = data[0][0];
  // The coefficients nonzero before this scan touched the block. Each takes a correction bit,
  // in order, wherever it falls among the codes: those are gathered (the first highest) and
  // added once the block's codes are read. A code's run counts the other positions, listed
  // here in order, so that where it ends is one look: the codes' bits are a chain in which
  // each waits for where the one before ended.
  const uint64_t nonzero = NonzeroZigzag(block) & s.band_;
  uint8_t zeros[DCTSIZE2 + 8];
  int zeroCount = 0;
  for (uint64_t z = ~nonzero & s.band_, b = 0; b < 8; ++b, z >>= 8) {
    const uint64_t at = kPositionsInByte.bits[z & 0xFF] + b * 8 * 0x0101010101010101u;
    std::memcpy(zeros + zeroCount, &at, 8);
    zeroCount += kBitsInByte[z & 0xFF];
  }
  uint64_t corrections = 0;
  int gathered = 0;
  auto gather = [&](int n) {
    if (n > 32) {
      corrections = corrections << 32 | bits.Look() >> 32;
      bits.Take(32);
      n -= 32;
    }
    corrections = corrections << n | (bits.Look() >> 1) >> (63 - n);
    bits.Take(n);
  };
  const int ss = s.ss_, se = s.se_, p1 = 1 << s.al_;
  int used = 0;  // zeros passed
  if (s.eobRun_ == 0) {
    const HuffmanDecoder& t = s.ac_;
    // Positions left with no zero among them still end with a code, an end of band.
    for (int k = ss; k <= se;) {
      const uint64_t w = bits.Look();
      int run = 0, sign = 0;  // sign 0: a run of 16 zeros without a new coefficient
      if (const int v = t.values[w >> (64 - kFastValueBits)]) {
        sign = v >> 8;
        if (sign != 1 && sign != -1) s.Fail();  // a refinement only adds ones
        run = (v >> 4) & 15;
        bits.Take(v & 15);
      } else {
        int length = 0, symbol = 0;
        if (!t.Decode(w, length, symbol)) s.Fail();
        run = symbol >> 4;
        const int size = symbol & 15;
        if (size > 1) s.Fail();
        if (size) {
          sign = (w << length) >> 63 ? 1 : -1;
          bits.Take(length + 1);
        } else if (run == 15) {
          bits.Take(length);
        } else {
          bits.Take(length);
          unsigned eob = 1u << run;
          if (run) {
            eob += unsigned(bits.Look() >> (64 - run));
            bits.Take(run);
          }
          s.eobRun_ = eob;
          break;
        }
      }
      const int zero = used + run;
      if (zero >= zeroCount) s.Fail();  // a run past the band
      const int at = zeros[zero];
      // Every position before it is one of the zeros passed or a nonzero one.
      const int before = at - ss - zero;
      gather(before - gathered);
      gathered = before;
      // Where a run of 16 ends, the position stays zero.
      block[kNatural[at]] = JCOEF(sign * p1);
      used = zero + 1;
      k = at + 1;
    }
  }
  if (s.eobRun_ > 0) {
    const int total = se + 1 - ss - zeroCount;
    gather(total - gathered);
    gathered = total;
    --s.eobRun_;
  }
  // A correction bit of 1 moves its coefficient away from zero, once.
  uint64_t left = nonzero;
  for (int i = gathered - 1; i >= 0; --i) {
    const int at = __builtin_ctzll(left);
    left &= left - 1;
    JCOEF& x = block[kNatural[at]];
    const int v = x;
    const int add = int(corrections >> i & 1) & int((v & p1) == 0);
    x = JCOEF(v + add * (v < 0 ? -p1 : p1));
  }
  s.bits_ = bits;
  s.EndMcu();
  return TRUE;
}

}  // namespace imaging
