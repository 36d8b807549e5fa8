// The codecs' stream side: line reading through a buffered reader, headers, writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/memory_stream.h"
#include "tests/support/stream_helpers.h"
#include "text/buffered_io.h"
#include "text/text_codec.h"

namespace {

using kvtest::MemoryOf;

// Collects lines until ReadLine reports the end. Both the codec and the reader's buffer size vary,
// so the same bytes can be cut at different places.
std::vector<std::u16string> Lines(const ZTextCodec& codec, const std::string& bytes, int64_t capacity,
                                  bool header = false) {
  MemoryOf m(bytes);
  // The header is taken straight from the memory stream, so this must come before the reader
  // starts filling its buffer from the same position.
  if (header) codec.ReadHeader(m);
  ZBufferedReader reader(m, capacity);
  std::vector<std::u16string> lines;
  ZString line;
  while (codec.ReadLine(reader, line)) lines.push_back(line.ToU16());
  // The failing last call must clear the string, not leave the previous line in it.
  EXPECT_TRUE(line.IsEmpty());
  return lines;
}

TEST(CodecLines, EveryCodecAndBufferSize) {
  using L = std::vector<std::u16string>;
  struct Case {
    const char* codec;
    std::string bytes;
    // A closing line feed adds no empty line after it, while an empty line between two others is
    // kept.
    L lines;
  };
  const Case cases[] = {
      {"", "a\r\n\nb\rc", L{u"a", u"", u"bc"}},
      {"", std::string("x\0y", 3), L{u"x", u"y"}},
      {"utf-8", "\xEF\xBB\xBFl\xC3\xA9\nz\xF0\x9F\x8E\xB5\n", L{u"l\u00E9", u"z\xD83C\xDFB5"}},
      {"utf-8", "ab\xC3", L{u"ab\u0001"}},  // a sequence cut by the end of the data
      {"utf-8", "\xC3\n", L{u"\u0001"}},    // a line feed that breaks a sequence still ends the line
      {"KOI8-R", "\xC1\xC2\r\n\xF7", L{u"\u0430\u0431", u"\u0412"}},
      {"windows-1252", "\x80\n", L{u"\u20AC"}},
      {"utf-16", std::string("A\0\r\0\n\0B\0", 8), L{u"A", u"B"}},
      {"utf-16", std::string("\x16\x04\n\0C", 5), L{u"\u0416"}},  // an odd last byte is dropped
  };
  for (const Case& c : cases) {
    // 1024 holds each case whole; 3 and 2 split four-byte sequences across refills, and 3 also
    // cuts two-byte units in half.
    for (int64_t capacity : {1024, 3, 2}) {
      EXPECT_EQ(Lines(FindTextCodec(ZString(c.codec)), c.bytes, capacity), c.lines)
          << c.codec << " capacity " << capacity;
    }
  }
  // Long lines are gathered in blocks without losing characters.
  std::string longLine(1000, 'q');
  // The second line has no line feed, so the end of the data must deliver it in full.
  EXPECT_EQ(Lines(Utf8Codec(), longLine + "\n" + longLine, 7),
            (L{std::u16string(1000, u'q'), std::u16string(1000, u'q')}));
}

TEST(CodecLines, Utf16Header) {
  // The literal is split after \xFE because the following A would otherwise be read as another hex
  // digit. The count of 10 keeps the embedded zeros.
  EXPECT_EQ(Lines(Utf16Codec(),
                  std::string("\xFF\xFE"
                              "A\0\r\0\n\0B\0",
                              10),
                  1024, true),
            (std::vector<std::u16string>{u"A", u"B"}));
  // The mark's two bytes in swapped order are readable but wrong, which gives code 0; the single
  // byte below fails as a short read with code 256.
  MemoryOf wrong(std::string("\xFE\xFF", 2));
  try {
    Utf16Codec().ReadHeader(wrong);
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(e.code, 0);
  }
  MemoryOf shortOne("\xFF");
  try {
    Utf16Codec().ReadHeader(shortOne);
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Could not read the required data from stream.");
    EXPECT_EQ(e.code, 256);
  }
  ZMemoryStream out;
  Utf16Codec().WriteHeader(out);
  Utf8Codec().WriteHeader(out);
  // The UTF-8 codec writes no header, so only the two UTF-16 bytes are there.
  EXPECT_EQ(out.GetSize(), 2);
  EXPECT_EQ(out.Data()[0], 0xFF);
  EXPECT_EQ(out.Data()[1], 0xFE);
}

TEST(CodecWriter, WriteLineInEveryCodecAndSmallBuffers) {
  const ZString text = ZString::FromUtf16(u"\u00E9\u20AC\u0416\xD83C\xDFB5");
  struct Case {
    const char* codec;
    // Characters a code page lacks are left out: windows-1252 keeps two of the four, KOI8-R one.
    // UTF-8 joins the surrogate pair into four bytes.
    std::string bytes;
  };
  const Case cases[] = {
      {"", std::string("\xE9\xAC\x16\x3C\xB5\n", 6)},
      {"utf-8", "\xC3\xA9\xE2\x82\xAC\xD0\x96\xF0\x9F\x8E\xB5\n"},
      {"utf-16", std::string("\xE9\0\xAC\x20\x16\x04\x3C\xD8\xB5\xDF\n\0", 12)},
      {"windows-1252", "\xE9\x80\n"},
      {"KOI8-R", "\xF6\n"},
  };
  for (const Case& c : cases) {
    for (int64_t capacity : {1024, 4, 5}) {
      MemoryOf m("");
      {
        // The inner scope ends the writer before the contents are compared, as nothing here
        // flushes it explicitly.
        ZBufferedWriter writer(m, capacity);
        FindTextCodec(ZString(c.codec)).WriteLine(writer, text);
      }
      EXPECT_EQ(m.Contents(), c.bytes) << c.codec << " capacity " << capacity;
    }
  }
}

TEST(CodecWriter, CallerBufferIsNotFreedAndFailureSurfacesOnFlush) {
  uint8_t buffer[16];
  MemoryOf m("");
  {
    ZBufferedWriter writer(m, buffer, sizeof buffer);
    Utf8Codec().Write(writer, ZString("abc"));
    writer.FlushPending();
    // Checked while the writer still lives, so the bytes must have come from FlushPending and not
    // from its destructor.
    EXPECT_EQ(m.Contents(), "abc");
  }
  uint8_t one[1];
  MemoryOf tiny("");
  {
    // With one byte of buffer, each UTF-16 unit has to be passed on in two halves.
    ZBufferedWriter writer(tiny, one, 1);
    Utf16Codec().WriteLine(writer, ZString("ab"));
  }
  EXPECT_EQ(tiny.Contents(), std::string("a\0b\0\n\0", 6));
  ZStream readOnly;
  // Eight bytes hold all of "abc", so the target is first written to, and fails, in FlushPending.
  ZBufferedWriter writer(readOnly, 8);
  Utf8Codec().Write(writer, ZString("abc"));
  EXPECT_THROW(writer.FlushPending(), ZException);
}

}  // namespace
