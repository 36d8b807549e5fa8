#include "core/exception.h"

void ZException::Throw(const ZString& message, int32_t code) {
  throw ZException(ZString(), message, code);
}

void ReportSystemException(const ZString&) {}
