// Private to the file layer: path conversion and message composition for failed
// system calls.
#pragma once

#include <cerrno>
#include <initializer_list>
#include <string>

#include "core/exception.h"
#include "core/string.h"

namespace kv::io_internal {

// The UTF-8 form the system takes. False for a path with an embedded zero,
// which the system would silently cut short.
bool ToSystemPath(const ZString& path, std::string* out);

// The system's text for an errno value (UTF-8, as the C library gives it).
ZString ErrnoText(int err);

// Fills the numbered placeholders of pattern with args.
ZString FormatMessage(const ZString& pattern, std::initializer_list<ZString> args);

// Fills the numbered placeholders of pattern with paths, each marked as data so that a
// text in the style's capitals shows it as it is (core/string.h, MarkLabelData).
ZString FormatPathMessage(const ZString& pattern, std::initializer_list<ZString> paths);

// Throws pattern formatted with args (paths, marked as data), followed by a blank and the text of err
// when there is one; empty context, code 0 (a ZSystemError carrying err).
[[noreturn]] void ThrowSystemError(const ZString& pattern, std::initializer_list<ZString> args, int err);

// Keeps errno across clean-up calls so the message names the call that failed.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  int value() const { return saved_; }

 private:
  int saved_;
};

}  // namespace kv::io_internal
