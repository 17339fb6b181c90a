#pragma once
// The MCUs of a sequential JPEG scan without restart markers, entropy-decoded on several
// threads ahead of the one libjpeg decode that takes them in order. Such data can be entered
// only at its start, but Huffman codes fall back into step after a few codes whatever bit a
// decoder starts on. So each thread decodes a chunk of the data from a guessed start, keeping
// where each MCU starts and its coefficients, and carries on past the chunk's end until it
// meets an MCU start of the next chunk's decode: from there on the next chunk's MCUs are the
// true ones. Their DC differences are kept and summed as the MCUs are taken, so a guessed
// start needs no predictors. A thread that finds the next chunk not yet taken takes it itself
// from where it stands, which is a true start.
//
// The entropy decode is so done about once, and libjpeg does all the rest (dequantization, the
// transforms, upsampling, colour) as in its own decode. Only a few chunks are decoded ahead of
// the reader, so the coefficients held are a few chunks' worth. Whenever the data is not what
// a sound file holds (a code no table has, too few or too many MCUs, a decode that never meets
// the next one), the stream fails and the file is decoded the plain way.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/jpeg/JpegHuffman.h"

namespace imaging {

struct HuffmanTables;
class ChunkStore;

// Where a stream's unstuffed data comes from: made available in order, as the decodes ask for
// it, by whichever thread asks.
class ScanBytes {
 public:
  virtual ~ScanBytes() = default;
  // The data's first byte. The first Available() bytes hold their final values.
  virtual const uint8_t* Data() const = 0;
  // Makes the first bytes available, or all there are (then Complete()). False once the data
  // turns out not to be a sound scan's (a marker among it, the file cut short).
  [[nodiscard]] virtual bool MakeAvailable(size_t bytes) = 0;
  virtual size_t Available() const = 0;
  virtual bool Complete() const = 0;
  // Told, on the reader's thread, the bytes before which nothing is read any more.
  virtual void Passed(size_t bytes) = 0;
};

struct McuStreamOptions {
  int threads = 0;                        // 0: as many as there are cores, at most four
  size_t chunkBytes = size_t(256) << 10;  // of the unstuffed data a guessed start decodes
  bool (*interrupted)() = nullptr;        // asked now and then while the reader waits
};

class McuStream {
 public:
  enum class Result { kMcu, kFailed, kInterrupted };

  McuStream();
  McuStream(const McuStream&) = delete;
  McuStream& operator=(const McuStream&) = delete;
  ~McuStream();  // stops and joins the threads

  // Starts decoding the scan's data (which outlives the stream; about planned bytes, at most)
  // as mcus MCUs. keep[c] holds the natural positions of the coefficients the output reads of
  // the scan's component c; the others are dropped. False when the tables cannot decode it or
  // no thread starts.
  [[nodiscard]] bool Start(ScanBytes& data, size_t planned, const EntropyCoding& coding,
                           int64_t mcus, const uint64_t* keep, const McuStreamOptions& options);
  // Writes the next MCU's coefficients, in natural order, into its blocks (in scan order,
  // zeroed by the caller). On the thread that called Start.
  Result Next(int16_t* const* blocks);
  // After the last MCU: whether the data ends there, as a sound file's does.
  [[nodiscard]] bool Ended();

 private:
  struct Chunk;
  void Work();
  void DecodeChunk(size_t index, uint64_t start, bool trueStart);
  // One MCU appended to store; false at a code no table has.
  [[nodiscard]] bool DecodeMcu(BitReader& r, ChunkStore& store) const;
  static size_t ExpectedValues(const Chunk& c);
  // Carries the chunk's decode on into the next chunk's until they meet, or takes the next
  // chunk: then gives its index and its true start, else kNoChunk.
  size_t Follow(size_t index, uint64_t& nextStart);
  [[nodiscard]] bool Claim(size_t index);
  void Fail();
  // What a thread waits for: a chunk's progress (the decode before it looks for a meeting),
  // a chunk done (the reader), the reader moving on (threads held back by the window). Each
  // has its own wake-ups, so that a chunk's progress does not wake the reader.
  enum Channel { kProgress, kDone, kWindow, kChannels };
  void Notify(Channel channel);
  void NotifyAll();
  // Waits until ready() holds or the stream stops; false when it stopped. The reader also
  // watches for interruption.
  template <typename Ready>
  bool WaitFor(const Ready& ready, Channel channel, bool reader);
  [[nodiscard]] bool Enter(size_t index, size_t at);

  ScanBytes* source_ = nullptr;
  const uint8_t* data_ = nullptr;
  uint64_t keep_[EntropyCoding::kMaxComponents] = {};
  std::unique_ptr<HuffmanTables> tables_;
  std::vector<std::unique_ptr<Chunk>> chunks_;
  size_t window_ = 2;
  bool (*interrupted_)() = nullptr;

  std::atomic<size_t> nextChunk_{0};    // the next chunk no thread has taken
  std::atomic<size_t> readerChunk_{0};  // the chunk the reader reads or waits for
  std::atomic<bool> stop_{false};
  std::atomic<bool> interruptedSeen_{false};
  std::mutex mutex_;
  std::condition_variable changed_[kChannels];
  std::atomic<int> waiting_[kChannels] = {};
  std::vector<std::unique_ptr<ChunkStore>> spare_;  // under mutex_
  std::vector<std::thread> workers_;

  // The reader: the chunk and MCU it is at, where the chunk's MCUs end, the DC predictors.
  size_t current_ = 0;
  size_t at_ = 0;
  size_t end_ = 0;
  uint16_t predictors_[EntropyCoding::kMaxComponents] = {};
  bool entered_ = false;
};

}  // namespace imaging
