/*
 * Exercises ZFormatter from the outside: a pattern goes in, arguments are fed, and the resulting
 * text is compared as UTF-8. Format feeds mixed arguments in list order for the table-driven
 * tests, while the tests of positions, copies, reuse and errors drive a formatter directly. Some
 * loops sweep sizes instead of picking samples, such as the digit counts around each power of a
 * radix and the literal runs around the parser's 16-character blocks.
 */
#include "text/formatter.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using Arg = std::variant<int64_t, double, const char*, uint64_t, char16_t>;

// The type held by the variant picks the feeder, so one feeder runs per argument. That is why the
// tables spell out int64_t and uint64_t, which lead to ArgInt and ArgUnsigned.
std::string Format(const char* pattern, const std::vector<Arg>& args) {
  ZFormatter f(pattern);
  for (const Arg& a : args) {
    if (auto* i = std::get_if<int64_t>(&a)) f.ArgInt(*i);
    if (auto* d = std::get_if<double>(&a)) f.ArgDouble(*d);
    if (auto* s = std::get_if<const char*>(&a)) f.ArgString(ZString::FromUtf8(*s));
    if (auto* u = std::get_if<uint64_t>(&a)) f.ArgUnsigned(*u);
    if (auto* c = std::get_if<char16_t>(&a)) f.ArgChar(*c);
  }
  return f.Result().ToUtf8();
}

struct Case {
  const char* pattern;
  std::vector<Arg> args;
  const char* expected;
};

// A repeated index keeps its last place, hence " and x". "{5}" stays empty because the first
// argument belongs to slot 0, which that pattern lacks.
TEST(Formatter, FormatsTheDocumentedPatterns) {
  const Case cases[] = {
      {"{0x;02}{1x;02}{2x;02}{3x;02}", {int64_t{255}, int64_t{0}, int64_t{16}, int64_t{10}}, "FF00100A"},
      {"{0:02}:{1:02}:{2:02}.{3}", {int64_t{5}, int64_t{7}, int64_t{9}, int64_t{120}}, "05:07:09.120"},
      {"{0:04}-{1:02}-{2:02}", {int64_t{2024}, int64_t{3}, int64_t{9}}, "2024-03-09"},
      {"{0}.{1;03}", {int64_t{1}, int64_t{5}}, "1.005"},
      {"{0:04}", {int64_t{-5}}, "-0005"},
      {"{0 5}", {int64_t{42}}, "   42"},
      {"{0+} oct", {int64_t{2}}, "+2 oct"},
      {"{0+} oct", {int64_t{0}}, "0 oct"},
      {"{0+} oct", {int64_t{-1}}, "-1 oct"},
      {"{0}", {2.5}, "2.5000"},
      {"{0;+.02}", {3.14159}, "+3.14"},
      {"{0.6};{1.6}", {0.5, 1.0}, "0.500000;1.000000"},
      {"{0.1}%", {12.34}, "12.3%"},
      {"{{{0}}}", {"a"}, "{a}"},
      {"{0} and {0}", {"x"}, " and x"},
      {"{1} before {0}", {"A", "B"}, "B before A"},
      {"{2}{0}{1}", {"A", "B", "C"}, "CAB"},
      {"{5}", {"A"}, ""},
      {"Downloading {0} {1} ... {2.2} MB/s, downloaded {3.1} MB, remaining {4}",
       {"pack", "1/3", 1.234, 10.06, "2 min"},
       "Downloading pack 1/3 ... 1.23 MB/s, downloaded 10.1 MB, remaining 2 min"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.pattern, c.args), c.expected) << c.pattern;
}

