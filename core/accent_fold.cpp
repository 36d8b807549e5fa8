/*
 * Binary searches a pair table sorted by its first column; a character without an entry comes back
 * unchanged.
 */
#include "core/accent_fold.h"

#include "core/accent_fold_table.inc"

char16_t FoldAccentLookup(char16_t c) {
  int lo = 0, hi = AccentFoldCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    char16_t k = AccentFoldTable[mid][0];
    if (k == c) return AccentFoldTable[mid][1];
    if (k < c)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return c;
}
