#include "imaging/JpegEntries.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

namespace imaging {

namespace {

constexpr int kFastBits = 9;
constexpr int kMaxDcCategory = 11;  // of 8-bit samples
constexpr int64_t kMcusPerLook = 4096;

// A table for decoding, as libjpeg builds it: a lookup of the first bits for short codes and,
// by length, the largest code and the offset of its symbols for the rest.
struct Decoder {
  uint16_t fast[1 << kFastBits] = {};  // length << 8 | symbol, 0 for a longer code
  // For an AC table: the bits one coefficient takes (its code and value) and how far it moves
  // the coefficient index (0 at the end of the block); take 0 for a longer code.
  struct Step {
    uint8_t take = 0, advance = 0;
  } steps[1 << kFastBits] = {};
  int32_t maxCode[18] = {};
  int32_t offset[18] = {};
  uint8_t symbols[256] = {};
  // For encoding DC differences: each category's code and its length (0: none).
  uint16_t code[16] = {};
  uint8_t codeLength[16] = {};

  [[nodiscard]] bool Build(const HuffmanSpec& spec, bool ac) {
    if (!spec.defined) return false;
    uint32_t next = 0;  // the next code of this length
    int p = 0;
    for (int length = 1; length <= 16; ++length) {
      offset[length] = p - int32_t(next);
      for (int i = 0; i < spec.counts[length]; ++i, ++p, ++next) {
        // No code may be all ones (libjpeg refuses such a table).
        if (next + 1 >= (1u << length)) return false;
        const uint8_t symbol = spec.symbols[p];
        symbols[p] = symbol;
        if (!ac) {
          if (symbol > kMaxDcCategory) return false;
          code[symbol] = uint16_t(next);
          codeLength[symbol] = uint8_t(length);
        }
        if (length <= kFastBits) {
          const int shift = kFastBits - length;
          for (uint32_t j = next << shift; j < (next + 1) << shift; ++j) {
            fast[j] = uint16_t(length << 8 | symbol);
            const int run = symbol >> 4, size = symbol & 15;
            if (size) {
              steps[j] = {uint8_t(length + size), uint8_t(run + 1)};
            } else {
              steps[j] = {uint8_t(length), uint8_t(run == 15 ? 16 : 0)};
            }
          }
        }
      }
      maxCode[length] = spec.counts[length] ? int32_t(next) - 1 : -1;
      next <<= 1;
    }
    maxCode[17] = INT32_MAX;
    return true;
  }

  // The symbol whose code starts w, and its length; false for bits no code begins.
  [[nodiscard]] bool Decode(uint64_t w, int& length, int& symbol) const {
    const uint16_t f = fast[w >> (64 - kFastBits)];
    if (f) {
      length = f >> 8;
      symbol = f & 0xFF;
      return true;
    }
    for (int l = kFastBits + 1; l <= 16; ++l) {
      const int32_t c = int32_t(w >> (64 - l));
      if (c <= maxCode[l]) {
        length = l;
        symbol = symbols[offset[l] + c];
        return true;
      }
    }
    return false;
  }
};

}  // namespace

struct HuffmanTables {
  Decoder dc[4], ac[4];
  const Decoder* componentDc[EntropyCoding::kMaxComponents] = {};
  const Decoder* componentAc[EntropyCoding::kMaxComponents] = {};
  int blocks[EntropyCoding::kMaxComponents] = {};
  int blocksPerMcu = 0;
  int components = 0;

  [[nodiscard]] bool Build(const EntropyCoding& coding) {
    bool dcBuilt[4] = {}, acBuilt[4] = {};
    components = coding.componentCount;
    if (components < 1 || components > EntropyCoding::kMaxComponents) return false;
    for (int c = 0; c < components; ++c) {
      const auto& k = coding.components[c];
      if (k.dc < 0 || k.dc > 3 || k.ac < 0 || k.ac > 3 || k.blocks < 1 || k.blocks > 16)
        return false;
      if (!dcBuilt[k.dc] && !dc[k.dc].Build(coding.dc[k.dc], false)) return false;
      if (!acBuilt[k.ac] && !ac[k.ac].Build(coding.ac[k.ac], true)) return false;
      dcBuilt[k.dc] = acBuilt[k.ac] = true;
      componentDc[c] = &dc[k.dc];
      componentAc[c] = &ac[k.ac];
      blocks[c] = k.blocks;
      blocksPerMcu += k.blocks;
    }
    return true;
  }
};

namespace {

// Reads the bits from any bit on through a 64-bit buffer, which keeps the next load out of
// the chain from one code to the next.
class Reader {
 public:
  Reader(const uint8_t* data, size_t bytes, uint64_t bit) : data_(data), bytes_(bytes) {
    Seek(bit);
  }
  void Seek(uint64_t bit) {
    next_ = size_t(bit >> 3);
    buffer_ = 0;
    count_ = 0;
    Refill();
    Take(int(bit & 7));
  }
  uint64_t Bit() const { return uint64_t(next_) * 8 - uint64_t(count_); }
  // The next bits, the top 32 of them valid at least.
  uint64_t Look() {
    if (count_ < 32) Refill();
    return buffer_;
  }
  void Take(int bits) {
    buffer_ <<= bits;
    count_ -= bits;
  }

