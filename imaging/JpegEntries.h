#pragma once
// Entry points into the Huffman data of a sequential JPEG that has no restart markers: where
// each MCU row starts, to the bit, and the DC predictors there. The data cannot be entered
// anywhere else than its start, but Huffman codes fall back into step after a few codes
// whatever bit a decoder starts on, so each thread walks its own share of the data from a
// guessed start, and the thread before it carries on into that share until both meet at the
// same MCU start; from there on the later thread's walk is the true one. With the entries a
// band of MCU rows becomes a scan of its own: its first MCU's DC differences are coded again
// against a predictor of zero, and the rest of its bits are copied.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

// One Huffman table as a DHT segment gives it.
struct HuffmanSpec {
  bool defined = false;
  uint8_t counts[17] = {};  // codes of each length 1..16
  uint8_t symbols[256] = {};
  int symbolCount = 0;
};

// How a scan's MCUs are coded: its components in scan order, with their blocks per MCU and
// tables.
struct EntropyCoding {
  static constexpr int kMaxComponents = 3;
  HuffmanSpec dc[4], ac[4];
  struct Component {
    int blocks = 1;
    int dc = 0, ac = 0;
  };
  Component components[kMaxComponents];
  int componentCount = 0;
};

// Reads the tables of a DHT segment's body into coding; false for a malformed one.
[[nodiscard]] bool ReadHuffmanTables(const uint8_t* body, size_t length, EntropyCoding& coding);

// Removes the byte stuffing of entropy-coded data in place: data[0, available) holds the scan's
// data up to its end-of-image marker. Gives the number of data bytes left, or false when
// another marker comes first or the marker is missing.
[[nodiscard]] bool UnstuffScan(uint8_t* data, size_t available, size_t& bytes);

struct RowEntry {
  uint64_t bit = 0;                                // in the unstuffed data
  int16_t dc[EntropyCoding::kMaxComponents] = {};  // the predictors before it, in scan order
};

struct ScanEntries {
  std::vector<RowEntry> rows;  // one a row, and one more where the last MCU ends
};

struct EntryScan {
  int64_t mcus = 0;
  int64_t mcusPerRow = 0;
  int threads = 1;
  // A share shorter than this would often end before the walks fall into step.
  size_t minShareBytes = 4096;
  const std::atomic<bool>* stop = nullptr;  // set by another thread: give up
  bool (*interrupted)() = nullptr;          // asked now and then on the calling thread
};

enum class EntryResult { kFound, kUnsound, kInterrupted };

// Finds the entry of every MCU row of the unstuffed data. kUnsound for data a decoder would
// stumble on (a code no table has, too few or too many MCUs, bytes left after the last) and
// whenever the walks do not meet, so that the file is decoded from its start as it stands.
[[nodiscard]] EntryResult FindRowEntries(const uint8_t* data, size_t bytes,
                                         const EntropyCoding& coding, const EntryScan& scan,
                                         ScanEntries& out);

// The bits of a scan of their own for the MCUs from one entry to a bit where an MCU starts (or
// the data ends): pieces to copy from the data and literal codes between them.
struct BitPiece {
  uint64_t from = 0, to = 0;  // a range of the data's bits, when bits is 0
  uint32_t literal = 0;
  int bits = 0;
};

struct HuffmanTables;

// Cuts the bands' scans out of the unstuffed data.
class BandCoder {
 public:
  BandCoder();
  ~BandCoder();
  // False when the tables cannot decode the scan.
  [[nodiscard]] bool Start(const uint8_t* data, size_t bytes, const EntropyCoding& coding);
  // The pieces from an entry to a bit where an MCU starts (or the data ends); false when a DC
  // table has no code for a value the first MCU needs.
  [[nodiscard]] bool Pieces(const RowEntry& from, uint64_t to, std::vector<BitPiece>& out) const;

 private:
  const uint8_t* data_ = nullptr;
  size_t bytes_ = 0;
  std::unique_ptr<HuffmanTables> tables_;
};

// Writes pieces as entropy-coded bytes, stuffed, a buffer at a time, then pads the last byte
// with ones and ends with an end-of-image marker.
class PieceWriter {
 public:
  void Start(const uint8_t* data, size_t bytes, const std::vector<BitPiece>* pieces);
  // Fills up to capacity bytes (at least 16); returns how many, 0 once everything is written.
  size_t Fill(uint8_t* out, size_t capacity);

 private:
  const uint8_t* data_ = nullptr;
  size_t bytes_ = 0;
  const std::vector<BitPiece>* pieces_ = nullptr;
  size_t piece_ = 0;
  uint64_t at_ = 0;  // the next bit of the current piece
  uint64_t pending_ = 0;
  int pendingBits_ = 0;
  bool ended_ = false;
};

}  // namespace imaging
