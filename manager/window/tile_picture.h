// The picture of a plug-in tile, read from the manager's picture folder. The folder is
// filled from the server: a picture is refused by its header, before it is decoded,
// when it is larger than any tile needs.
#pragma once

#include <cstdint>

#include "core/string.h"

class ZBitmap;

// A tile's client is 210 pixels wide and shows the picture at half its pixels; this
// leaves room for the largest window scales.
inline constexpr int32_t kMaxTilePictureSide = 2048;

// Reads the PNG file into picture; throws a ZException for a file that is no regular
// file, a picture wider or higher than kMaxTilePictureSide, or a broken one.
void ReadTilePicture(const ZString& file, ZBitmap& picture);
