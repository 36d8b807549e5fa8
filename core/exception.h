// ZException: the one exception type. Thrown by value, caught by reference, for
// every failure that is not a plain result (true/false, a count, -1).
//
// The code's high byte groups the kind: 0x1xx streams and files, 0x2xx network,
// 0x3xx graphics. Handlers show or log `message`; `context` is empty unless the
// thrower names a place (the XML reader: "line N").
#pragma once

#include <cstdint>

#include "core/slot.h"
#include "core/string.h"


class ZException {
 public:
  ZException(const ZString& context, const ZString& message, int32_t code)
      : context(context), message(message), code(code) {}
  ZException(const ZException&) = default;
  ZException& operator=(const ZException&) = default;
  virtual ~ZException() = default;

  // Throws with an empty context.
  [[noreturn]] static void Throw(const ZString& message, int32_t code = 0);

  ZString context;
  ZString message;
  int32_t code;
};

// Codes of the throws of the system.
namespace zexception_code {
constexpr int32_t kGeneral = 0;
constexpr int32_t kNotImplemented = 1;
constexpr int32_t kInvalidSeekOrigin = 2;
constexpr int32_t kStreamError = 0x100;
constexpr int32_t kOpenError = 0x101;
constexpr int32_t kNotInitialized = 0x102;
constexpr int32_t kNetworkStart = 0x200;
constexpr int32_t kHttpError = 0x201;
constexpr int32_t kGraphicsError = 0x300;
}  // namespace zexception_code

// Where a guard absorbs an exception that is not a ZException, it formats
// "SYSTEM EXCEPTION! {0}" with its own qualified name and hands the text here.
// The text goes nowhere visible: only to the sink, when one is registered.
void ReportSystemException(const ZString& text);

// Receives the reports; tests hold one for a scope to see which guard reported.
class ZSystemExceptionSink {
 public:
  virtual ~ZSystemExceptionSink() = default;
  virtual void Report(const ZString& text) = 0;
};
extern ZSlot<ZSystemExceptionSink> g_systemExceptionSinkSlot;

// Formats "SYSTEM EXCEPTION! {0}" with the guard's qualified name and reports it.
// Never throws.
void ReportSystemExceptionIn(const char* qualifiedName) noexcept;

// Runs fn inside the guard: a ZException or any other exception is absorbed.
// Returns true when fn returned normally.
template <typename Fn>
bool ZGuardedCall(const char* qualifiedName, Fn&& fn) noexcept {
  try {
    fn();
    return true;
  } catch (const ZException&) {
    return false;
  } catch (...) {
    ReportSystemExceptionIn(qualifiedName);
    return false;
  }
}
