// A favourites file on arbitrary bytes: the bounded load never throws, and the
// menu's paths come out sorted.
#include <cstdint>
#include <cstdlib>

#include "data/data_item.h"
#include "gui/lists/directory_operations.h"
#include "gui/lists/directory_settings.h"
#include "gui/lists/favourite_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDataItem tree;
  if (!LoadBoundedTreeBytes(data, static_cast<int64_t>(size), tree, kMaxFavouritesSize, kMaxFavouritesInflated))
    return 0;
  ZStringArray paths;
  FavouritePathsFromTree(tree, paths);
  for (int32_t i = 1; i < paths.Count(); ++i)
    if (CompareDirectoryNames(paths[i - 1], paths[i]) > 0) std::abort();
  return 0;
}
