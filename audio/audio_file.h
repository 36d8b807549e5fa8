// Loading audio files of every supported kind into a ZSampleBuffer, and saving FLAC.
//
//   ZSampleBuffer buffer;
//   LoadAudioFile(buffer, path);        // by extension; unknown ones try each reader
//   ZMemoryStream flac;
//   SaveFlac(buffer, flac);
//
// Integer samples convert by fixed factors: 8-bit unsigned (u - 127) / 127 (silence
// reads as +1/127), 16-bit v / 32767, 24-bit v / 8388607, 32-bit v / 2147483647, 64-bit
// v / 2^63; floats as they are (64-bit ones limited to +-100).
//
// Every failure is a ZException. Bad WAV, AIFF and ZAF contents carry "Invalid file
// contents. " before the specific text and code 256.
//
// Pitfall: MP3 and FLAC streams decode into memory; one load may produce at most
// DecodedBytesLimit() bytes of samples ("Out of memory." beyond it).
#pragma once

#include <cstdint>

#include "core/string.h"

class ZSampleBuffer;
class ZStream;

// Picks the reader by extension ("wav", "aif*", "zaf", "flac", "mp3"); any other
// extension tries WAV, AIFF, ZAF and FLAC in turn (and MP3 for "mpg" and "mpeg").
void LoadAudioFile(ZSampleBuffer& buffer, const ZString& path);

// The same from a stream that is open on the file (its name gives the kind), with at
// most frameLimit frames out of a FLAC or MP3 stream ("Out of memory." beyond them).
void LoadAudioStream(ZSampleBuffer& buffer, ZStream& stream, const ZString& name, int32_t frameLimit);

// AIFC files decode PCM and float compressions; u-law, A-law and the rest are refused.
void LoadAiff(ZSampleBuffer& buffer, ZStream& stream);
void LoadAiffFile(ZSampleBuffer& buffer, const ZString& path);

// Decodes the rest of the stream, at most frameLimit frames; the buffer's bit depth
// stays as it was. On failure the buffer is left cleared.
void LoadMp3(ZSampleBuffer& buffer, ZStream& stream, int32_t frameLimit = 2147483647);

// Decodes a whole FLAC stream (the source must seek and tell its size). The buffer
// is only changed on success. frameLimit: 2147483647 for no limit.
void LoadFlac(ZSampleBuffer& buffer, ZStream& stream, int32_t frameLimit);
void LoadFlacFile(ZSampleBuffer& buffer, const ZString& path, int32_t frameLimit);

// Writes a complete FLAC stream, 16 bits for sources below 24 bits, else 24.
void SaveFlac(const ZSampleBuffer& buffer, ZStream& destination);
// Throws what SaveFlac would refuse the buffer for (channels, sample rate), so that a
// caller can refuse before it opens the output.
void CheckFlacEncodable(const ZSampleBuffer& buffer);

// The most bytes of decoded samples one MP3 or FLAC load may hold (default 2 GiB).
void SetDecodedBytesLimit(int64_t bytes);
int64_t DecodedBytesLimit();
