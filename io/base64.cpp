#include "io/base64.h"

std::vector<uint8_t> DecodeBase64PlusMinus(const ZString& text, int32_t from) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(text.Length()) * 3 / 4 + 3);
  uint32_t group = 0;
  int bits = 0;
  for (int32_t i = from; i < text.Length(); ++i) {
    char16_t c = text[i];
    int v;
    if (c >= u'A' && c <= u'Z')
      v = c - u'A';
    else if (c >= u'a' && c <= u'z')
      v = c - u'a' + 26;
    else if (c >= u'0' && c <= u'9')
      v = c - u'0' + 52;
    else if (c == u'+')
      v = 62;
    else if (c == u'-')
      v = 63;
    else if (c == u'\n')
      continue;
    else
      break;  // "=" and anything else outside the alphabet end the text
    group = (group << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(group >> bits));
    }
  }
  return out;
}