// Indices -1 and 32 lie just outside the range and vanish without using up an argument, so "a"
// still fills slot 0. In "{0:-5}" no fill character comes before the 5, so no width is set. An
// argument containing "{0}" stays as it is, since inserted text is not parsed again.
TEST(Formatter, BracesIndicesAndSignsAtTheEdges) {
  const Case cases[] = {
      {"[{}]", {"z"}, "[z]"},
      {"[{-1}][{32}][{0}]", {"a", "b"}, "[][][a]"},
      {"a}b{{c}}", {}, "a}b{c}"},
      {"{x}", {int64_t{-255}}, "-FF"},
      {"{0:-5}", {int64_t{42}}, "42"},
      {"{0:02}", {int64_t{12345}}, "12345"},
      {"{0+}|{1+}|{2+}", {uint64_t{0}, uint64_t{7}, uint64_t{~0ull}}, "0|+7|+18446744073709551615"},
      {"{0+}|{1+}|{2+}", {1e-11, 2e-10, -0.5}, "0.0000|+0.0000|-0.5000"},
      {"{0 123}", {int64_t{7}}, "           7"},  // a third digit is skipped
      {"{0}{1}", {"{0}", "b"}, "{0}b"},
      {"{0}", {"a", "b", "c"}, "a"},
      {"{0x+03}", {int64_t{10}}, "+00A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.pattern, c.args), c.expected) << c.pattern;
  // The zero character comes out as a blank, and U+00E9 as its two UTF-8 bytes.
  EXPECT_EQ(Format("<{0}{1}>", {char16_t{0}, char16_t{u'\u00e9'}}), "< \xc3\xa9>");
}

TEST(Formatter, AdjacentPlaceholdersKeepTheirOrderWhateverTheFeedOrder) {
  // Every permutation of three touching placeholders.
  const char* patterns[] = {"{0}{1}{2}", "{0}{2}{1}", "{1}{0}{2}", "{1}{2}{0}", "{2}{0}{1}", "{2}{1}{0}"};
  for (const char* p : patterns) {
    std::string expected;
    // Replaces each digit by its argument, so "{2}{0}{1}" expects "CAB".
    for (const char* c = p; *c; ++c)
      if (*c >= '0' && *c <= '9') expected += static_cast<char>('A' + (*c - '0'));
    EXPECT_EQ(Format(p, {"A", "B", "C"}), expected) << p;
  }
}

TEST(Formatter, WidthsAndPrecisionsFromDataAreClamped) {
  // Two digits allow widths and precisions up to 99; the writers hold 62 and 99.
  EXPECT_EQ(Format("{0:099}", {int64_t{-1}}), "-" + std::string(61, '0') + "1");
  EXPECT_EQ(Format("{0 99}", {uint64_t{1}}), std::string(61, ' ') + "1");
  // The value has 16 hexadecimal digits, so a width of 62 leaves 62 - 16 = 46 zeros.
  EXPECT_EQ(Format("{0x:099}", {int64_t{0x7fffffffffffffff}}), std::string(46, '0') + "7FFFFFFFFFFFFFFF");
  EXPECT_EQ(Format("{0.-5}", {2.5}), "2");  // negative precision counts as 0 decimals
  std::string wide = Format("{0.99}", {1.0 / 3});
  EXPECT_EQ(wide.substr(0, 6), "0.3333");
  EXPECT_LE(wide.size(), 110u);
}

TEST(Formatter, NumbersAtEveryDigitCountBoundary) {
  // A separate reference that divides digit by digit; testing at the end of the loop gives "0" for
  // zero.
  auto digits = [](uint64_t v, unsigned radix) {
    std::string text;
    do {
      text.insert(text.begin(), "0123456789ABCDEF"[v % radix]);
      v /= radix;
    } while (v != 0);
    return text;
  };
  for (unsigned radix : {2u, 8u, 10u, 16u}) {
    // Each power of the radix and the value below it, up to the full 64 bits.
    std::vector<uint64_t> values = {0, 1, ~0ull};
    for (uint64_t p = radix;; p *= radix) {
      values.push_back(p - 1);
      values.push_back(p);
      // Checked before the next multiplication, which would wrap around for a larger p.
      if (p > ~0ull / radix) break;
    }
    for (uint64_t v : values) {
      const std::string text = digits(v, radix);
      if (radix == 10 || radix == 16) {
        ZFormatter f(radix == 16 ? "<{0x}>" : "<{0}>");
        f.ArgUnsigned(v);
        EXPECT_EQ(f.Result().ToUtf8(), "<" + text + ">") << v << " radix " << radix;
      }
      // ArgIntRadix takes signed values, so larger magnitudes cannot be passed to it.
      if (v > static_cast<uint64_t>(INT64_MAX)) continue;
      ZFormatter g("<{0}|{1:03}>");
      g.ArgIntRadix(-static_cast<int64_t>(v), static_cast<int>(radix));
      g.ArgIntRadix(static_cast<int64_t>(v), static_cast<int>(radix));
      // Only the second slot has a width: in radix 10 the value 9 gives "<-9|009>". Zero gets no
      // minus sign.
      const std::string padded = std::string(text.size() < 3 ? 3 - text.size() : 0, '0') + text;
      EXPECT_EQ(g.Result().ToUtf8(), "<" + std::string(v ? "-" : "") + text + "|" + padded + ">")
          << v << " radix " << radix;
    }
  }
}

TEST(Formatter, LongLiteralTextPassesThroughTheBlockBuffer) {
  std::string literal(1000, 'a');
  for (size_t i = 0; i < literal.size(); ++i) literal[i] = static_cast<char>('a' + i % 26);
  std::string pattern = literal.substr(0, 300) + "{0}" + literal.substr(300);
  ZFormatter f(ZString::FromUtf8(pattern));
  // The slot records the 300 literal characters before it, ahead of any feeding. The pattern
  // exceeds the 256 characters built into the buffer, so this text lives on the heap.
  EXPECT_EQ(f.Slot(0).position, 300);
  f.ArgInt(7);
  EXPECT_EQ(f.Result().ToUtf8(), literal.substr(0, 300) + "7" + literal.substr(300));
}

TEST(Formatter, BracesAtEveryOffsetInLongLiterals) {
  // Runs of 0 to 39 move the braces across every offset of a 16-character block. The 17 letters at
  // the end leave enough text for a full block after the last brace.
  for (size_t run = 0; run < 40; ++run) {
    const std::string a(run, 'a'), b(run, 'b'), c(run, 'c'), d(17, 'd');
    const std::string pattern = a + "{{" + b + "}" + c + "{1}{0}}}" + d;
    // Narrow and wide patterns take different paths.
    for (ZFormatter f : {ZFormatter(pattern.c_str()), ZFormatter(ZString::FromUtf8(pattern))}) {
      // The loop variable is a copy of the list's element, so this also feeds a copied formatter,
      // which must own its text.
      f.ArgString("X").ArgString("Y");
      EXPECT_EQ(f.Result().ToUtf8(), a + "{" + b + "}" + c + "YX}" + d) << run;
    }
  }
}

TEST(Formatter, AnUnterminatedPlaceholderThrows) {
  // The patterns break off at different stages: after the brace, an index, a fill character and
  // the precision point.
  for (const char* p : {"abc {0", "{", "{0:0", "{0.", "x{12 "}) {
    try {
      ZFormatter f(p);
      ADD_FAILURE() << p;
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), "Formatting string ends in an argument specification.") << p;
      EXPECT_EQ(e.code, 0);
    }
  }
}