 private:
  void Refill() {
    if (next_ + 8 <= bytes_) {
      uint64_t w;
      std::memcpy(&w, data_ + next_, 8);
      buffer_ |= __builtin_bswap64(w) >> count_;
      next_ += size_t(63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    for (; count_ <= 56; count_ += 8, ++next_)  // zeros past the end
      buffer_ |= uint64_t(next_ < bytes_ ? data_[next_] : 0) << (56 - count_);
  }

  const uint8_t* data_;
  size_t bytes_;
  size_t next_ = 0;  // the next byte to load
  uint64_t buffer_ = 0;
  int count_ = 0;  // valid bits at the top of buffer_
};

// The DC difference, as libjpeg reads it.
[[nodiscard]] inline bool ReadDc(Reader& r, const Decoder& dc, int& diff) {
  const uint64_t w = r.Look();
  int length = 0, size = 0;
  if (!dc.Decode(w, length, size)) return false;
  diff = 0;
  if (size) {
    const uint32_t v = uint32_t((w << length) >> (64 - size));
    diff = v < (1u << (size - 1)) ? int(v) - int((1u << size) - 1) : int(v);
  }
  r.Take(length + size);
  return true;
}

// Steps over a block's AC coefficients as libjpeg's sequential decoder reads them.
[[nodiscard]] inline bool SkipAc(Reader& r, const Decoder& ac) {
  for (int k = 1; k < 64;) {
    const uint64_t w = r.Look();
    const Decoder::Step step = ac.steps[w >> (64 - kFastBits)];
    if (step.take) {
      r.Take(step.take);
      if (!step.advance) break;
      k += step.advance;
      continue;
    }
    int length = 0, symbol = 0;
    if (!ac.Decode(w, length, symbol)) return false;
    const int run = symbol >> 4, size = symbol & 15;
    r.Take(length + size);
    if (size) {
      k += run + 1;
    } else if (run == 15) {
      k += 16;
    } else {
      break;
    }
  }
  return true;
}

// One MCU, adding each block's DC difference to its component's sum (which wraps as the 16-bit
// coefficients do). False at a code no table has, with the reader where it was met.
[[nodiscard]] inline bool SkipMcu(Reader& r, const HuffmanTables& t, uint16_t* sums) {
  for (int c = 0; c < t.components; ++c) {
    for (int b = 0; b < t.blocks[c]; ++b) {
      int diff = 0;
      if (!ReadDc(r, *t.componentDc[c], diff) || !SkipAc(r, *t.componentAc[c])) return false;
      sums[c] = uint16_t(sums[c] + uint16_t(diff));
    }
  }
  return true;
}

struct Record {
  uint64_t bit;
  uint16_t sums[EntropyCoding::kMaxComponents];
};

// One thread's walk: the MCU starts it met in its share, those it met after it while falling
// into step with the next walk, and how it ended.
struct Walk {
  uint64_t start = 0, end = 0;  // its share of the bits
  bool last = false;            // its share ends with the data
  std::vector<Record> records;
  std::vector<Record> after;  // past its share; kept apart, as the walk before reads records
  size_t trusted = 0;         // records before this one precede a code no table has
  uint64_t bit = 0;           // where the walk stands when its share is done
  uint16_t sums[EntropyCoding::kMaxComponents] = {};
  bool ended = false;  // (last share) stopped on the padding after an MCU
  bool failed = false;
  // Where it fell into step with the next walk: its record (counting on into after) and the
  // next walk's.
  size_t metHere = 0, metNext = 0;

  const Record& At(size_t i) const {
    return i < records.size() ? records[i] : after[i - records.size()];
  }
  Record Here(uint64_t at) const { return {at, {sums[0], sums[1], sums[2]}}; }
};

// The padding after the last MCU: fewer than eight bits, all ones.
bool AtPadding(const uint8_t* data, size_t bytes, uint64_t bit) {
  const uint64_t size = uint64_t(bytes) * 8;
  if (bit > size || size - bit >= 8) return false;
  const int left = int(size - bit);
  return left == 0 || (Reader(data, bytes, bit).Look() >> (64 - left)) == (uint64_t(1) << left) - 1;
}

// Now and then: whether another thread gave up, or (on the calling thread) the work was
// interrupted.
bool Stopped(const EntryScan& scan, int64_t& count, bool* interrupted) {
  if (++count % kMcusPerLook != 0) return false;
  if (scan.stop && scan.stop->load(std::memory_order_relaxed)) return true;
  if (interrupted && scan.interrupted && scan.interrupted()) {
    *interrupted = true;
    return true;
  }
  return false;
}

// Walks the share: the first walk is the true one from the start; the others guess that their
// share starts an MCU, and start again past any code no table has.
void WalkShare(const uint8_t* data, size_t bytes, const HuffmanTables& t, const EntryScan& scan,
               Walk& w, bool* interrupted) {
  Reader r(data, bytes, w.start);
  int64_t count = 0;
  for (;;) {
    const uint64_t bit = r.Bit();
    if (Stopped(scan, count, interrupted)) {
      w.failed = true;
      return;
    }
    if (!w.last && bit >= w.end) break;
    if (w.last && AtPadding(data, bytes, bit)) {
      w.records.push_back(w.Here(bit));
      w.ended = true;
      break;
    }
    if (bit >= uint64_t(bytes) * 8) break;  // past the data without its padding
    w.records.push_back(w.Here(bit));
    if (!SkipMcu(r, t, w.sums)) {
      if (w.start == 0) {  // the true walk: the file is damaged
        w.failed = true;
        return;
      }
      r.Seek(r.Bit() + 1);
      w.trusted = w.records.size();
    }
  }
  w.bit = r.Bit();
}

// Carries the walk on into the next share until it meets an MCU start of the next walk's.
void FollowInto(const uint8_t* data, size_t bytes, const HuffmanTables& t, const EntryScan& scan,
                Walk& w, const Walk& next, bool* interrupted) {
  Reader r(data, bytes, w.bit);
  size_t k = 0;
  int64_t count = 0;
  while (!Stopped(scan, count, interrupted)) {
    const uint64_t bit = r.Bit();
    while (k < next.records.size() && next.records[k].bit < bit) ++k;
    if (k == next.records.size()) break;  // no meeting in the whole share
    w.after.push_back(w.Here(bit));
    if (next.records[k].bit == bit) {
      if (k < next.trusted) break;  // the true walk meets a code no table has further on
      w.metHere = w.records.size() + w.after.size() - 1;
      w.metNext = k;
      return;
    }
    if (!SkipMcu(r, t, w.sums)) break;
  }
  w.failed = true;
}

// Runs fn(0) on this thread and fn(1..count-1) on threads of their own; false when a thread
// could not start.
template <typename Fn>
[[nodiscard]] bool RunOnThreads(size_t count, const Fn& fn) {
  std::vector<std::thread> workers;
  bool started = true;
  for (size_t i = 1; i < count && started; ++i) {
    try {
      workers.emplace_back(fn, i);
    } catch (const std::system_error&) {
      started = false;
    }
  }
  if (started) fn(size_t(0));
  for (auto& w : workers) w.join();
  return started;
}

}  // namespace

bool ReadHuffmanTables(const uint8_t* body, size_t length, EntropyCoding& coding) {
  size_t pos = 0;
  while (pos < length) {
    if (length - pos < 17) return false;
    const int tableClass = body[pos] >> 4, id = body[pos] & 15;
    if (tableClass > 1 || id > 3) return false;
    HuffmanSpec spec;
    spec.defined = true;
    int total = 0;
    for (int i = 1; i <= 16; ++i) {
      spec.counts[i] = body[pos + size_t(i)];
      total += spec.counts[i];
    }
    pos += 17;
    if (total > 256 || length - pos < size_t(total)) return false;
    std::memcpy(spec.symbols, body + pos, size_t(total));
    spec.symbolCount = total;
    pos += size_t(total);
    (tableClass == 0 ? coding.dc : coding.ac)[id] = spec;
  }
  return true;
}

bool UnstuffScan(uint8_t* data, size_t available, size_t& bytes) {
  size_t in = 0, out = 0;
  for (;;) {
    const void* ff = in < available ? std::memchr(data + in, 0xFF, available - in) : nullptr;
    if (!ff) return false;  // no end-of-image marker
    const size_t at = size_t(static_cast<const uint8_t*>(ff) - data);
    std::memmove(data + out, data + in, at - in);
    out += at - in;
    const size_t q = at + 1;
    if (q >= available) return false;
    if (data[q] == 0x00) {  // a stuffed 0xFF data byte
      data[out++] = 0xFF;
      in = q + 1;
      continue;
    }
    // Fill bytes, a restart marker, another scan, a stray marker. libjpeg reads fill bytes
    // one way on its fast path and another on its careful one, so a file with them is left
    // to its one decode.
    if (data[q] != 0xD9) return false;
    bytes = out;
    return true;
  }
}

EntryResult FindRowEntries(const uint8_t* data, size_t bytes, const EntropyCoding& coding,
                           const EntryScan& scan, ScanEntries& out) {
  out.rows.clear();
  if (scan.mcus < 1 || scan.mcusPerRow < 1) return EntryResult::kUnsound;
  auto tables = std::make_unique<HuffmanTables>();
  if (!tables->Build(coding)) return EntryResult::kUnsound;

  size_t shares = size_t(std::max(1, scan.threads));
  shares = std::max<size_t>(1, std::min(shares, bytes / std::max<size_t>(1, scan.minShareBytes)));
  std::vector<Walk> walks(shares);
  for (size_t i = 0; i < shares; ++i) {
    walks[i].start = uint64_t(bytes * i / shares) * 8;
    walks[i].end = uint64_t(bytes * (i + 1) / shares) * 8;
    walks[i].last = i + 1 == shares;
    // An MCU takes two bits a block at least: a header may claim more than the data holds.
    const int64_t fit = int64_t(walks[i].end - walks[i].start) / 2 / tables->blocksPerMcu;
    walks[i].records.reserve(size_t(std::min(scan.mcus / int64_t(shares), fit) + 16));
  }
  bool interrupted = false;
  bool sound = RunOnThreads(shares, [&](size_t i) {
    WalkShare(data, bytes, *tables, scan, walks[i], i == 0 ? &interrupted : nullptr);
  });
  if (interrupted) return EntryResult::kInterrupted;
  for (const Walk& w : walks) sound = sound && !w.failed;
  if (!sound) return EntryResult::kUnsound;
  if (shares > 1) {
    sound = RunOnThreads(shares - 1, [&](size_t i) {
      FollowInto(data, bytes, *tables, scan, walks[i], walks[i + 1],
                 i == 0 ? &interrupted : nullptr);
    });
    if (interrupted) return EntryResult::kInterrupted;
    for (size_t i = 0; i + 1 < shares; ++i) sound = sound && !walks[i].failed;
    if (!sound) return EntryResult::kUnsound;
  }

  // A walk's records from where the walk before met it are the true MCUs first + index; a
  // predictor there is the record's sum plus the walk's bias.
  struct Span {
    int64_t first = 0;
    size_t from = 0, to = 0;
    uint16_t bias[EntropyCoding::kMaxComponents] = {};
  };
  std::vector<Span> spans(shares);
  for (size_t i = 0; i < shares; ++i) {
    Span& s = spans[i];
    const Walk& w = walks[i];
    if (i > 0) {
      const Walk& before = walks[i - 1];
      const Span& b = spans[i - 1];
      s.from = before.metNext;
      s.first = b.first + int64_t(before.metHere) - int64_t(s.from);
      for (int c = 0; c < EntropyCoding::kMaxComponents; ++c) {
        s.bias[c] =
            uint16_t(before.At(before.metHere).sums[c] + b.bias[c] - w.records[s.from].sums[c]);
      }
    }
    s.to = w.last ? w.records.size() - 1 : w.metHere;
    if (s.to < s.from) return EntryResult::kUnsound;
  }
  const Span& lastSpan = spans.back();
  if (!walks.back().ended || lastSpan.first + int64_t(lastSpan.to) != scan.mcus)
    return EntryResult::kUnsound;

  const int64_t rows = (scan.mcus + scan.mcusPerRow - 1) / scan.mcusPerRow;
  out.rows.resize(size_t(rows) + 1);
  size_t i = 0;
  for (int64_t y = 0; y <= rows; ++y) {
    const int64_t mcu = std::min(y * scan.mcusPerRow, scan.mcus);
    while (mcu > spans[i].first + int64_t(spans[i].to)) ++i;
    const Span& s = spans[i];
    const Record& r = walks[i].At(size_t(mcu - s.first));
    RowEntry& e = out.rows[size_t(y)];
    e.bit = r.bit;
    for (int c = 0; c < EntropyCoding::kMaxComponents; ++c)
      e.dc[c] = int16_t(uint16_t(r.sums[c] + s.bias[c]));
  }
  return EntryResult::kFound;
}

BandCoder::BandCoder() = default;
BandCoder::~BandCoder() = default;

bool BandCoder::Start(const uint8_t* data, size_t bytes, const EntropyCoding& coding) {
  data_ = data;
  bytes_ = bytes;
  tables_ = std::make_unique<HuffmanTables>();
  if (tables_->Build(coding)) return true;
  tables_.reset();
  return false;
}

bool BandCoder::Pieces(const RowEntry& from, uint64_t to, std::vector<BitPiece>& out) const {
  out.clear();
  if (!tables_) return false;
  const HuffmanTables& t = *tables_;
  Reader r(data_, bytes_, from.bit);
  uint64_t copied = from.bit;
  for (int c = 0; c < t.components; ++c) {
    const Decoder& dc = *t.componentDc[c];
    if (r.Bit() > copied) out.push_back({copied, r.Bit(), 0, 0});
    int diff = 0;
    if (!ReadDc(r, dc, diff)) return false;
    // The block's value, which the band's scan codes against a predictor of zero.
    const int value = int16_t(uint16_t(from.dc[c] + diff));
    const int magnitude = value < 0 ? -value : value;
    int size = 0;
    while (size <= kMaxDcCategory && (magnitude >> size) != 0) ++size;
    if (size > kMaxDcCategory || dc.codeLength[size] == 0) return false;
    const uint32_t extra =
        uint32_t(value < 0 ? value + (1 << size) - 1 : value) & ((uint32_t(1) << size) - 1);
    out.push_back({0, 0, uint32_t(dc.code[size]) << size | extra, dc.codeLength[size] + size});
    copied = r.Bit();
    if (!SkipAc(r, *t.componentAc[c])) return false;
    for (int b = 1; b < t.blocks[c]; ++b) {
      if (!ReadDc(r, dc, diff) || !SkipAc(r, *t.componentAc[c])) return false;
    }
  }
  if (r.Bit() > to) return false;
  if (to > copied) out.push_back({copied, to, 0, 0});
  return true;
}

void PieceWriter::Start(const uint8_t* data, size_t bytes, const std::vector<BitPiece>* pieces) {
  data_ = data;
  bytes_ = bytes;
  pieces_ = pieces;
  piece_ = 0;
  at_ = pieces->empty() ? 0 : (*pieces)[0].from;
  pending_ = 0;
  pendingBits_ = 0;
  ended_ = false;
}

size_t PieceWriter::Fill(uint8_t* out, size_t capacity) {
  if (ended_) return 0;
  Reader r(data_, bytes_, at_);
  size_t n = 0;
  auto put = [&](uint32_t value, int count) {
    pending_ = pending_ << count | value;
    pendingBits_ += count;
    while (pendingBits_ >= 8) {
      pendingBits_ -= 8;
      const auto byte = uint8_t(pending_ >> pendingBits_);
      out[n++] = byte;
      if (byte == 0xFF) out[n++] = 0x00;
    }
  };
  // A put of 32 bits writes at most eight bytes with its stuffing; the end needs four more.
  while (piece_ < pieces_->size() && n + 8 + 4 <= capacity) {
    const BitPiece& p = (*pieces_)[piece_];
    if (p.bits) {
      put(p.literal, p.bits);
    } else if (p.to - r.Bit() >= 32) {
      put(uint32_t(r.Look() >> 32), 32);
      r.Take(32);
      continue;
    } else if (p.to > r.Bit()) {
      const int count = int(p.to - r.Bit());
      put(uint32_t(r.Look() >> (64 - count)), count);
    }
    if (++piece_ < pieces_->size()) r.Seek((*pieces_)[piece_].from);
  }
  at_ = r.Bit();
  if (piece_ == pieces_->size() && n + 8 + 4 <= capacity) {
    if (pendingBits_) put((1u << (8 - pendingBits_)) - 1, 8 - pendingBits_);
    out[n++] = 0xFF;
    out[n++] = 0xD9;
    ended_ = true;
  }
  return n;
}

}  // namespace imaging
