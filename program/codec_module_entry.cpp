// The one entry point of kiverno-codecs.so (program/codec_module.h).
#include "program/codec_module.h"

extern "C" const ZCodecEntries* kiverno_codec_entries() {
  // Filled by position, so the order must follow the fields of ZCodecEntries; the casts each pick
  // one ReadTiffImage overload.
  static const ZCodecEntries entries{
      &ReadJpegImage,
      static_cast<void (*)(ZBitmap&, const ZString&)>(&ReadTiffImage),
      static_cast<void (*)(ZBitmap&, ZStream&, const ZString&)>(&ReadTiffImage),
      &ReadGifImage,
      &LoadMp3,
      &LoadFlac,
      &SaveFlac,
      &CheckFlacEncodable,
  };
  // Static storage keeps the table valid after the call.
  return &entries;
}
