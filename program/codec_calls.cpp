// The codecs of kiverno-codecs.so as the programs call them (program/codec_module.h).
// These definitions are among the programs' own objects, so the linker never takes the
// same functions' objects (and their libraries) from the static libraries.
#include <mutex>
#include <string>

#include "core/exception.h"
#include "program/codec_module.h"
#include "program/program_modules.h"

namespace {

const ZCodecEntries& Codecs() {
  static std::once_flag opened;
  static const ZCodecEntries* entries = nullptr;
  static std::string why;
  std::call_once(opened, [] {
    using Entry = const ZCodecEntries* (*)();
    auto entry = reinterpret_cast<Entry>(OpenProgramModule("kiverno-codecs.so", "kiverno_codec_entries", why));
    entries = entry ? entry() : nullptr;
  });
  // As a reader that refuses the file, so that the picture's loader names the reason.
  if (entries == nullptr)
    ZException::Throw(ZString("The image and sound codecs did not load: ").Append(ZString::FromUtf8(why)),
                      zimage::kRefused);
  return *entries;
}

}  // namespace

void ReadJpegImage(ZBitmap& bitmap, ZStream& stream) { Codecs().readJpeg(bitmap, stream); }
void ReadTiffImage(ZBitmap& bitmap, const ZString& path) { Codecs().readTiffFile(bitmap, path); }
void ReadTiffImage(ZBitmap& bitmap, ZStream& stream, const ZString& name) { Codecs().readTiff(bitmap, stream, name); }
void ReadGifImage(ZBitmap& bitmap, ZStream& stream) { Codecs().readGif(bitmap, stream); }
void LoadMp3(ZSampleBuffer& buffer, ZStream& stream, int32_t frameLimit) { Codecs().loadMp3(buffer, stream, frameLimit); }
void LoadFlac(ZSampleBuffer& buffer, ZStream& stream, int32_t frameLimit) {
  Codecs().loadFlac(buffer, stream, frameLimit);
}
void SaveFlac(const ZSampleBuffer& buffer, ZStream& destination) { Codecs().saveFlac(buffer, destination); }
void CheckFlacEncodable(const ZSampleBuffer& buffer) { Codecs().checkFlacEncodable(buffer); }
