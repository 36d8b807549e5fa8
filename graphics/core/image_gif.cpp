// GIF reading on giflib: the first image only, into the compact form. giflib reports
// failures through return codes, and the input function never lets an exception
// into it.
#include <gif_lib.h>

#include <algorithm>

#include "core/exception.h"
#include "graphics/core/image_files.h"
#include "io/stream.h"

namespace {

int GifReadFromStream(GifFileType* gif, GifByteType* buffer, int count) {
  try {
    return int(static_cast<ZStream*>(gif->UserData)->Read(buffer, count));
  } catch (const ZException&) {
    return 0;
  } catch (...) {
    return 0;
  }
}

// Closes the decoder on every path.
struct GifDecoder {
  GifFileType* gif = nullptr;
  ~GifDecoder() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

}  // namespace

void ReadGifImage(ZBitmap& bitmap, ZStream& stream) {
  bitmap.Clear();
  GifDecoder d;
  int error = 0;
  d.gif = DGifOpen(&stream, GifReadFromStream, &error);
  if (!d.gif) ZException::Throw("Error initiating GIF input.");
  GifFileType* gif = d.gif;
  for (bool found = false; !found;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) ZException::Throw("Error loading GIF image.");
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE:
        if (DGifGetImageDesc(gif) == GIF_ERROR) ZException::Throw("Error loading GIF image.");
        found = true;
        break;
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) ZException::Throw("Error loading GIF image.");
        while (block)
          if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) ZException::Throw("Error loading GIF image.");
        break;
      }
      case TERMINATE_RECORD_TYPE:
        ZException::Throw("No images found in the GIF file.");
      default:
        break;
    }
  }
  const int32_t width = gif->Image.Width, height = gif->Image.Height;
  if (width < 0 || height < 0 || !zimage::FitsPixelLimit(width, height))
    ZException::Throw("Error loading GIF image.");
  ZColor palette[256];
  for (ZColor& c : palette) c = ZColor(0xFFFFFFFFu);
  const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  if (map && map->Colors) {
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
      const GifColorType& c = map->Colors[i];
      palette[i] = ZColor(0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
    }
  } else {
    ZColor::InitWebPalette(palette);
  }
  bitmap.AttachSystemBitmap(width, height, palette);
  if (bitmap.IsEmpty()) return;
  uint8_t* indices = bitmap.Indices();
  auto readRow = [&](int32_t y) {
    if (DGifGetLine(gif, indices + size_t(y) * size_t(width), width) == GIF_ERROR)
      ZException::Throw("Error loading GIF image data.");
  };
  if (gif->Image.Interlace) {
    static constexpr int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int32_t y = kStart[pass]; y < height; y += kStep[pass]) readRow(y);
  } else {
    for (int32_t y = 0; y < height; ++y) readRow(y);
  }
}
