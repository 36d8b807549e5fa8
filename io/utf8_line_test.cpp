// The UTF-8 codec's own line reader against the general one every codec shares:
// the same lines from any bytes, whatever the buffer size.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "io/memory_stream.h"
#include "text/buffered_io.h"
#include "text/text_codec.h"

namespace {

enum class Reader { kGeneral, kOwn, kUnits };

std::vector<std::u16string> LinesOf(const std::string& bytes, int64_t capacity, Reader how) {
  ZMemoryStream m;
  m.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  m.Seek(0, 0);
  ZBufferedReader reader(m, capacity);
  const auto& codec = static_cast<const ZUtf8Codec&>(Utf8Codec());
  std::vector<std::u16string> lines;
  ZString line;
  std::u16string units = u"stale";
  for (;;) {
    bool got = how == Reader::kGeneral ? codec.ZTextCodec::ReadLine(reader, line)
               : how == Reader::kOwn   ? codec.ReadLine(reader, line)
                                       : codec.ReadLineUnits(reader, units);
    if (!got) break;
    lines.push_back(how == Reader::kUnits ? units : line.ToU16());
  }
  return lines;
}

TEST(Utf8Lines, SameLinesAsTheGeneralReader) {
  // Line ends, zeros, a byte-order mark, whole and broken sequences of every length.
  const std::string pieces[] = {
      "a",        "xyz",  "\n",           "\r",           std::string(1, '\0'), "\xEF\xBB\xBF",
      "\xC3\xA9", "\xC3", "\xE2\x82\xAC", "\xE2\x82",     "\xF0\x9F\x8E\xB5",   "\xF0\x9F",
      "\x80",     "\xFF", "\xC0\xAF",     "\xED\xA0\x80", "\xF4\x90\x80\x80",   std::string(70, 'w')};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) bytes += pieces[random() % std::size(pieces)];
    for (int64_t capacity : {2, 3, 5, 1024}) {
      auto expected = LinesOf(bytes, capacity, Reader::kGeneral);
      ASSERT_EQ(LinesOf(bytes, capacity, Reader::kOwn), expected) << round << " capacity " << capacity;
      ASSERT_EQ(LinesOf(bytes, capacity, Reader::kUnits), expected) << round << " capacity " << capacity;
    }
  }
}

}  // namespace
