#include "imaging/jpeg/JpegMcuStream.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "imaging/jpeg/JpegHuffman.h"

namespace imaging {

namespace {

constexpr int kMaxThreads = 4;
// MCUs between two notes of how far a chunk's decode has come, for the decode before it that
// looks for a meeting there.
constexpr size_t kPublishEvery = 64;
constexpr size_t kNoChunk = ~size_t(0);
constexpr auto kWaitStep = std::chrono::milliseconds(2);
// Data made available beyond an MCU's start before it is decoded: more than any MCU takes (ten
// blocks of 63 codes and values of 31 bits at most) and the reader's look ahead.
constexpr size_t kMargin = 4096;

// The natural position of each coefficient in the order the scan sends them.
constexpr uint8_t kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A block as kept: its DC difference, then, unless only DC values are read at this scale, a
// bit for each AC coefficient kept (by its index in the scan's order, bit k for index k) and
// their values in that order. Two bytes a value, so that as little as may be goes from the
// decoding threads' caches to the reader's. An MCU needs at most this much a block.
constexpr size_t kMostPerBlock = 1 + 4 + 63;

// One block, as libjpeg's sequential decoder reads it, appended at out. keep holds the indexes
// of the AC coefficients to keep (bit k for index k), 0 for none. False at a code no table has,
// and at a run past the block's end, which only damaged data holds.
[[nodiscard]] inline bool DecodeBlock(BitReader& r, const HuffmanDecoder& dc,
                                      const HuffmanDecoder& ac, uint64_t keep, uint16_t*& out) {
  int diff = 0;
  if (!ReadDc(r, dc, diff)) return false;
  *out++ = uint16_t(diff);
  if (keep == 0) return SkipAc(r, ac);
  uint16_t* const head = out;
  out += 4;
  uint64_t kept = 0;
  // Each value is written whether kept or not, and kept by moving on: which indexes a scale
  // reads follows no pattern a branch would learn.
  auto put = [&](int k, int value) {
    const uint64_t taken = keep >> k & 1;
    *out = uint16_t(value);
    out += taken;
    kept |= taken << k;
  };
  for (int k = 1; k < 64;) {
    const uint64_t w = r.Look();
    if (const int16_t f = ac.values[w >> (64 - kFastValueBits)]) {
      // Most coefficients: the run, the value and its bits in one look.
      k += (f >> 4) & 15;
      if (k > 63) return false;
      r.Take(f & 15);
      put(k, f >> 8);
      ++k;
      continue;
    }
    int length = 0, symbol = 0;
    if (const uint16_t f = ac.fast[w >> (64 - kFastBits)]) {
      length = f >> 8;
      symbol = f & 0xFF;
    } else if (!ac.Decode(w, length, symbol)) {
      return false;
    }
    const int run = symbol >> 4, size = symbol & 15;
    if (size == 0) {
      r.Take(length);
      if (run != 15) break;
      k += 16;
      continue;
    }
    k += run;
    if (k > 63) return false;
    const uint32_t v = uint32_t((w << length) >> (64 - size));
    r.Take(length + size);
    put(k, Extend(v, size));
    ++k;
  }
  std::memcpy(head, &kept, sizeof kept);
  return true;
}

}  // namespace

// What a chunk's decode keeps: where its MCUs start, where each one's values start, and the
// values. Grown by that decode only, and handed on to a later chunk once read, so that its
// pages are faulted in once a decode.
class ChunkStore {
 public:
  // Ready for a chunk of at most mcus MCUs in its share, whose values are about values. Sized
  // whole at once: grown step by step, a store maps memory anew a dozen times, each time
  // waiting for the process's memory map behind the threads that fault pages in.
  void Reset(size_t mcus, size_t values) {
    if (bitsCapacity_ < mcus) {
      bits_.reset(new uint64_t[mcus]);
      bitsCapacity_ = mcus;
    }
    at.clear();
    at.reserve(mcus);
    size_ = 0;
    if (capacity_ < values) {
      data_.reset(new uint16_t[values]);
      capacity_ = values;
    }
  }
  uint64_t* Bits() const { return bits_.get(); }
  std::vector<size_t> at;  // where each MCU's values start: those of the share, then past it

  // Room for n more values, to be committed with Commit.
  uint16_t* Reserve(size_t n) {
    if (size_ + n > capacity_) Grow(size_ + n);
    return data_.get() + size_;
  }
  void Commit(const uint16_t* end) { size_ = size_t(end - data_.get()); }
  size_t Size() const { return size_; }
  const uint16_t* At(size_t i) const { return data_.get() + i; }

