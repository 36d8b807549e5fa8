// Help texts of controls turned into the documentation's HTML: the conversion and
// the removal of icon tags end on any text, and neither grows it beyond the longest
// replacement of its shortest tag.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gui/dialogs/documentation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ZString text = ZString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const int64_t in = text.Length();
  // "<cred>" (6) becomes "<span class=\"cred\">" (19): no tag grows by more than that.
  const ZString html = ConvertHelpMarkupToHtml(text);
  if (html.Length() > 4 * in) std::abort();
  // Each icon tag (at least 10 characters) gives way to at most "This".
  ZString stripped = html;
  RemoveIconTags(stripped);
  if (stripped.Length() > html.Length()) std::abort();
  ZString direct = text;
  RemoveIconTags(direct);
  if (direct.Length() > in) std::abort();
  return 0;
}
