// Helpers of the audio tests: byte builders for WAV, AIFF and ZAF files, and the
// message of a throw.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "audio/sample_buffer.h"
#include "core/exception.h"

namespace kvaudiotest {

// The message of the ZException fn throws; empty when it throws none.
inline std::string MessageOf(const std::function<void()>& fn) {
  // Exceptions of other types pass through to the test. An empty return can also mean a ZException
  // whose message is empty.
  try {
    fn();
  } catch (const ZException& e) {
    return e.message.ToUtf8();
  }
  return "";
}

// Lowest byte first: 0x1234 in 2 bytes gives 34 12. Higher bits that do not fit are dropped.
inline void Le(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
inline void Be(std::string& s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}
inline std::string Le32(uint32_t v) {
  std::string s;
  Le(s, v, 4);
  return s;
}

// A chunk: identifier, 32-bit length (little- or big-endian), data, pad byte when odd.
inline std::string Chunk(const std::string& id, const std::string& data, bool bigEndian = false,
                         int64_t declared = -1) {
  std::string s = id;
  // `declared` lets a test state a length that disagrees with the data, 0 included; a negative
  // value means the real size.
  uint32_t length = static_cast<uint32_t>(declared >= 0 ? declared : static_cast<int64_t>(data.size()));
  if (bigEndian)
    Be(s, length, 4);
  else
    Le(s, length, 4);
  s += data;
  // The pad byte is not counted in the length: 5 data bytes give length 5 and a chunk of 14 bytes.
  if (data.size() & 1) s.push_back('\0');
  return s;
}

// The size field counts "WAVE" and the chunks, but not "RIFF" or itself, hence the + 4.
inline std::string Riff(const std::string& chunks) { return "RIFF" + Le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks; }

// The data of a format chunk; extensible with subTag >= 0 (40 bytes long).
inline std::string FmtData(int tag, int channels, int rate, int bits, int subTag = -1) {
  std::string s;
  // 0xFFFE marks the extensible layout; the real format tag then follows in the extension as
  // subTag.
  Le(s, subTag >= 0 ? 0xFFFE : tag, 2);
  Le(s, channels, 2);
  Le(s, rate, 4);
  // Bytes per second, widened first so that the product cannot overflow an int: 44100 Hz, 2
  // channels, 16 bits give 176400.
  Le(s, static_cast<uint64_t>(rate) * channels * bits / 8, 4);
  Le(s, channels * bits / 8, 2);
  Le(s, bits, 2);
  if (subTag >= 0) {
    // 22 bytes follow this field: 2 + 4 + 2 + 14. With the 18 before them that makes 40.
    Le(s, 22, 2);
    Le(s, bits, 2);
    Le(s, 0, 4);
    Le(s, subTag, 2);
    // The explicit length is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    s += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  return s;
}

inline std::string Wav(int tag, int channels, int rate, int bits, const std::string& samples) {
  return Riff(Chunk("fmt ", FmtData(tag, channels, rate, bits)) + Chunk("data", samples));
}

// The 80-bit extended form of a rate.
inline std::string Extended(double value) {
  std::string s;
  // Zero has no leading 1 bit to normalise, so it is written as all zeros.
  if (value == 0) return std::string(10, '\0');
  int exponent;
  double m = std::frexp(value, &exponent);  // value = m * 2^exponent, 0.5 <= m < 1
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
  // The format reads the mantissa as 1.x, while frexp gives 0.5 to 1, so the exponent drops by
  // one. For 8000 = 0.9765625 * 2^13 the field is 16395 (40 0B) and the mantissa starts with FA.
  Be(s, static_cast<uint64_t>(exponent - 1 + 16383), 2);
  Be(s, mantissa, 8);
  return s;
}

inline std::string CommData(int channels, int frames, int bits, double rate, const std::string& compression = "") {
  std::string s;
  Be(s, channels, 2);
  Be(s, frames, 4);
  Be(s, bits, 2);
  s += Extended(rate);
  // The compression name is a counted string: a length byte of 4, then its four letters.
  if (!compression.empty()) s += compression + "\x04none";
  return s;
}

inline std::string SsndData(const std::string& samples, uint32_t offset = 0) {
  std::string s;
  Be(s, offset, 4);
  Be(s, 0, 4);
  // `offset` zero bytes stand before the samples, matching the offset field written first.
  return s + std::string(offset, '\0') + samples;
}

inline std::string Form(const std::string& type, const std::string& chunks) {
  std::string s = "FORM";
  Be(s, chunks.size() + 4, 4);
  return s + type + chunks;
}

inline std::string ZafHeader(int rate, int channels, int frames, float peak, const char* magic = "ZAF1") {
  std::string s(magic, 4);
  s += std::string(32, '\0');
  Le(s, static_cast<uint32_t>(rate), 4);
  Le(s, static_cast<uint32_t>(channels), 4);
  Le(s, static_cast<uint32_t>(frames), 4);
  uint32_t p;
  // Copies the bits of the float, so that Le writes its representation and not a converted
  // integer.
  std::memcpy(&p, &peak, 4);
  Le(s, p, 4);
  return s + std::string(8, '\0');
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<float> ChannelValues(const ZSampleBuffer& b, int32_t c) {
  return {b.Channel(c), b.Channel(c) + b.Length()};
}

}  // namespace kvaudiotest
