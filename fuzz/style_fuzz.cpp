// Style files on arbitrary bytes: the resource library is read, then the textured
// style is built from it. Bad input fails with a ZException, never a crash, and
// what a built style answers stays inside its tables.
#include <cstdint>
#include <cstdlib>

#include "core/exception.h"
#include "fuzz/scratch_folders.h"
#include "graphics/core/font.h"
#include "gui/styles/textured_style.h"
#include "io/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A style's fonts send the loader to the system font scan, which makes and caches
  // in the standard folders.
  static const bool started = (UseScratchFolders("kv-style-fuzz-home"), ZFont::InitLibrary(), true);
  (void)started;
  ZMemoryStream stream;
  stream.Attach(data, int64_t(size));
  ZTexturedStyle style;
  try {
    style.LoadResources(stream);
    style.SetExtraScale(size > 0 && (data[0] & 1) ? 1.5 : 1.0);
    style.Build(nullptr);
  } catch (const ZException&) {
    return 0;
  }
  for (int32_t type = -1; type <= kControlTypeCount; ++type) {
    const ZPoint b = style.GetFrameBorders(type, 0);
    (void)b;
    if (style.GetCaptionHeight(type, 2, false) < -(1 << 30)) std::abort();
  }
  for (int32_t i : {-1, 0, 137, 138}) (void)style.GetStandardIcon(i, nullptr, 0);
  for (int32_t i : {-1, 0, 15, 16}) (void)style.GetCursor(i, nullptr, 0);
  for (int32_t i : {-1, 0, 49, 50}) (void)style.GetMetric(i);
  return 0;
}
