#include "core/content_ref.h"
#include "text/formatter.h"

ZContentRef& ZContentRef::FromFormatter(ZContentRef& result, const ZFormatter& formatter,
                                        uint8_t textAlignment) {
  return FromText(result, formatter.Result(), textAlignment);
}
