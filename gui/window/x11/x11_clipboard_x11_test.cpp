// The CLIPBOARD selection between two X connections (two clipboards, as two
// programs): text both ways, the 8-bit form, INCR both ways, our own selection,
// and an owner that went away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "core/exception.h"
#include "gui/window/clipboard.h"
#include "gui/window/x11/x11_clipboard.h"
#include "tests/support/x11_display.h"

namespace {

struct X11Clipboard : ::testing::Test {
  void SetUp() override {
    std::string why;
    a = ZX11Clipboard::Open(nullptr, why);
    b = a ? ZX11Clipboard::Open(nullptr, why) : nullptr;
    if (!a || !b) KV_NO_X11_DISPLAY(why);
  }
  // The text as one program copies and the other pastes it.
  static ZString Cross(ZX11Clipboard& from, ZX11Clipboard& to, const ZString& text) {
    {
      ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, &from};
      ClipboardSetText(text);
    }
    ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, &to};
    return ClipboardGetText();
  }
  std::unique_ptr<ZX11Clipboard> a, b;
};

TEST_F(X11Clipboard, TextCrossesBothWaysAlsoByIncr) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line \xC3\xA9 " + std::to_string(i) + "\n";
  for (size_t chunk : {size_t(256 * 1024), size_t(4096)}) {
    a->incrChunk = b->incrChunk = chunk;
    for (const std::string& text : {std::string("hello \xE2\x82\xAC"), big}) {
      ZString t = ZString::FromUtf8(text);
      EXPECT_EQ(Cross(*a, *b, t).ToUtf8(), text) << chunk << " " << text.size();
      EXPECT_EQ(Cross(*b, *a, t).ToUtf8(), text) << chunk << " " << text.size();
    }
  }
}

TEST_F(X11Clipboard, EightBitFormAndOwnDataAndBytesOfOtherFormats) {
  std::string error;
  std::vector<uint8_t> units{'a', 0, 0xAC, 0x20, 'b', 0, 0, 0};  // a, euro, b
  ASSERT_TRUE(a->Put(zclip::kUnicodeText, units, error)) << error;
  std::vector<uint8_t> got;
  ASSERT_EQ(b->Get(zclip::kText, got, error), ZClipboardBackend::Read::kOk) << error;
  EXPECT_EQ(got, (std::vector<uint8_t>{'a', '?', 'b', 0}));
  ASSERT_EQ(a->Get(zclip::kUnicodeText, got, error), ZClipboardBackend::Read::kOk);  // answered directly
  EXPECT_EQ(got, (std::vector<uint8_t>{'a', 0, 0xAC, 0x20, 'b', 0, 0, 0}));
  std::vector<uint8_t> blob(100000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 7);
  b->incrChunk = 1000;
  ASSERT_TRUE(b->Put(500, blob, error));
  ASSERT_EQ(a->Get(500, got, error), ZClipboardBackend::Read::kOk) << error;
  EXPECT_EQ(got, blob);
  EXPECT_EQ(a->Get(zclip::kUnicodeText, got, error), ZClipboardBackend::Read::kNoData);
}

// A paste of 64 K characters takes their bytes from an owner of 50 MiB, not the
// whole selection; a paste after one cut short gets its
// own text whole.
TEST_F(X11Clipboard, AReadTakesNoMoreThanItKeeps) {
  std::string error;
  const size_t keep = 65536;
  // By INCR, and in one property as large as a request may be.
  for (auto [size, chunk] : {std::pair<size_t, size_t>{50u << 20, 256 * 1024}, {8u << 20, 16u << 20}}) {
    SCOPED_TRACE(size);
    a->incrChunk = chunk;
    ASSERT_TRUE(a->Put(500, std::vector<uint8_t>(size, 'x'), error)) << error;
    std::vector<uint8_t> got;
    ASSERT_EQ(b->Get(500, got, error, keep), ZClipboardBackend::Read::kOk) << error;
    EXPECT_EQ(got.size(), keep);
    EXPECT_LE(b->lastReadBytes, keep + chunk);
    EXPECT_LE(b->lastReadBytes, size_t(2) << 20);
    const std::string small = "after \xE2\x82\xAC";
    EXPECT_EQ(Cross(*a, *b, ZString::FromUtf8(small)).ToUtf8(), small);
  }
  // Text: the units kept, from their UTF-8 start.
  a->incrChunk = 256 * 1024;
  std::string text(3u << 20, 'y');
  {
    ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, a.get()};
    ClipboardSetText(ZString::FromUtf8(text));
  }
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, b.get()};
  EXPECT_EQ(ClipboardGetText(1000).Length(), 2000);
  EXPECT_LE(b->lastReadBytes, size_t(256 * 1024) + 6004);
}

TEST_F(X11Clipboard, OwnerGoneLeavesNoData) {
  std::string error;
  ASSERT_TRUE(a->Put(zclip::kUnicodeText, {'x', 0, 0, 0}, error));
  a.reset();
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, b.get()};
  try {
    ClipboardGetText();
    FAIL() << "no exception";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8().rfind("No data present in clipboard. ", 0), 0u) << e.message.ToUtf8();
  }
}

}  // namespace
