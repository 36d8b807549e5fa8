// The clipboard functions over the in-memory clipboard of headless runs: the text
// rules, the 8-bit fallback, data items both ways and the failures.
#include "gui/window/clipboard.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/exception.h"
#include "data/variant.h"
#include "data/data_item.h"
#include "data/load_save.h"

namespace {

struct Clipboard : ::testing::Test {
  ZMemoryClipboard memory;
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, &memory};

  void PutBytes(uint32_t format, std::vector<uint8_t> bytes) {
    std::string error;
    ASSERT_TRUE(memory.Put(format, bytes, error));
  }
  std::string Message(const std::function<void()>& f) {
    try {
      f();
    } catch (const ZException& e) {
      return e.message.ToUtf8();
    }
    return "(no exception)";
  }
};

TEST_F(Clipboard, TextComesBackWithLineEndsMadeLfAndControlsRemoved) {
  struct Case { std::u16string in; std::u16string out; };
  for (const Case& k : {Case{u"a\r\nb\rc\x01" u"d", u"a\nb\nc" u"d"}, Case{u"tab\there", u"tab\there"},
                        Case{u"\u20AC \U0001F3B9", u"\u20AC \U0001F3B9"}, Case{u"", u""}}) {
    ClipboardSetText(ZString::FromUtf16(k.in));
    EXPECT_EQ(ClipboardGetText().ToUtf8(), ZString::FromUtf16(k.out).ToUtf8());
  }
  // An empty text still puts its terminator on the clipboard.
  ClipboardSetText(ZString::FromUtf8(""));
  ZMemoryBlock block;
  ClipboardGetData(zclip::kUnicodeText, block);
  EXPECT_EQ(block.size, 2);
}

TEST_F(Clipboard, TextEndsAtTheFirstZeroWithinTheData) {
  // No terminator at all, and a zero in the middle.
  PutBytes(zclip::kUnicodeText, {'a', 0, 'b', 0});
  EXPECT_EQ(ClipboardGetText().ToUtf8(), "ab");
  PutBytes(zclip::kUnicodeText, {'a', 0, 0, 0, 'b', 0});
  EXPECT_EQ(ClipboardGetText().ToUtf8(), "a");
  PutBytes(zclip::kUnicodeText, {'a', 0, 'b'});  // an odd byte left over
  EXPECT_EQ(ClipboardGetText().ToUtf8(), "a");
}

// A read for a few characters takes as many units, and twice as many at most when its
// CR LF pairs left it short: never the whole clipboard.
TEST_F(Clipboard, ALimitedReadTakesTheStartOnly) {
  ClipboardSetText(ZString::FromUtf16(u"a\r\nb\r\ncdefgh"));
  EXPECT_EQ(ClipboardGetText(3).ToUtf8(), "a\nb\n");
  EXPECT_EQ(ClipboardGetText(5).ToUtf8(), "a\nb\ncdef");
  PutBytes(zclip::kText, {'x', 'y', 'z', 'w', 'v', 0});
  EXPECT_EQ(ClipboardGetText(2).ToUtf8(), "xy");
  std::vector<uint8_t> got;
  std::string error;
  ASSERT_EQ(memory.Get(zclip::kText, got, error, 3), ZClipboardBackend::Read::kOk);
  EXPECT_EQ(got.size(), 3u);
}

TEST_F(Clipboard, EightBitTextIsTheFallbackWidenedByteForByte) {
  PutBytes(zclip::kText, {'x', 0xE9, '\r', '\n', 'y', 0, 'z'});
  EXPECT_EQ(ClipboardGetText().ToUtf8(), "x\xC3\xA9\ny");
}

TEST_F(Clipboard, EmptyBlockChangesNothingAndMissingDataFails) {
  EXPECT_EQ(Message([] { ClipboardGetText(); }).rfind("No data present in clipboard. ", 0), 0u);
  ClipboardSetText(ZString::FromUtf8("kept"));
  ClipboardSetData(zclip::kUnicodeText, ZMemoryBlock());
  EXPECT_EQ(ClipboardGetText().ToUtf8(), "kept");
  ZMemoryBlock block;
  EXPECT_EQ(Message([&] { ClipboardGetData(77, block); }).rfind("No data present in clipboard. ", 0), 0u);
}

TEST_F(Clipboard, DataItemsRoundTripInBothFormsAndEmptyTextClears) {
  ZDataItem item("Preset");
  // Text values only: XML keeps no value types.
  item.SetAttribute(ZHashedKey("Gain"), ZVariant(ZString::FromUtf8("7")));
  item.AddSubItem(ZString::FromUtf8("Knob"))->SetAttribute(ZHashedKey("Label"), ZVariant(ZString::FromUtf8("\u00E9t\u00E9 \u20AC")));
  for (bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact" : "XML");
    EXPECT_EQ(Message([&] { CopyDataItemToClipboard(item, compact); }), "(no exception)");
    ZDataItem back("Other");
    EXPECT_EQ(Message([&] { PasteDataItemFromClipboard(back); }), "(no exception)");
    EXPECT_EQ(ToText(back).ToUtf8(), ToText(item).ToUtf8()) << compact;
    EXPECT_EQ(ClipboardGetText().ToUtf8()[0], compact ? '$' : '<');
  }
  ClipboardSetText(ZString::FromUtf8(""));
  ZDataItem cleared("x");
  cleared.SetAttribute(ZHashedKey("A"), ZVariant(int32_t(1)));
  PasteDataItemFromClipboard(cleared);
  EXPECT_EQ(ToText(cleared).ToUtf8(), ToText(ZDataItem("x")).ToUtf8());
}

}  // namespace
