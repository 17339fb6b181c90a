#pragma once
// Short sound files for the music tests, written byte by byte, plus a GStreamer encoder for the
// formats that are too involved to write by hand.

#include <cstdint>
#include <string>
#include <vector>

namespace musictest {

// Mono 16-bit sine tones (440 Hz) of the given length.
std::string WavFile(double seconds, int rate = 8000);
std::string AiffFile(double seconds, int rate = 8000);
std::string AuFile(double seconds, int rate = 8000);
// A type-0 MIDI file with a few short notes, about half a second long.
std::string MidiFile();
// The same MIDI data inside a RIFF 'RMID' wrapper.
std::string RmiFile();

// Runs a GStreamer pipeline description (with a filesink location=OUT, OUT replaced by the path)
// to its end. False when an element is missing or the pipeline fails; reason says why.
bool EncodeWithGStreamer(const std::string& description, const std::string& out,
                         std::string& reason);
// True when every named element factory is installed.
bool HasElements(const std::vector<std::string>& factories);

// The samples of a 16-bit PCM WAV file (all channels interleaved); empty when it is not one.
std::vector<int16_t> ReadWavSamples(const std::string& path);

}  // namespace musictest
