// The image and sound codecs with libjpeg, libtiff, giflib, libFLAC and libmad as the
// module "kiverno-codecs.so": its one entry point gives this table. The programs define
// the functions of graphics/core/image_files.h and audio/audio_file.h that the module
// holds as calls through the table, opening the module at the first (codec_calls.cpp),
// so that a run which decodes none of these formats never maps their libraries.
#pragma once

#include <cstdint>

#include "audio/audio_file.h"
#include "graphics/core/image_files.h"

struct ZCodecEntries {
  void (*readJpeg)(ZBitmap&, ZStream&);
  void (*readTiffFile)(ZBitmap&, const ZString&);
  void (*readTiff)(ZBitmap&, ZStream&, const ZString&);
  void (*readGif)(ZBitmap&, ZStream&);
  void (*loadMp3)(ZSampleBuffer&, ZStream&, int32_t);
  void (*loadFlac)(ZSampleBuffer&, ZStream&, int32_t);
  void (*saveFlac)(const ZSampleBuffer&, ZStream&);
  void (*checkFlacEncodable)(const ZSampleBuffer&);
};

extern "C" const ZCodecEntries* kiverno_codec_entries();
