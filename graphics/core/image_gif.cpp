// GIF reading on giflib: the first image only, into the compact form, with the
// transparent index of its graphic control extension and its place on the logical
// screen. giflib reports failures through return codes, and the input function
// never lets an exception into it.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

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

// Puts the frame at (left, top) of a transparent canvas, cutting off what lies beyond
// it. The canvas stays compact when one index can stand for the pixels the frame
// leaves uncovered: the transparent one, else the first the frame does not use
// (looking from the end of the colour map on); with all 256 in use it is expanded.
void PlaceFrame(ZBitmap& bitmap, ZColor* palette, int colours, int transparent,
                const std::vector<uint8_t>& frame, int32_t width, int32_t height, int32_t left, int32_t top,
                int32_t canvasWidth, int32_t canvasHeight) {
  const int32_t right = std::min(canvasWidth, left + width), bottom = std::min(canvasHeight, top + height);
  auto at = [&](int32_t x, int32_t y) { return frame[size_t(y - top) * size_t(width) + size_t(x - left)]; };
  int background = transparent;
  if (background < 0) {
    bool used[256] = {};
    for (int32_t y = top; y < bottom; ++y)
      for (int32_t x = left; x < right; ++x) used[at(x, y)] = true;
    for (int k = 0; k < 256 && background < 0; ++k)
      if (!used[(colours + k) % 256]) background = (colours + k) % 256;
    if (background >= 0) palette[background].value &= 0x00FFFFFFu;
  }
  if (background >= 0) {
    bitmap.AttachSystemBitmap(canvasWidth, canvasHeight, palette);
    if (bitmap.IsEmpty()) return;
    uint8_t* out = bitmap.Indices();
    std::memset(out, background, size_t(canvasWidth) * size_t(canvasHeight));
    for (int32_t y = top; y < bottom; ++y)
      for (int32_t x = left; x < right; ++x) out[size_t(y) * size_t(canvasWidth) + size_t(x)] = at(x, y);
  } else {
    bitmap.SetSize(canvasWidth, canvasHeight);
    ZColor* out = bitmap.Pixels();
    std::fill_n(out, size_t(canvasWidth) * size_t(canvasHeight), ZColor(0u));
    for (int32_t y = top; y < bottom; ++y)
      for (int32_t x = left; x < right; ++x)
        out[size_t(y) * size_t(canvasWidth) + size_t(x)] = palette[at(x, y)];
  }
}

}  // namespace

void ReadGifImage(ZBitmap& bitmap, ZStream& stream) {
  bitmap.Clear();
  GifDecoder d;
  int error = 0;
  d.gif = DGifOpen(&stream, GifReadFromStream, &error);
  if (!d.gif) ZException::Throw("Error initiating GIF input.");
  GifFileType* gif = d.gif;
  int transparent = -1;  // from the last graphic control extension before the image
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
        // block[0] is the length: flags, delay (2 bytes), transparent index.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
          transparent = (block[1] & 1) ? block[4] : -1;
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
  // A frame that fits the logical screen is placed on it at its position. A larger
  // one is the whole image, its position dropped: such a file's screen size (often
  // 0) cannot be trusted.
  const bool placed = width <= gif->SWidth && height <= gif->SHeight &&
                      (width < gif->SWidth || height < gif->SHeight || gif->Image.Left || gif->Image.Top);
  const int32_t canvasWidth = placed ? gif->SWidth : width, canvasHeight = placed ? gif->SHeight : height;
  if (!zimage::FitsPixelLimit(canvasWidth, canvasHeight)) ZException::Throw("Error loading GIF image.");
  ZColor palette[256];
  for (ZColor& c : palette) c = ZColor(0xFFFFFFFFu);
  const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  int colours = 216;
  if (map && map->Colors) {
    colours = std::min(map->ColorCount, 256);
    for (int i = 0; i < colours; ++i) {
      const GifColorType& c = map->Colors[i];
      palette[i] = ZColor(0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
    }
  } else {
    ZColor::InitWebPalette(palette);
  }
  if (transparent >= 0) palette[transparent].value &= 0x00FFFFFFu;

  // The frame's rows: straight into the bitmap when the frame is the image.
  std::vector<uint8_t> frame;
  if (placed) {
    frame.resize(size_t(width) * size_t(height));
  } else {
    bitmap.AttachSystemBitmap(width, height, palette);
    if (bitmap.IsEmpty()) return;
  }
  uint8_t* indices = placed ? frame.data() : bitmap.Indices();
  auto readRow = [&](int32_t y) {
    if (width > 0 && DGifGetLine(gif, indices + size_t(y) * size_t(width), width) == GIF_ERROR)
      ZException::Throw("Error loading GIF image data.");
  };
  if (gif->Image.Interlace) {
    static constexpr int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int32_t y = kStart[pass]; y < height; y += kStep[pass]) readRow(y);
  } else {
    for (int32_t y = 0; y < height; ++y) readRow(y);
  }
  if (placed)
    PlaceFrame(bitmap, palette, colours, transparent, frame, width, height, gif->Image.Left, gif->Image.Top,
               canvasWidth, canvasHeight);
}
