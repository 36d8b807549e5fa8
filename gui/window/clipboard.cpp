#include "gui/window/clipboard.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/clock.h"
#include "core/exception.h"
#include "core/lock.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"
#include "io/memory_stream.h"

ZSlot<ZClipboardBackend> g_clipboardSlot;

namespace {

ZClipboardBackend& Backend() {
  static ZMemoryClipboard memory;
  ZClipboardBackend* b = g_clipboardSlot.Get();
  return b ? *b : memory;
}

// The system's text follows the message as a sentence of its own.
[[noreturn]] void Fail(const char* message, const std::string& systemText) {
  std::string sentence = systemText;
  if (!sentence.empty()) {
    if (sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = char(sentence[0] - 'a' + 'A');
    if (sentence.back() != '.' && sentence.back() != '!' && sentence.back() != '?') sentence += '.';
  }
  ZString text = ZString::FromUtf8(message);
  text.Append(ZString::FromUtf8(sentence));
  ZException::Throw(text);
}

// CR LF and a lone CR become LF; characters below 32 other than tab and LF go.
ZString CleanText(const std::u16string& units) {
  std::u16string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t c = units[i];
    if (c == u'\r') {
      if (i + 1 < units.size() && units[i + 1] == u'\n') continue;
      c = u'\n';
    }
    if (c < 32 && c != u'\t' && c != u'\n') continue;
    out.push_back(c);
  }
  return ZString::FromUtf16(out);
}

thread_local int64_t t_pasteStart = -1;
thread_local bool t_inWaitTurn = false;

}  // namespace

ZClipboardPaste::ZClipboardPaste() : outer_(t_pasteStart < 0) {
  if (outer_) t_pasteStart = ZNowMs();
}

ZClipboardPaste::~ZClipboardPaste() {
  if (outer_) t_pasteStart = -1;
}

int64_t ZClipboardPaste::StartedAt() { return t_pasteStart; }

void ClipboardWaitTurn() {
  if (t_inWaitTurn) return;
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* ws = windows ? windows->WindowSystem() : nullptr;
  if (!ws || ws->GuiThreadId() != ZCurrentThreadId()) return;
  t_inWaitTurn = true;
  try {
    ws->ProcessPendingMessages();
  } catch (...) {
    t_inWaitTurn = false;
    throw;
  }
  t_inWaitTurn = false;
}

bool ZMemoryClipboard::Put(uint32_t format, const std::vector<uint8_t>& bytes, std::string&) {
  std::lock_guard<std::mutex> hold(lock_);
  const bool primary = (format & zclip::kPrimary) != 0;
  (primary ? primaryFormat_ : format_) = format & ~zclip::kPrimary;
  (primary ? primaryBytes_ : bytes_) = bytes;
  return true;
}

ZClipboardBackend::Read ZMemoryClipboard::Get(uint32_t format, std::vector<uint8_t>& bytes, std::string&,
                                              size_t maxBytes) {
  std::lock_guard<std::mutex> hold(lock_);
  const bool primary = (format & zclip::kPrimary) != 0;
  const uint32_t held = primary ? primaryFormat_ : format_;
  if (held != (format & ~zclip::kPrimary) || held == 0) return Read::kNoData;
  const std::vector<uint8_t>& from = primary ? primaryBytes_ : bytes_;
  bytes.assign(from.begin(), from.begin() + std::min(from.size(), maxBytes));
  return Read::kOk;
}

void ClipboardSetData(uint32_t format, ZMemoryBlock block) {
  if (block.size < 1) return;
  if (block.size > int64_t(INT32_MAX)) Fail("System memory error occurred. ", "the data is too large");
  std::vector<uint8_t> bytes(block.data, block.data + block.size);
  std::string error;
  if (!Backend().Put(format, bytes, error)) Fail("Error accessing system clipboard. ", error);
}

void ClipboardGetData(uint32_t format, ZMemoryBlock& block, size_t maxBytes) {
  ZClipboardPaste paste;
  std::vector<uint8_t> bytes;
  std::string error;
  switch (Backend().Get(format, bytes, error, maxBytes)) {
    case ZClipboardBackend::Read::kNoData:
      Fail("No data present in clipboard. ", error);
    case ZClipboardBackend::Read::kFailed:
      Fail("Error accessing system clipboard. ", error);
    case ZClipboardBackend::Read::kOk:
      break;
  }
  block.Resize(int64_t(bytes.size()));
  if (!bytes.empty()) std::memcpy(block.data, bytes.data(), bytes.size());
}

