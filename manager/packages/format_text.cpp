/*
 * Fills a pattern's placeholder with one string by way of ZFormatter.
 */
#include "manager/packages/format_text.h"

#include "text/formatter.h"

ZString Format1(const char* pattern, const ZString& arg) {
  return ZFormatter(pattern).ArgString(arg).Result();
}
