// Helpers the readers share.
#pragma once

#include <cstdint>

class ZStream;

namespace kv::audio_internal {

inline constexpr int32_t kBadContents = 256;

// Throws "Invalid file contents. " followed by the text, code 256.
[[noreturn]] void ThrowBadContents(const char* text);
// The bytes between the position and the end (0 when past it).
int64_t BytesLeft(ZStream& stream);
// Reads exactly `count` bytes or throws "Could not read the required data from stream.".
void ReadExact(ZStream& stream, void* buffer, int64_t count);

}  // namespace kv::audio_internal