 private:
  void Grow(size_t need) {
    const size_t capacity = std::max({need, capacity_ * 2, size_t(16) << 10});
    std::unique_ptr<uint16_t[]> grown(new uint16_t[capacity]);
    if (size_) std::memcpy(grown.get(), data_.get(), size_ * sizeof(uint16_t));
    data_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<uint64_t[]> bits_;
  size_t bitsCapacity_ = 0;
  std::unique_ptr<uint16_t[]> data_;
  size_t size_ = 0, capacity_ = 0;
};

struct McuStream::Chunk {
  // Its share of the bits. A decode starts at start as a guess (but for chunk 0), or at the true
  // start the decode before it stood on when it took this chunk.
  uint64_t start = 0, end = 0;
  std::atomic<bool> last{false};  // the data ends in its share
  // Where the MCUs its decode met in the share start, published as count << 1, with 1 added
  // once the share is done. Read by the decode before it while it looks for a meeting.
  uint64_t* bits = nullptr;
  size_t capacity = 0;
  std::atomic<uint64_t> published{0};
  uint64_t resume = 0;  // where the share's decode stopped
  // Everything below is read by the reader once stage is 2.
  std::unique_ptr<ChunkStore> store;
  size_t trusted = 0;  // the MCUs before this one come before a code no table has
  size_t count = 0;    // MCUs, those past the share included
  bool ended = false;  // the data ends after its last MCU
  size_t metAt = 0;    // the MCU of the next chunk's where the MCUs go on
  std::atomic<int> stage{0};
};

// The values a chunk's decode keeps, about: a photo's data spends three bits or more on each
// (its code and extra bits), and the decode runs a little past its share. More grows the store.
size_t McuStream::ExpectedValues(const Chunk& c) { return size_t((c.end - c.start) * 3 / 8); }

McuStream::McuStream() = default;

McuStream::~McuStream() {
  stop_ = true;
  NotifyAll();
  for (auto& w : workers_) w.join();
}

bool McuStream::Start(ScanBytes& data, size_t planned, const EntropyCoding& coding, int64_t mcus,
                      const uint64_t* keep, const McuStreamOptions& options) {
  auto tables = std::make_unique<HuffmanTables>();
  if (mcus < 1 || planned == 0 || !tables->Build(coding)) return false;
  tables_ = std::move(tables);
  source_ = &data;
  data_ = data.Data();
  const size_t bytes = planned;
  // The AC positions kept, by their index in the scan's order.
  for (int c = 0; c < coding.componentCount; ++c) {
    keep_[c] = 0;
    for (int k = 1; k < 64; ++k) keep_[c] |= uint64_t(keep[c] >> kNatural[k] & 1) << k;
  }
  interrupted_ = options.interrupted;
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const int threads = std::clamp(options.threads > 0 ? options.threads : cores, 1, kMaxThreads);
  // Enough chunks ahead of the reader that every thread has one while the reader takes its.
  window_ = size_t(threads) + 2;
  const size_t count = std::max<size_t>(1, bytes / std::max<size_t>(1, options.chunkBytes));
  chunks_.resize(count);
  for (size_t j = 0; j < count; ++j) {
    auto c = std::make_unique<Chunk>();
    c->start = uint64_t(bytes * j / count) * 8;
    c->end = uint64_t(bytes * (j + 1) / count) * 8;
    c->last = j + 1 == count;
    // An MCU takes two bits a block at least: a header may claim more than the data holds.
    const uint64_t fit = (c->end - c->start) / 2 / uint64_t(tables_->blocksPerMcu) + 2;
    c->capacity = size_t(std::min<uint64_t>(fit, uint64_t(mcus) + 1));
    chunks_[j] = std::move(c);
  }
  // The stores the window holds at once, taken here before any thread runs: taken on the
  // threads, each would grow its thread's heap a step at a time, and each step waits for the
  // process's memory map while the other threads fault pages in.
  size_t mostMcus = 0, mostValues = 0;
  for (const auto& c : chunks_) {
    mostMcus = std::max(mostMcus, c->capacity);
    mostValues = std::max(mostValues, ExpectedValues(*c));
  }
  for (size_t i = 0; i < std::min(count, window_ + 1); ++i) {
    auto store = std::make_unique<ChunkStore>();
    store->Reset(mostMcus, mostValues);
    spare_.push_back(std::move(store));
  }
  for (int i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  return !workers_.empty();
}

void McuStream::Notify(Channel channel) {
  if (waiting_[channel].load() == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  changed_[channel].notify_all();
}

void McuStream::NotifyAll() {
  for (int c = 0; c < kChannels; ++c) Notify(Channel(c));
}

void McuStream::Fail() {
  stop_ = true;
  NotifyAll();
}

template <typename Ready>
bool McuStream::WaitFor(const Ready& ready, Channel channel, bool reader) {
  if (ready()) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_[channel];
  bool ok = true;
  while (!ready()) {
    if (stop_) {
      ok = false;
      break;
    }
    changed_[channel].wait_for(lock, kWaitStep);
    if (reader && interrupted_ && interrupted_()) {
      interruptedSeen_ = true;
      stop_ = true;
      ok = false;
      break;
    }
  }
  --waiting_[channel];
  lock.unlock();
  if (!ok) NotifyAll();
  return ok;
}

bool McuStream::Claim(size_t index) {
  size_t expected = index;
  return nextChunk_.compare_exchange_strong(expected, index + 1);
}

void McuStream::Work() {
  for (;;) {
    size_t j = 0;
    const bool ready = WaitFor(
        [&] {
          j = nextChunk_.load();
          return j >= chunks_.size() || j < readerChunk_.load() + window_;
        },
        kWindow, false);
    if (!ready || j >= chunks_.size()) return;
    if (!Claim(j)) continue;
    uint64_t start = chunks_[j]->start;
    bool trueStart = j == 0;
    // A decode that finds the next chunk untaken goes on with it, from a true start.
    while (j != kNoChunk && !stop_) {
      DecodeChunk(j, start, trueStart);
      j = Follow(j, start);
      trueStart = true;
    }
  }
}

bool McuStream::DecodeMcu(BitReader& r, ChunkStore& store) const {
  const HuffmanTables& t = *tables_;
  store.at.push_back(store.Size());
  uint16_t* out = store.Reserve(size_t(t.blocksPerMcu) * kMostPerBlock);
  bool sound = true;
  for (int k = 0; k < t.components && sound; ++k) {
    for (int b = 0; b < t.blocks[k] && sound; ++b)
      sound = DecodeBlock(r, *t.componentDc[k], *t.componentAc[k], keep_[k], out);
  }
  store.Commit(out);
  return sound;
}

void McuStream::DecodeChunk(size_t index, uint64_t start, bool trueStart) {
  Chunk& c = *chunks_[index];
  // A chunk taken from a true start waits for its turn as the others do.
  if (!WaitFor([&] { return index < readerChunk_.load() + window_; }, kWindow, false)) return;
  {
    // The store of a chunk the reader is done with, whose pages are in already.
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) {
      c.store = std::make_unique<ChunkStore>();
    } else {
      c.store = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  c.store->Reset(c.capacity, ExpectedValues(c));
  c.bits = c.store->Bits();
  if (!source_->MakeAvailable(size_t(c.end / 8) + kMargin)) {
    Fail();
    return;
  }
  const size_t available = source_->Available();
  // The data may end short of the planned shares (each stuffed byte it held is one less):
  // then it ends in this share, or before it.
  if (source_->Complete() && uint64_t(available) * 8 <= c.end) c.last = true;
  const uint64_t size = uint64_t(available) * 8;
  BitReader r(data_, available, start);
  size_t n = 0;
  for (;;) {
    const uint64_t bit = r.Bit();
    if (n % kPublishEvery == 0) {
      if (stop_) return;
      c.published.store(uint64_t(n) << 1, std::memory_order_release);
      Notify(kProgress);
    }
    if (!c.last && bit >= c.end) break;
    if (c.last && AtPadding(data_, available, bit)) {
      c.ended = true;
      break;
    }
    if (bit >= size || n == c.capacity) break;  // past the data without its padding
    c.bits[n] = bit;
    ++n;
    if (!DecodeMcu(r, *c.store)) {
      if (trueStart) {  // the true decode: the file is damaged
        Fail();
        return;
      }
      r.Seek(r.Bit() + 1);
      c.trusted = n;
    }
  }
  c.count = n;
  c.published.store(uint64_t(n) << 1 | 1, std::memory_order_release);
  Notify(kProgress);
  c.resume = r.Bit();
}

size_t McuStream::Follow(size_t index, uint64_t& nextStart) {
  Chunk& c = *chunks_[index];
  if (stop_ || !(c.published.load() & 1)) return kNoChunk;
  auto done = [&] {
    c.stage.store(2, std::memory_order_release);
    Notify(kDone);
  };
  if (c.last) {
    done();
    return kNoChunk;
  }
  const size_t n = index + 1;
  size_t available = source_->Available();
  BitReader r(data_, available, c.resume);
  if (Claim(n)) {
    // No thread has taken the next chunk: this decode goes on with it.
    c.metAt = 0;
    nextStart = c.resume;
    done();
    return n;
  }
  Chunk& next = *chunks_[n];
  size_t k = 0;
  for (;;) {
    const uint64_t bit = r.Bit();
    if (!source_->Complete() && bit / 8 + kMargin > available) {
      if (!source_->MakeAvailable(size_t(bit / 8) + kMargin + (size_t(64) << 10))) {
        Fail();
        return kNoChunk;
      }
      available = source_->Available();
      r.SetEnd(available);
    }
    const uint64_t size = uint64_t(available) * 8;
    uint64_t p = 0;
    for (;;) {
      p = next.published.load(std::memory_order_acquire);
      while (k < (p >> 1) && next.bits[k] < bit) ++k;
      if (k < (p >> 1) || (p & 1)) break;
      if (!WaitFor([&] { return next.published.load(std::memory_order_acquire) != p; }, kProgress,
                   false))
        return kNoChunk;
    }
    if (k == (p >> 1)) {  // past every MCU of the next share without meeting one
      Fail();
      return kNoChunk;
    }
    if (next.bits[k] == bit) {
      c.metAt = k;
      done();
      return kNoChunk;
    }
    if (next.last && source_->Complete() && AtPadding(data_, available, bit)) {
      c.ended = true;
      done();
      return kNoChunk;
    }
    if (bit >= size || stop_) {
      Fail();
      return kNoChunk;
    }
    ++c.count;
    if (!DecodeMcu(r, *c.store)) {
      Fail();
      return kNoChunk;
    }
  }
}

bool McuStream::Enter(size_t index, size_t at) {
  readerChunk_.store(index);
  Notify(kWindow);
  Chunk& c = *chunks_[index];
  if (!WaitFor([&] { return c.stage.load(std::memory_order_acquire) == 2; }, kDone, true))
    return false;
  if (at < c.trusted || at > c.count) {
    Fail();
    return false;
  }
  if (entered_ && index != current_) {
    Chunk& done = *chunks_[current_];
    done.bits = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(done.store));
  }
  // Every decode of the chunks before this one is done, and the others read from their own
  // shares on.
  if (!entered_ || index != current_) source_->Passed(size_t(c.start / 8));
  entered_ = true;
  current_ = index;
  at_ = at;
  end_ = c.count;
  return true;
}

McuStream::Result McuStream::Next(int16_t* const* blocks) {
  auto stopped = [&] { return interruptedSeen_ ? Result::kInterrupted : Result::kFailed; };
  if (!entered_ && !Enter(0, 0)) return stopped();
  while (at_ == end_) {
    const Chunk& c = *chunks_[current_];
    if (c.last || c.ended) {  // more MCUs asked for than the data holds
      Fail();
      return Result::kFailed;
    }
    if (!Enter(current_ + 1, c.metAt)) return stopped();
  }
  const Chunk& c = *chunks_[current_];
  const uint16_t* p = c.store->At(c.store->at[at_]);
  const HuffmanTables& t = *tables_;
  int b = 0;
  for (int k = 0; k < t.components; ++k) {
    for (int i = 0; i < t.blocks[k]; ++i, ++b) {
      int16_t* block = blocks[b];
      predictors_[k] = uint16_t(predictors_[k] + *p++);
      block[0] = int16_t(predictors_[k]);
      if (keep_[k] == 0) continue;
      uint64_t kept = 0;
      std::memcpy(&kept, p, sizeof kept);
      p += 4;
      for (; kept; kept &= kept - 1) block[kNatural[__builtin_ctzll(kept)]] = int16_t(*p++);
    }
  }
  ++at_;
  return Result::kMcu;
}

bool McuStream::Ended() {
  if (!entered_ && !Enter(0, 0)) return false;
  while (at_ == end_) {
    const Chunk& c = *chunks_[current_];
    if (c.last || c.ended) return c.ended;
    if (!Enter(current_ + 1, c.metAt)) return false;
  }
  return false;
}

}  // namespace imaging
