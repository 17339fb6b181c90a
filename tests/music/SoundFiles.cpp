#include "tests/music/SoundFiles.h"

#include <gst/gst.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace musictest {
namespace {

void PutLE(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
void PutBE(std::string& s, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

std::vector<int16_t> Tone(double seconds, int rate) {
  std::vector<int16_t> samples(size_t(seconds * rate));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(12000 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
  return samples;
}

// The 80-bit IEEE extended number AIFF wants for its sample rate.
std::string Extended80(uint32_t value) {
  std::string s;
  int exponent = 16383 + 31;
  uint32_t mantissa = value;
  while (!(mantissa & 0x80000000u)) {
    mantissa <<= 1;
    --exponent;
  }
  PutBE(s, uint32_t(exponent), 2);
  PutBE(s, mantissa, 4);
  PutBE(s, 0, 4);
  return s;
}

std::string VarLen(uint32_t v) {
  std::string out(1, char(v & 0x7F));
  while (v >>= 7) out.insert(out.begin(), char((v & 0x7F) | 0x80));
  return out;
}

}  // namespace

std::string WavFile(double seconds, int rate) {
  auto samples = Tone(seconds, rate);
  uint32_t dataBytes = uint32_t(samples.size() * 2);
  std::string s = "RIFF";
  PutLE(s, 36 + dataBytes, 4);
  s += "WAVEfmt ";
  PutLE(s, 16, 4);
  PutLE(s, 1, 2);  // PCM
  PutLE(s, 1, 2);  // mono
  PutLE(s, uint32_t(rate), 4);
  PutLE(s, uint32_t(rate * 2), 4);
  PutLE(s, 2, 2);
  PutLE(s, 16, 2);
  s += "data";
  PutLE(s, dataBytes, 4);
  for (int16_t v : samples) PutLE(s, uint16_t(v), 2);
  return s;
}

std::string AiffFile(double seconds, int rate) {
  auto samples = Tone(seconds, rate);
  std::string comm;
  PutBE(comm, 1, 2);  // channels
  PutBE(comm, uint32_t(samples.size()), 4);
  PutBE(comm, 16, 2);
  comm += Extended80(uint32_t(rate));
  std::string ssnd;
  PutBE(ssnd, 0, 4);  // offset
  PutBE(ssnd, 0, 4);  // block size
  for (int16_t v : samples) PutBE(ssnd, uint16_t(v), 2);
  std::string body = "AIFF";
  body += "COMM";
  PutBE(body, uint32_t(comm.size()), 4);
  body += comm;
  body += "SSND";
  PutBE(body, uint32_t(ssnd.size()), 4);
  body += ssnd;
  std::string s = "FORM";
  PutBE(s, uint32_t(body.size()), 4);
  return s + body;
}

std::string AuFile(double seconds, int rate) {
  auto samples = Tone(seconds, rate);
  std::string s = ".snd";
  PutBE(s, 24, 4);                            // header size
  PutBE(s, uint32_t(samples.size() * 2), 4);  // data size
  PutBE(s, 3, 4);                             // 16-bit linear PCM
  PutBE(s, uint32_t(rate), 4);
  PutBE(s, 1, 4);  // channels
  for (int16_t v : samples) PutBE(s, uint16_t(v), 2);
  return s;
}

std::string MidiFile() {
  std::string track;
  track += VarLen(0) + std::string("\xFF\x51\x03\x07\xA1\x20", 6);  // 500000 us per quarter
  track += VarLen(0) + std::string("\xC0\x00", 2);                  // piano
  for (int note : {60, 64, 67, 72}) {
    track += VarLen(0) + std::string{char(0x90), char(note), char(100)};
    track += VarLen(24) + std::string{char(0x80), char(note), char(0)};
  }
  track += VarLen(0) + std::string("\xFF\x2F\x00", 3);
  std::string s = "MThd";
  PutBE(s, 6, 4);
  PutBE(s, 0, 2);   // format 0
  PutBE(s, 1, 2);   // one track
  PutBE(s, 96, 2);  // ticks per quarter: 24 ticks are 125 ms
  s += "MTrk";
  PutBE(s, uint32_t(track.size()), 4);
  return s + track;
}

std::string RmiFile() {
  std::string midi = MidiFile();
  std::string body = "RMIDdata";
  PutLE(body, uint32_t(midi.size()), 4);
  body += midi;
  if (midi.size() % 2) body.push_back('\0');
  std::string s = "RIFF";
  PutLE(s, uint32_t(body.size()), 4);
  return s + body;
}

bool HasElements(const std::vector<std::string>& factories) {
  gst_init(nullptr, nullptr);
  for (const auto& name : factories) {
    GstElementFactory* factory = gst_element_factory_find(name.c_str());
    if (!factory) return false;
    gst_object_unref(factory);
  }
  return true;
}

bool EncodeWithGStreamer(const std::string& description, const std::string& out,
                         std::string& reason) {
  gst_init(nullptr, nullptr);
  std::string text = description;
  for (size_t at; (at = text.find("OUT")) != std::string::npos;)
    text.replace(at, 3, "\"" + out + "\"");
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(text.c_str(), &error);
  if (error) {
    reason = error->message;
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return false;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (!message) reason = "no end within 60 s";
  if (message && !ok) {
    gst_message_parse_error(message, &error, nullptr);
    reason = error ? error->message : "error";
    g_clear_error(&error);
  }
  if (message) gst_message_unref(message);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return ok;
}

std::vector<int16_t> ReadWavSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) return {};
  size_t at = 12;
  while (at + 8 <= s.size()) {
    uint32_t size;
    std::memcpy(&size, s.data() + at + 4, 4);
    if (s.compare(at, 4, "data") == 0) {
      size_t bytes = std::min<size_t>(size, s.size() - at - 8);
      std::vector<int16_t> samples(bytes / 2);
      std::memcpy(samples.data(), s.data() + at + 8, samples.size() * 2);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

}  // namespace musictest
