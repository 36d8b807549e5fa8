/*
 * Turns bytes into base64 text and back, three bytes to four characters, through a 24-bit value.
 * Encoding and decoding share no state but must agree on the alphabet: the table's order and the
 * ranges in ValueOf describe the same 64 values.
 */
#include "io/base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";

// Gives -1 for whatever is outside the alphabet, "=" included, so the decoder tests for padding
// first.
int ValueOf(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'-') return 63;
  return -1;
}

}  // namespace

void AppendBase64PlusMinus(ZString& out, const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  char16_t group[4];
  out.Reserve(kv::core_internal::CheckedLength(out.Length() + static_cast<int64_t>((n + 2) / 3 * 4)));
  for (size_t i = 0; i < n; i += 3) {
    // The last group may hold one or two bytes. The single byte 0xFF gives v = 0xFF0000, then the
    // values 63 and 48, so the text is "-w==".
    size_t left = n - i < 3 ? n - i : 3;
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (left > 1) v |= uint32_t{bytes[i + 1]} << 8;
    if (left > 2) v |= bytes[i + 2];
    group[0] = kAlphabet[v >> 18];
    group[1] = kAlphabet[(v >> 12) & 63];
    group[2] = left > 1 ? kAlphabet[(v >> 6) & 63] : u'=';
    group[3] = left > 2 ? kAlphabet[v & 63] : u'=';
    out.AppendUtf16(group, 4);
  }
}

std::vector<uint8_t> DecodeBase64PlusMinus(const ZString& text, int32_t from) {
  std::vector<uint8_t> out;
  int32_t n = text.Length();
  if (from < 0) from = 0;
  out.reserve(static_cast<size_t>(n > from ? n - from : 0) / 4 * 3 + 3);
  uint32_t acc = 0;
  int pending = 0;
  for (int32_t i = from; i < n; ++i) {
    char16_t c = text[i];
    if (c == u'\n') continue;
    if (c == u'=') break;
    int v = ValueOf(c);
    if (v < 0) {
      pending = 0;
      break;
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++pending == 4) {
      out.push_back(static_cast<uint8_t>(acc >> 16));
      out.push_back(static_cast<uint8_t>(acc >> 8));
      out.push_back(static_cast<uint8_t>(acc));
      acc = 0;
      pending = 0;
    }
  }
  // Two characters carry 12 bits and three carry 18; the surplus low bits are dropped. "-w" leaves
  // acc = 4080, and 4080 >> 4 is 255 again. A single leftover character has only 6 bits and yields
  // nothing.
  if (pending == 3) {
    out.push_back(static_cast<uint8_t>(acc >> 10));
    out.push_back(static_cast<uint8_t>(acc >> 2));
  } else if (pending == 2) {
    out.push_back(static_cast<uint8_t>(acc >> 4));
  }
  return out;
}
