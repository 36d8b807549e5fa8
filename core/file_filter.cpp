/*
 * Builds filters from extension text and finds the first one in list order that takes a name's
 * extension.
 */
#include "core/file_filter.h"

#include "core/path.h"

ZFileFilter::ZFileFilter(const ZString& name, const ZString& extensionText) : name(name) {
  // Leaves the list empty, which makes this filter take every name.
  if (extensionText.IsEmpty()) return;
  extensionText.Split(';', extensions, ZString());
  extensions.Sort();
}

void ZFileFilterList::Add(const ZString& name, const ZString& extensionText) {
  filters.Add(new ZFileFilter(name, extensionText));
}

const ZFileFilter* ZFileFilterList::FindByExtension(const ZString& extension) const {
  for (int32_t i = 0; i < filters.Count(); ++i) {
    const ZFileFilter* f = filters[i];
    if (!f) continue;
    // Filters placed after such a one are never reached.
    if (f->extensions.IsEmpty()) return f;
    int32_t lo = 0, hi = f->extensions.Count() - 1;
    while (lo <= hi) {
      int32_t mid = lo + (hi - lo) / 2;
      // Among aif, flac, mp3, wav, a search for WAV probes indexes 1, 2 and 3.
      int32_t c = f->extensions[mid].CompareRangeNoCase(0, extension, 0, 0x7fffffff);
      if (c == 0) return f;
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
  }
  return nullptr;
}

bool ZFileFilterList::Matches(const ZString& nameOrPath) const {
  return FindByExtension(ExtractFileExtension(nameOrPath)) != nullptr;
}
