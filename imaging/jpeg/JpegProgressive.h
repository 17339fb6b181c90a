#pragma once
// The entropy decode of a progressive JPEG's scans, in place of libjpeg's own, which is most
// of such a decode at any scale (a refinement scan, which adds a bit to every coefficient
// already nonzero, reads its band position by position and its bits one at a time). Here each
// refinement block starts from a mask of the coefficients already nonzero and a list of its
// other positions, so that where a code's run ends is one look and only the nonzero ones are
// touched; codes come from the same one-look tables as the sequential stream's. libjpeg still
// sets each scan up (checking it, and noting each coefficient's progression, which its
// smoothing reads), reads the markers between scans, keeps the coefficients and does
// everything after.
//
// Only a sound file is decoded here: a code no table has, a run past its band, a marker among
// the data or data that ends early fails the decode, and the file is decoded by libjpeg alone,
// warnings and all. So the coefficients, and the pixels, are those of libjpeg's decode.
//
// Built only with the custom JPEG paths (docs/imaging.md, "libjpeg internals").

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "imaging/jpeg/JpegHuffman.h"

namespace imaging {

// The bits of a scan's data from libjpeg's source, as libjpeg's own reader takes them: bytes
// up to the next marker, whose code it leaves as cinfo's unread marker, so that libjpeg reads
// on from there. Past the marker it gives zeros, which only a file that is not sound reaches.
class SourceBits : public BitBuffer<SourceBits> {
 public:
  void Start(j_decompress_ptr cinfo);
  // Whether every bit taken so far was the data's.
  bool Sound() const { return count_ >= padding_; }

 private:
  friend class BitBuffer<SourceBits>;
  void Refill();
  // One byte of data, or false at a marker or where the source has no more.
  bool NextByte(int& byte);

  j_decompress_ptr cinfo_ = nullptr;
  int padding_ = 0;  // of the bits in the buffer, the zeros given past the data's end
  bool ended_ = false;
};

class ProgressiveHuffman {
 public:
  ProgressiveHuffman();
  ProgressiveHuffman(const ProgressiveHuffman&) = delete;
  ProgressiveHuffman& operator=(const ProgressiveHuffman&) = delete;
  ~ProgressiveHuffman();

  // Whether the file's scans may be decoded here: progressive, Huffman-coded, 8-bit, without
  // restart markers.
  static bool Applies(const jpeg_decompress_struct& cinfo);
  // Takes over the entropy decode from the scan libjpeg has just set up on: once libjpeg's
  // decompressor exists and before the first MCU is read (at the first progress call of
  // jpeg_start_decompress), by putting its own methods in place of libjpeg's entropy
  // decoder's start_pass and decode_mcu; cinfo->client_data is a JpegHooks naming this
  // decoder. fail is where a decode that fails jumps to; Failed() then says so. False, and
  // nothing changed, where libjpeg is not at that point.
  [[nodiscard]] bool Attach(j_decompress_ptr cinfo, std::jmp_buf* fail);
  bool Attached() const { return entropy_ != nullptr; }
  bool Failed() const { return failed_; }

 private:
  static ProgressiveHuffman& Of(j_decompress_ptr cinfo);
  static void StartPass(j_decompress_ptr cinfo);
  void Begin(j_decompress_ptr cinfo);
  [[noreturn]] void Fail();
  void EndMcu();
  static boolean DcFirst(j_decompress_ptr cinfo, JBLOCKROW* data);
  static boolean DcRefine(j_decompress_ptr cinfo, JBLOCKROW* data);
  static boolean AcFirst(j_decompress_ptr cinfo, JBLOCKROW* data);
  static boolean AcRefine(j_decompress_ptr cinfo, JBLOCKROW* data);

  jpeg_entropy_decoder* entropy_ = nullptr;  // libjpeg's, with our methods while attached
  void (*libjpegsStartPass_)(j_decompress_ptr) = nullptr;
  std::jmp_buf* fail_ = nullptr;
  bool failed_ = false;
  SourceBits bits_;
  // The scan's.
  int ss_ = 0, se_ = 0, al_ = 0;
  uint64_t band_ = 0;  // the zigzag positions Ss..Se
  unsigned eobRun_ = 0;
  int lastDc_[MAX_COMPS_IN_SCAN] = {};
  const HuffmanDecoder* dcOf_[MAX_COMPS_IN_SCAN] = {};
  HuffmanDecoder dc_[NUM_HUFF_TBLS];
  HuffmanDecoder ac_;
};

}  // namespace imaging
