/*
 * Holds the helpers that turn paths into system form and failures into exceptions.
 * ThrowSystemError ties them together: it fills the pattern with marked paths, appends the error
 * text and throws.
 */
#include "io/file_p.h"

#include <string.h>

#include "io/file.h"
#include "text/formatter.h"

namespace kv::io_internal {

bool ToSystemPath(const ZString& path, std::string* out) {
  *out = path.ToUtf8();
  return out->find('\0') == std::string::npos;
}

ZString ErrnoText(int err) {
  char buf[256];
  // This variant may return a text of its own and leave buf untouched, so the returned pointer is
  // what counts.
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return ZString::FromUtf8(text ? text : "");
}

ZString FormatMessage(const ZString& pattern, std::initializer_list<ZString> args) {
  ZFormatter f(pattern);
  for (const ZString& a : args) f.ArgString(a);
  return f.Result();
}

ZString FormatPathMessage(const ZString& pattern, std::initializer_list<ZString> paths) {
  ZFormatter f(pattern);
  for (const ZString& p : paths) f.ArgString(MarkLabelData(p));
  return f.Result();
}

void ThrowSystemError(const ZString& pattern, std::initializer_list<ZString> args, int err) {
  ZString message = FormatPathMessage(pattern, args);
  ZString text = err ? ErrnoText(err) : ZString();
  if (text.Length() != 0) {
    message.Append(ZString(" "));
    message.Append(text);
  }
  throw ZSystemError(message, err);
}

}  // namespace kv::io_internal
