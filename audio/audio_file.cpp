/*
 * Picks a reader for an audio source by the extension of its name, and falls back on trying
 * readers one after another. A recognised extension commits to its reader: exceptions from it
 * reach the caller, and a result without samples is accepted. With any other extension a failed
 * attempt is swallowed and the next reader runs, but the final result must then hold at least one
 * sample. The error and read helpers that the readers share, and the limit on decoded bytes, are
 * kept here as well.
 */
#include "audio/audio_file.h"

#include <atomic>

#include "audio/audio_file_p.h"
#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "core/path.h"
#include "io/file_stream.h"
#include "text/formatter.h"

namespace kv::audio_internal {

void ThrowBadContents(const char* text) {
  ZString message("Invalid file contents. ");
  message.Append(text);
  throw ZException(ZString(), message, kBadContents);
}

int64_t BytesLeft(ZStream& stream) {
  int64_t left = stream.GetSize() - stream.GetPosition();
  return left > 0 ? left : 0;
}

void ReadExact(ZStream& stream, void* buffer, int64_t count) {
  if (stream.Read(buffer, count) != count) ThrowReadError();
}

}  // namespace kv::audio_internal

namespace {

// Atomic, so one thread can change the limit while a load on another thread reads it.
std::atomic<int64_t> decodedBytesLimit{int64_t{1} << 31};

// Compares at most `count` characters, ignoring case. With 3, "aif" also accepts "aiff" and
// "aifc"; with kAll the whole extension must match, so "wave" is not "wav".
bool ExtensionIs(const ZString& extension, const char* name, int32_t count) {
  return extension.CompareRangeNoCase(0, ZString(name), 0, count) == 0;
}

}  // namespace

void SetDecodedBytesLimit(int64_t bytes) { decodedBytesLimit.store(bytes > 0 ? bytes : 0); }

int64_t DecodedBytesLimit() { return decodedBytesLimit.load(); }

void LoadAiffFile(ZSampleBuffer& buffer, const ZString& path) {
  ZFileStream stream(path, ZFileStream::ModeRead);
  LoadAiff(buffer, stream);
}

void LoadFlacFile(ZSampleBuffer& buffer, const ZString& path, int32_t frameLimit) {
  ZFileStream stream(path, ZFileStream::ModeRead);
  LoadFlac(buffer, stream, frameLimit);
}

void ZSampleBuffer::LoadMp3File(const ZString& path) {
  ZFileStream stream(path, ZFileStream::ModeRead);
  LoadMp3(*this, stream);
}

void LoadAudioStream(ZSampleBuffer& buffer, ZStream& stream, const ZString& name, int32_t frameLimit) {
  constexpr int32_t kAll = 2147483647;
  const ZString extension = ExtractFileExtension(name);
  const int64_t start = stream.GetPosition();
  // Each reader must start where the caller's stream stood, which need not be 0. A reader that
  // failed may have left the position anywhere, hence the seek before every load.
  auto from = [&](auto&& load) {
    stream.Seek(start, ZStream::kFromStart);
    load();
  };
  if (ExtensionIs(extension, "wav", kAll)) return from([&] { buffer.ReadWav(stream); });
  if (ExtensionIs(extension, "aif", 3)) return from([&] { LoadAiff(buffer, stream); });
  if (ExtensionIs(extension, "zaf", kAll)) return from([&] { buffer.LoadZaf(stream); });
  if (ExtensionIs(extension, "flac", kAll)) return from([&] { LoadFlac(buffer, stream, frameLimit); });
  if (ExtensionIs(extension, "mp3", kAll)) return from([&] { LoadMp3(buffer, stream, frameLimit); });
  // Only a ZException counts as "not this format"; anything else, such as std::bad_alloc, ends the
  // whole load.
  auto attempt = [&](auto&& load) {
    try {
      from(load);
      return true;
    } catch (const ZException&) {
      return false;
    }
  };
  // The || chain stops at the first reader that succeeds, so the order decides which one wins.
  bool loaded = attempt([&] { buffer.ReadWav(stream); }) || attempt([&] { LoadAiff(buffer, stream); }) ||
                attempt([&] { buffer.LoadZaf(stream); }) || attempt([&] { LoadFlac(buffer, stream, frameLimit); });
  if (!loaded && (ExtensionIs(extension, "mpg", kAll) || ExtensionIs(extension, "mpeg", kAll)))
    loaded = attempt([&] { LoadMp3(buffer, stream, frameLimit); });
  if (!loaded) throw ZExceptionFromFormatter(ZString(), ZFormatter("Unknown audio format {0}.").ArgString(name), 0);
  if (buffer.Length() <= 0) ZException::Throw("Empty audio file.");
}

void LoadAudioFile(ZSampleBuffer& buffer, const ZString& path) {
  constexpr int32_t kAll = 2147483647;
  ZString extension = ExtractFileExtension(path);
  if (ExtensionIs(extension, "wav", kAll)) return buffer.LoadWavFile(path);
  if (ExtensionIs(extension, "aif", 3)) return LoadAiffFile(buffer, path);
  if (ExtensionIs(extension, "zaf", kAll)) return buffer.LoadZafFile(path);
  if (ExtensionIs(extension, "flac", kAll)) return LoadFlacFile(buffer, path, kAll);
  if (ExtensionIs(extension, "mp3", kAll)) return buffer.LoadMp3File(path);

  // No rewinding is needed here, unlike in LoadAudioStream: each loader gets the path and starts
  // afresh.
  auto attempt = [&](auto&& load) {
    try {
      load();
      return true;
    } catch (const ZException&) {
      return false;
    }
  };
  bool loaded = attempt([&] { buffer.LoadWavFile(path); }) || attempt([&] { LoadAiffFile(buffer, path); }) ||
                attempt([&] { buffer.LoadZafFile(path); }) ||
                attempt([&] { LoadFlacFile(buffer, path, kAll); });
  // MP3 is tried only for these two extensions, and last. Other unknown names fail without it.
  if (!loaded && (ExtensionIs(extension, "mpg", kAll) || ExtensionIs(extension, "mpeg", kAll)))
    loaded = attempt([&] { buffer.LoadMp3File(path); });
  if (!loaded) throw ZExceptionFromFormatter(ZString(), ZFormatter("Unknown audio format {0}.").ArgString(path), 0);
  if (buffer.Length() <= 0) ZException::Throw("Empty audio file.");
}
