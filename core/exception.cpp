/*
 * Throws with an empty context and passes report texts to the registered sink, if there is one.
 */
#include "core/exception.h"

void ZException::Throw(const ZString& message, int32_t code) {
  throw ZException(ZString(), message, code);
}

ZSlot<ZSystemExceptionSink> g_systemExceptionSinkSlot;

void ReportSystemException(const ZString& text) {
  if (ZSystemExceptionSink* sink = g_systemExceptionSinkSlot.Get()) sink->Report(text);
}

void ReportSystemExceptionIn(const char* qualifiedName) noexcept {
  // Building the text or the sink may throw, which would terminate a noexcept function.
  try {
    ZString text = "SYSTEM EXCEPTION! ";
    text.Append(ZString::FromLatin1(qualifiedName));
    ReportSystemException(text);
  } catch (...) {
  }
}
