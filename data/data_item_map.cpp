/*
 * Walks every bucket to delete each non-null item before the base drops the entries that point at
 * it.
 */
#include "data/data_item_map.h"

void ZDataItemMap::Clear(bool keepEntries, bool freeTable) {
  if (!keepEntries) {
    for (int32_t b = 0; b < BucketCount(); ++b) {
      const Bucket& bucket = BucketAt(b);
      for (int32_t i = 0; i < bucket.Count(); ++i)
        if (ZDataItem* item = bucket.At(i).value) item->Delete();
    }
  }
  Base::Clear(true, freeTable);
}
