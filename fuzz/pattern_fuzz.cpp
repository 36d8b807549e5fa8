// Placeholder patterns, scanned texts, date texts and search filters from
// arbitrary bytes: the first line is the pattern (or filter), the rest the text.
// Nothing may fail but the parse error of an unterminated placeholder, and the
// formatter may never write more than the pattern's literal text plus its
// arguments.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/datetime.h"
#include "core/exception.h"
#include "text/formatter.h"
#include "text/scanner.h"
#include "text/search_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t cut = all.find('\n');
  ZString pattern = ZString::FromUtf8(all.substr(0, cut));
  ZString text = ZString::FromUtf8(cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1));

  try {
    ZFormatter f(pattern);
    f.ArgInt(-1234567890123LL)
        .ArgUnsigned(~0ull)
        .ArgDouble(-1e300)
        .ArgString(text)
        .ArgChar(0)
        .ArgIntRadix(-5, 2);
    for (int i = 0; i < 30; ++i) f.ArgDouble(0.5);
    // Each argument is at most a few hundred characters.
    if (f.Result().Length() > pattern.Length() + 36 * 400 + text.Length()) abort();
  } catch (const ZException&) {
  }

  try {
    ZScanner s(pattern, text);
    int64_t a = 0;
    int32_t b = 0;
    int16_t c = 0;
    uint8_t d = 0;
    double e = 0;
    float g = 0;
    s.GetInt64(a).GetInt(b).GetShort(c).GetByte(d).GetDouble(e).GetFloat(g);
    for (int i = 0; i < 30; ++i) s.GetInt(b);
  } catch (const ZException&) {
  }

  if (std::isinf(ToDouble(text)) || std::isnan(ToDouble(pattern))) abort();

  ZDateTime t;
  try {
    t.Parse(text);
  } catch (const ZException&) {
  }
  ZDateTime back;
  back.ParseDate(t.DateToText());
  if (back.year != t.year || back.month != t.month || back.day != t.day) abort();

  ZSearchFilter filter;
  filter.SetText(pattern);
  filter.Matches(text);
  return 0;
}
