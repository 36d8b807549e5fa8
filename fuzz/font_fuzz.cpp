// Font loading on arbitrary bytes: a face that loads measures, lays out and renders
// text; bad input fails with one of the font code's own messages.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/exception.h"
#include "fuzz/scratch_folders.h"
#include "graphics/core/alpha_mask.h"
#include "graphics/core/font.h"
#include "io/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A face the loader does not know sends it to the system font scan.
  static const bool started = (UseScratchFolders("kv_font_fuzz"), ZFont::InitLibrary(), true);
  (void)started;
  ZMemoryStream stream;
  stream.Attach(data, int64_t(size));
  ZFont font;
  try {
    font.LoadFromDefinition(stream, size > 0 && (data[0] & 1), size > 1 && (data[1] & 1), 14, 0);
  } catch (const ZException& e) {
    const std::string m = e.message.ToUtf8();
    if (m != "Invalid file contents. Unknown font file format." &&
        m != "Invalid file contents. Invalid font file format." && m != "Invalid font family name." &&
        m != "Unable to accept required font size.")
      std::abort();
    return 0;
  }
  if (!font.face) std::abort();
  const ZString text = ZString::FromUtf8("Ab g\xC3\xA9\xE2\x82\xAC\n\tz");
  const ZPoint extent = ZFont::GetTextExtent(font, text);
  if (extent.x < 0 || extent.y < 0) std::abort();
  ZAlphaMask mask;
  if (extent.x < 4096 && extent.y < 4096) ZFont::RenderTextMask(font, text, &mask, true);
  for (uint16_t code : {0, 32, 65, 255, 256, 0x20AC, 0xFFFF}) {
    const ZGlyph* g = ZFont::GetGlyph(font.face, code);
    if (g->mask) {
      uint32_t sum = 0;
      for (int32_t i = 0; i < g->mask->Width() * g->mask->Height(); ++i) sum += g->mask->Data()[i];
      (void)sum;
    }
  }
  return 0;
}
