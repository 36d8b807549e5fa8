/*
 * Defines the ZContentRef and ZException factories that take a formatter; both read its text at
 * the call, so feed the arguments first.
 */
#include "core/content_ref.h"
#include "core/exception.h"
#include "text/formatter.h"

ZContentRef& ZContentRef::FromFormatter(ZContentRef& result, const ZFormatter& formatter,
                                        uint8_t textAlignment) {
  return FromText(result, formatter.Result(), textAlignment);
}

ZException ZException::FromFormatter(const ZString& context, const ZFormatter& formatter, int32_t code) {
  return ZException(context, formatter.Result(), code);
}