TEST(Formatter, ParseStartsOverAndResultsCanBeTakenAnyTime) {
  ZFormatter f("{0}-{1}");
  f.ArgString("a");
  EXPECT_EQ(f.Result().ToUtf8(), "a-");
  // Parse also resets the argument counter, so 1 fills "{0}" and 2 fills "{1}", giving "<21>".
  f.Parse("<{1}{0}>");
  f.ArgInt(1).ArgInt(2);
  ZString s = "old";
  AssignFromFormatter(s, f);
  EXPECT_EQ(s.ToUtf8(), "<21>");
  // The output can be fed back into its own formatter.
  ZFormatter g("{0}|{1}");
  g.ArgString("x");
  // The argument is g's own output, "x|" at this point. It stays intact during the insertion
  // because only Result rebuilds it.
  g.ArgString(g.Result());
  EXPECT_EQ(g.Result().ToUtf8(), "x|x|");
}

TEST(Formatter, ExceptionsCarryTheFormattedMessage) {
  ZFormatter f("Could not resolve folder \"{0}\".");
  f.ArgString("X");
  ZException e = ZExceptionFromFormatter("", f, 0x101);
  EXPECT_EQ(e.message.ToUtf8(), "Could not resolve folder \"X\".");
  EXPECT_EQ(e.code, 0x101);
  EXPECT_TRUE(e.context.IsEmpty());
}

TEST(Formatter, ContentTakesTheResultAndAlignment) {
  ZContentRef ref;
  // The alignment is just handed through, so the same number must come back.
  ZContentRefFromFormatter(ref, ZFormatter("{0} / {1}").ArgInt(3).ArgInt(4), 24);
  EXPECT_EQ(ref.Get()->Text().ToUtf8(), "3 / 4");
  EXPECT_EQ(ref.Get()->textAlignment, 24);
}

}  // namespace
