// The element writers' text output: plain runs, entities and characters past ASCII
// come out as the entity set and the UTF-8 codec make them, through any buffer size.
#include <gtest/gtest.h>

#include <string>

#include "data/xml_writer.h"
#include "io/memory_stream.h"
#include "text/text_codec.h"

namespace {

std::string Encoded(const ZString& text) {
  std::vector<uint8_t> bytes = Utf8Codec().Encode(text, false);
  return std::string(bytes.begin(), bytes.end());
}

TEST(XmlWriterBuffers, TextIsTheSameThroughAnyBuffer) {
  // Runs longer than small buffers, every entity, two- to four-byte characters, a
  // split pair of surrogates and a lone one at each end.
  std::u16string units;
  for (int i = 0; i < 40; ++i) units += u"plain text run & <more> 'q' \"x\"\n\u00E9\u20AC\xD83C\xDFB5";
  units = u"\xDC00" + units + u"\xD800z\xD800";
  ZString value = ZString::FromUtf16(units);
  ZDataItem item("n");
  item.SetAttribute(ZHashedKey("k"), ZVariant(value));
  item.Value().SetText(value);

  XmlEntitySet entities;
  entities.BuildLookup();
  std::string escaped = Encoded(entities.Escape(value));
  std::string expected = "<n k=\"" + escaped + "\">" + escaped + "</n>";
  for (int64_t capacity : {5, 6, 7, 64, 1024}) {
    ZMemoryStream s;
    {
      ZBufferedWriter writer(s, capacity);
      WriteXmlItemStrict(item, writer, entities, 2);
      writer.FlushPending();
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), static_cast<size_t>(s.GetSize())),
              expected)
        << "capacity " << capacity;
  }
  // A set without its lookup escapes nothing.
  XmlEntitySet bare;
  ZMemoryStream s;
  {
    ZBufferedWriter writer(s, 64);
    WriteXmlItemStrict(item, writer, bare, 2);
  }
  std::string raw = Encoded(value);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), static_cast<size_t>(s.GetSize())),
            "<n k=\"" + raw + "\">" + raw + "</n>");
}

TEST(XmlWriterBuffers, RunsOfEveryLengthBetweenEscapes) {
  // Plain runs of 0 to 40 units before, between and after two escaped or multi-byte
  // characters, in literal and wide texts: the bytes of a run's last units must not
  // reach back over what the character before the run wrote.
  XmlEntitySet entities;
  entities.BuildLookup();
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int32_t before = 0; before <= 20; ++before)
    for (int32_t between = 0; between <= 40; ++between)
      for (const char* odd : {"&", "<", "\xe9"}) {
        std::string text = letters.substr(0, size_t(before)) + odd + letters.substr(5, size_t(between)) + odd +
                           letters.substr(1, size_t(between % 7));
        std::u16string wide;
        for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
        for (const ZString& value : {ZString(text.c_str()), ZString::FromUtf16(wide)}) {
          ZDataItem item("n");
          item.SetAttribute(ZHashedKey("k"), ZVariant(value));
          item.Value().SetText(value);
          const std::string escaped = Encoded(entities.Escape(value));
          ZMemoryStream s;
          {
            ZBufferedWriter writer(s, 1024);
            WriteXmlItemStrict(item, writer, entities, 2);
            writer.FlushPending();
          }
          ASSERT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), static_cast<size_t>(s.GetSize())),
                    "<n k=\"" + escaped + "\">" + escaped + "</n>")
              << before << " " << between << " " << odd << (value.NarrowData() ? " narrow" : " wide");
        }
      }
}

}  // namespace
