// The clipboard: bytes under a clipboard format, text, and whole data items as text.
// The system side is a ZClipboardBackend in g_clipboardSlot (the X11 selection
// owner in x11/x11_clipboard.h); without one the clipboard lives in memory, as in
// headless runs.
//
//   ClipboardSetText(ZString::FromUtf8("hello"));
//   ZString t = ClipboardGetText();             // CR LF and lone CR come back as LF
//
// Every failure is a ZException whose message is a fixed text followed by the
// system's text for the error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/memory_block.h"
#include "core/slot.h"
#include "core/string.h"

class ZDataItem;

namespace zclip {
constexpr uint32_t kText = 1;          // 8-bit text with a terminating zero byte
constexpr uint32_t kUnicodeText = 13;  // UTF-16 units with a terminating zero unit
// With a format: the selection's own board (X11's PRIMARY), which selected text fills
// and a middle click pastes, beside the clipboard.
constexpr uint32_t kPrimary = 0x40000000;
}  // namespace zclip

class ZClipboardBackend {
 public:
  enum class Read { kOk, kNoData, kFailed };
  virtual ~ZClipboardBackend() = default;
  // Replaces the clipboard's contents with the bytes under the format. False with
  // the system's error text.
  virtual bool Put(uint32_t format, const std::vector<uint8_t>& bytes, std::string& error) = 0;
  // At most maxBytes of the data's start (for the text formats, of the bytes as
  // given here); no more than that is taken from another program.
  virtual Read Get(uint32_t format, std::vector<uint8_t>& bytes, std::string& error,
                   size_t maxBytes = SIZE_MAX) = 0;
};
extern ZSlot<ZClipboardBackend> g_clipboardSlot;

// The clipboard of a run without a display: one format's bytes at a time.
class ZMemoryClipboard : public ZClipboardBackend {
 public:
  bool Put(uint32_t format, const std::vector<uint8_t>& bytes, std::string& error) override;
  Read Get(uint32_t format, std::vector<uint8_t>& bytes, std::string& error, size_t maxBytes = SIZE_MAX) override;

 private:
  std::mutex lock_;
  uint32_t format_ = 0, primaryFormat_ = 0;
  std::vector<uint8_t> bytes_, primaryBytes_;
};

// One paste's reads share one deadline: a backend that waits for another program
// bounds every read under the scope from the time the outermost scope on the thread
// began. ClipboardGetText and ClipboardGetData open one.
class ZClipboardPaste {
 public:
  ZClipboardPaste();
  ~ZClipboardPaste();
  ZClipboardPaste(const ZClipboardPaste&) = delete;
  ZClipboardPaste& operator=(const ZClipboardPaste&) = delete;
  // When the outermost paste on this thread began (ZNowMs), or -1 outside one.
  static int64_t StartedAt();
  // Whether a paste is under way on this thread (a window's input handled meanwhile
  // may ask for another).
  static bool UnderWay() { return StartedAt() >= 0; }

 private:
  bool outer_ = false;
};

// A read waiting for another program gives the GUI thread this turn: the window
// system's pending input, paints and timers, so that the windows answer meanwhile.
// Nothing on other threads, nor inside a turn.
void ClipboardWaitTurn();

// An empty block does nothing; blocks of 2^31 bytes or more are refused.
void ClipboardSetData(uint32_t format, ZMemoryBlock block);
void ClipboardGetData(uint32_t format, ZMemoryBlock& block, size_t maxBytes = SIZE_MAX);
// primary: the selection's board (zclip::kPrimary) instead of the clipboard.
void ClipboardSetText(const ZString& text, bool primary = false);
// At most maxUnits of the text's start are read (line ends and removed controls
// aside): a paste that keeps 64 K characters takes no more from a clipboard of GBs.
ZString ClipboardGetText(int32_t maxUnits = INT32_MAX, bool primary = false);
// The clipboard text as ClipboardGetText gives it, from raw clipboard bytes: the
// units up to the first zero within the data, line ends made LF, control
// characters other than tab and LF removed.
ZString ClipboardTextFromUnicode(const uint8_t* bytes, size_t size);
ZString ClipboardTextFrom8Bit(const uint8_t* bytes, size_t size);

// A data item as clipboard text: its compact '$' form, or its XML document.
void CopyDataItemToClipboard(const ZDataItem& item, bool compact);
// Replaces the item with the clipboard's text (cleared when the text is empty).
void PasteDataItemFromClipboard(ZDataItem& item);
// The paste's loading of a text, for the paste and its fuzz target.
void LoadDataItemFromClipboardText(ZDataItem& item, const ZString& text);
// Packed forms of a pasted item may inflate to at most this many bytes.
constexpr int64_t kPasteInflateLimit = int64_t(256) << 20;