void ClipboardSetText(const ZString& text, bool primary) {
  std::vector<uint8_t> units(size_t(text.Length() + 1) * 2, 0);
  for (int32_t i = 0; i < text.Length(); ++i) {
    char16_t c = text[i];
    units[size_t(i) * 2] = uint8_t(c & 0xFF);
    units[size_t(i) * 2 + 1] = uint8_t(c >> 8);
  }
  ZMemoryBlock block;
  block.Attach(units.data(), int64_t(units.size()));
  ClipboardSetData(zclip::kUnicodeText | (primary ? zclip::kPrimary : 0), block);
}

ZString ClipboardTextFromUnicode(const uint8_t* bytes, size_t size) {
  std::u16string units;
  // The text ends at the first zero unit within the data, or with the data.
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    units.push_back(c);
  }
  return CleanText(units);
}

ZString ClipboardTextFrom8Bit(const uint8_t* bytes, size_t size) {
  std::u16string units;
  for (size_t i = 0; i < size && bytes[i] != 0; ++i) units.push_back(char16_t(bytes[i]));
  return CleanText(units);
}

ZString ClipboardGetText(int32_t maxUnits, bool primary) {
  const uint32_t board = primary ? zclip::kPrimary : 0;
  // Every read below, the 8-bit one and the second one included, within one deadline.
  ZClipboardPaste paste;
  // The units asked for first; a text that its CR LF pairs and controls left short
  // is read again for twice as many, which gives them all for a text of CR LF pairs.
  // The 8-bit form is asked only when there is no text of the other: a read that
  // failed says why.
  auto read = [&](size_t units) {
    std::vector<uint8_t> bytes;
    std::string error;
    switch (Backend().Get(zclip::kUnicodeText | board, bytes, error, units * 2)) {
      case ZClipboardBackend::Read::kOk:
        return std::pair(ClipboardTextFromUnicode(bytes.data(), bytes.size()), bytes.size() / 2 >= units);
      case ZClipboardBackend::Read::kFailed:
        Fail("Error accessing system clipboard. ", error);
      case ZClipboardBackend::Read::kNoData:
        break;
    }
    ZMemoryBlock block;
    ClipboardGetData(zclip::kText | board, block, units);
    return std::pair(ClipboardTextFrom8Bit(block.data, size_t(block.size)), size_t(block.size) >= units);
  };
  const size_t units = maxUnits < INT32_MAX / 2 ? size_t(maxUnits) : SIZE_MAX / 8;
  auto [text, cut] = read(units);
  if (!cut || text.Length() >= maxUnits) return text;
  // The second read is a better one, not a must: what the first gave stays if it fails.
  try {
    return read(units * 2).first;
  } catch (const ZException&) {
    return text;
  }
}

void CopyDataItemToClipboard(const ZDataItem& item, bool compact) {
  if (compact) {
    ClipboardSetText(ToText(item));
    return;
  }
  ZMemoryStream stream;
  item.WriteXml(stream, false, false);
  std::string utf8(reinterpret_cast<const char*>(stream.Data()), size_t(stream.GetSize()));
  ClipboardSetText(ZString::FromUtf8(utf8));
}

void LoadDataItemFromClipboardText(ZDataItem& item, const ZString& text) {
  if (text.Length() == 0) {
    item.Clear();
    return;
  }
  bool wide = false;
  for (int32_t i = 0; i < text.Length() && !wide; ++i) wide = text[i] > 0xFF;
  ZMemoryStream stream;
  if (wide) {
    std::string utf8 = text.ToUtf8();
    stream.Write(utf8.data(), int64_t(utf8.size()));
  } else {
    std::string bytes(size_t(text.Length()), '\0');
    for (int32_t i = 0; i < text.Length(); ++i) bytes[size_t(i)] = char(text[i]);
    stream.Write(bytes.data(), int64_t(bytes.size()));
  }
  stream.Seek(0, ZStream::kFromStart);
  // Pasted text is outside input: a small packed item must not inflate without end.
  Load(item, stream, kPasteInflateLimit);
}

void PasteDataItemFromClipboard(ZDataItem& item) { LoadDataItemFromClipboardText(item, ClipboardGetText()); }
