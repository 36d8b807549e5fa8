/*
 * Checks the string family through its public calls, mostly by comparing small tables of inputs
 * with wanted texts, lengths, storage forms and reference counts. The helpers below build texts in
 * a known form, since many checks hold only for a literal, an inline text or a heap buffer.
 * Lengths are chosen on both sides of the inline limits and of the heap size steps, so changing a
 * limit, the header size or the growth rule shows up here as changed numbers. Later cases cover
 * hashed keys, UTF-8 conversion, the exception type with its guard, and label marks.
 */
#include "core/string.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/exception.h"

namespace {

// Decodes UTF-8, where ZString("é") would keep the literal and read its two bytes as two Latin-1
// characters.
ZString Wide(const char* utf8) {
  return ZString::FromUtf8(utf8);
}
// The std::string dies at the end of the statement, so its text has to be copied; the literal
// constructor would keep a dangling pointer. Up to 59 characters the result is inline, from 60 on
// it is a heap buffer.
ZString Repeat(char c, int n) {
  return ZString::FromLatin1(std::string(n, c).c_str());
}
std::string U8(const ZString& s) {
  return s.ToUtf8();
}

// --- storage forms and their transitions --------------------------------------

TEST(ZStringForms, EmptyStatesAreTheSharedEmptyLiteral) {
  ZString a;
  ZString b = Repeat('x', 100);
  // The move takes over b's buffer without touching the count and resets b to the empty literal,
  // which is why b can be read in the loop below.
  ZString moved = std::move(b);
  ZString c = "abc";
  c.Clear();
  for (const ZString* s : {&a, &b, &c}) {
    EXPECT_EQ(s->Form(), 0);
    EXPECT_EQ(s->Length(), 0);
    EXPECT_EQ((*s)[0], 0);
  }
  EXPECT_EQ(moved.Length(), 100);
}

TEST(ZStringForms, LiteralIsKeptByPointerUntilWritten) {
  static const char kText[] = "plain literal";
  ZString s = kText;
  ZString copy = s;
  // EXPECT_EQ on two const char* compares addresses, so this demands the very same literal and not
  // merely equal text.
  EXPECT_EQ(s.NarrowData(), kText);
  EXPECT_EQ(copy.NarrowData(), kText);
  // Writing turns only this copy into wide characters: 13 + 1 = 14 units, which fit inline, hence
  // form 1.
  copy.Append("!");
  EXPECT_EQ(copy.Form(), 1);
  EXPECT_EQ(s.NarrowData(), kText);
  EXPECT_EQ(U8(copy), "plain literal!");
}

TEST(ZStringForms, CopyIsInlineUpTo59AndSharedAbove) {
  // A refCount of 0 marks a copy that shares nothing; the source's own count is then expected to
  // be 1.
  struct Case {
    int length;
    int form;
    int refCount;
  } cases[] = {{59, 1, 0}, {60, 2, 2}, {200, 2, 2}};
  for (const Case& c : cases) {
    ZString heap = Repeat('a', c.length);
    // The source is on the heap in every row, so the copy's form follows from the length alone: 59
    // characters go inline although a buffer could be shared, 60 share it and raise the count to
    // 2.
    heap.Reserve(300);  // force a heap buffer whatever the length
    ASSERT_EQ(heap.Form(), 2);
    ZString copy = heap;
    EXPECT_EQ(copy.Form(), c.form) << c.length;
    EXPECT_EQ(heap.RefCount(), c.refCount ? c.refCount : 1) << c.length;
    EXPECT_TRUE(copy == heap);
  }
}

// The size is 2n + 10 rounded up, and an exact power of two is kept: 123 gives 256 and stays at
// 256, 124 gives 258 and becomes 512. Likewise 251 gives exactly 512 and 252 gives 514, so 1024.
TEST(ZStringForms, HeapSizeIsPowerOfTwoAbove2nPlus10) {
  struct Case {
    int n;
    int bytes;
  } cases[] = {{60, 256}, {123, 256}, {124, 512}, {251, 512}, {252, 1024}};
  for (const Case& c : cases) EXPECT_EQ(Repeat('q', c.n).HeapCapacity(), c.bytes) << c.n;
}

// Sizes past the largest buffer fail at once with the out-of-memory error; the
// text is left as it was. Growth used to double a 32-bit size to 0 and spin.
TEST(ZStringForms, GrowthPastTheLimitIsOutOfMemoryAtOnce) {
  // kMaxLength is 536870907, and twice that plus 10 is exactly 1 << 30, the largest capacity.
  EXPECT_EQ(kv::core_internal::HeapSizeFor(kv::core_internal::kMaxLength), 1 << 30);
  // A constant, so the lambdas below can use it without a capture and still convert to plain
  // function pointers.
  const int32_t big = 0x7fffffff;
  struct Case {
    const char* what;
    void (*grow)(ZString&);
  } cases[] = {
      {"Reserve(1073741820)", [](ZString& s) { s.Reserve(1073741820); }},
      {"Reserve(max + 1)", [](ZString& s) { s.Reserve(kv::core_internal::kMaxLength + 1); }},
      {"Reserve(int max)", [](ZString& s) { s.Reserve(big); }},
      {"AppendChars(int max)", [](ZString& s) { s.AppendChars(u'x', big); }},
      {"AppendChars(max)", [](ZString& s) { s.AppendChars(u'x', kv::core_internal::kMaxLength); }},
      {"AppendLatin1 past int max", [](ZString& s) { s.AppendLatin1("x", big); }},
  };
  // The string already holds 10 characters, so appending kMaxLength more is too long even though
  // that count alone is allowed. In the AppendLatin1 row the length must be refused before the
  // text is read, because "x" has nowhere near that many bytes.
  for (const Case& c : cases) {
    ZString s = Wide("0123456789");
    EXPECT_THROW(c.grow(s), std::bad_alloc) << c.what;
    EXPECT_EQ(U8(s), "0123456789") << c.what;
  }
}

TEST(ZStringForms, AppendToSharedBufferLeavesOtherOwnerAlone) {
  ZString a = Repeat('a', 80);
  ZString b = a;
  ASSERT_EQ(a.RefCount(), 2);
  // The buffer has two owners, so b has to leave it before writing; a is then its sole owner again
  // and both counts read 1.
  b.Append("tail");
  EXPECT_EQ(a.Length(), 80);
  EXPECT_EQ(b.Length(), 84);
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_EQ(b.RefCount(), 1);
}

TEST(ZStringForms, AssignAndMoveKeepTextsIntact) {
  ZString a = Repeat('z', 70);
  // The count is 1 here, so releasing the old text before taking the new one would free the text
  // being assigned.
  a = a;  // self-assignment changes nothing
  EXPECT_EQ(a.Length(), 70);
  ZString b = "short";
  b = a;
  EXPECT_EQ(a.RefCount(), 2);
  ZString c;
  c = std::move(b);
  EXPECT_EQ(b.Length(), 0);
  EXPECT_TRUE(c == a);
  // Eight characters are held inside the object, so this move has to carry the characters
  // themselves and not just a pointer.
  ZString inl = Wide("inline é");
  ZString d;
  d = std::move(inl);
  EXPECT_EQ(U8(d), "inline é");
}

TEST(ZStringForms, FromLatin1IsAlwaysACopy) {
  ZString s = ZString::FromLatin1("caf\xe9");
  EXPECT_EQ(s.Form(), 1);
  // The byte has to be widened as unsigned; sign extension would give 0xFFE9.
  EXPECT_EQ(s[3], 0x00E9);
  // An empty copy is an inline text of length 0, unlike a default-constructed string, which is
  // form 0.
  EXPECT_EQ(ZString::FromLatin1("").Form(), 1);
  EXPECT_EQ(ZString::FromLatin1(std::string(70, 'b').c_str()).Form(), 2);
}

TEST(ZStringForms, InPlaceAssignmentsMatchTheMadeStrings) {
  // The lengths straddle the borders: 23/24 is the inline limit of ZShortString, 59/60 that of
  // ZString, and 123/124 the step from a 256 to a 512 byte buffer. At 0 the two calls differ:
  // AssignLatin1 leaves form 1, AssignUtf16 form 0.
  for (int32_t n : {0, 1, 23, 24, 59, 60, 123, 124, 600}) {
    const std::string bytes(static_cast<size_t>(n), '\xe9');
    const std::u16string units(static_cast<size_t>(n), u'\u20ac');
    // 40 characters exceed the 23 inline ones, so the text is shared with the copy below.
    // Assigning in place must drop one reference and leave the copy as the only owner.
    ZShortString shortText = Repeat('o', 40);  // a heap text shared with a copy
    const ZShortString other = shortText;
    shortText.AssignLatin1(bytes.data(), n);
    ZString text;
    text.AssignUtf16(units.data(), n);
    const ZShortString madeShort = ZShortString::FromLatin1(bytes.data(), n);
    const ZString made = ZString::FromUtf16(units.data(), n);
    EXPECT_TRUE(shortText == madeShort) << n;
    EXPECT_EQ(shortText.Form(), madeShort.Form()) << n;
    EXPECT_EQ(shortText.HeapCapacity(), madeShort.HeapCapacity()) << n;
    EXPECT_TRUE(text == made) << n;
    EXPECT_EQ(text.Form(), made.Form()) << n;
    EXPECT_EQ(text.HeapCapacity(), made.HeapCapacity()) << n;
    EXPECT_EQ(other.Length(), 40);
    EXPECT_EQ(other.RefCount(), 1);
  }
}

TEST(ZStringForms, SharedCopiesOnManyThreads) {
  ZString shared = Repeat('t', 500);
  std::vector<std::thread> threads;
  // Capturing by value gives each thread a string object of its own; only the buffer and its
  // atomic count are shared. The count is read after the joins, when the threads' copies are gone.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([shared] {
      for (int i = 0; i < 2000; ++i) {
        ZString c = shared;
        ZString d = c;
        d.Append("x");
        ASSERT_EQ(c.Length(), 500);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.RefCount(), 1);
}

// --- appends, edits ---------------------------------------------------------------

TEST(ZStringEdit, AppendForms) {
  ZString s = Wide("wide ");
  s.Append(ZString("caf\xe9"));  // narrow byte widened
  // Index 8 is the last letter: five units of "wide " and then three of "caf".
  EXPECT_EQ(s[8], 0x00E9);
  EXPECT_EQ(s.Find(ZString("caf\xe9"), 0), 5);
  s.AppendChars(u'-', 3).AppendChars(u'+', 0);
  s.AppendLatin1("ab", 2).AppendLatin1("zz", 0);
  EXPECT_EQ(U8(s), "wide café---ab");
  // Doubling 40 characters crosses from inline to heap storage, so the source text is moved while
  // it is being appended.
  ZString self = Repeat('s', 40);
  self.Append(self);
  EXPECT_EQ(self.Length(), 80);
  EXPECT_TRUE(self == Repeat('s', 80));
}

// A negative start is held to 0 without shortening the count, so (-2, 3) gives "abc" and not "a".
// A count past the end is cut off there, and a start at or past the end gives an empty text.
TEST(ZStringEdit, Mid) {
  struct Case {
    const char* text;
    int start, count;
    const char* want;
  } cases[] = {
      {"abcdef", 5, 3, "f"}, {"abcdef", -2, 3, "abc"}, {"abcdef", 0, 0, ""},        {"abcdef", 2, -1, ""},
      {"abcdef", 6, 1, ""},  {"abcdef", 9, 1, ""},     {"abcdef", 0, 99, "abcdef"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(ZString(c.text).Mid(c.start, c.count)), c.want) << c.start;
  static const char kLit[] = "whole";
  EXPECT_EQ(ZString(kLit).Mid(0, 5).NarrowData(), kLit);  // the whole text is a copy of the string
}

TEST(ZStringEdit, RemoveInsertTrim) {
  struct Case {
    int pos, count;
    const char* want;
  } removes[] = {{2, 100, "ab"}, {6, 1, "abcdef"}, {-1, 2, "abcdef"}, {1, 0, "abcdef"}, {0, 2, "cdef"}};
  for (const Case& c : removes) {
    ZString s = "abcdef";
    s.Remove(c.pos, c.count);
    EXPECT_EQ(U8(s), c.want) << c.pos << "," << c.count;
  }
  ZString s = "abc";
  // The position is held to the length, giving "abcx", then ">abcx". The last insert puts those
  // five characters after ">a", so the source must not be seen half shifted.
  s.Insert(100, ZString("x"));
  s.Insert(0, ZString(">"));
  s.Insert(2, s);  // inserting itself inserts the text as it was
  EXPECT_EQ(U8(s), ">a>abcxbcx");

  ZString t = "  \t pad \r\n";
  t.TrimLeft();
  EXPECT_EQ(U8(t), "pad \r\n");
  t.TrimRight();
  EXPECT_EQ(U8(t), "pad");
  ZString blanks = " \t  ";
  blanks.TrimRight();
  EXPECT_TRUE(blanks.IsEmpty());
  ZString r = " a b\tc\n";
  r.RemoveBlanks();
  EXPECT_EQ(U8(r), "abc");
  // Only ASCII letters and digits stay, so é is dropped along with the punctuation.
  ZString k = Wide("a-1_é Z9");
  k.KeepAlphanumeric();
  EXPECT_EQ(U8(k), "a1Z9");
}

TEST(ZStringEdit, CharacterEdits) {
  // The text comes to 30 + 5 + 40 = 75 characters, enough for a heap buffer, so the copy below
  // really shares it and the replacement has to separate the two.
  ZString a = Repeat('x', 30);
  a.Append("/b/c/");
  a.Append(Repeat('y', 40));
  ZString shared = a;
  EXPECT_EQ(a.ReplaceChar(u'/', u'\\'), 3);
  EXPECT_EQ(shared.Find("/b/c/"), 30);  // the shared copy is left alone
  EXPECT_EQ(a.Find("\\b\\c\\"), 30);
  ZString empty;
  EXPECT_EQ(empty.ReplaceChar(u'a', u'b'), 0);
  ZString lit = "abc";
  EXPECT_EQ(lit.ReplaceChar(u'z', u'q'), 0);
  EXPECT_EQ(lit.Form(), 0);  // nothing replaced, nothing copied

  ZString t = "ac";
  t.InsertChar(1, u'b');
  t.InsertChar(-5, u'<');
  t.InsertChar(99, u'>');
  EXPECT_EQ(U8(t), "<abc>");
  ZString w;
  w.AssignWide(u"wide é");
  EXPECT_EQ(U8(w), "wide é");
  w.AssignWide(nullptr);
  EXPECT_TRUE(w.IsEmpty());
}

TEST(ZStringEdit, KeepIfAsksOncePerCharacterInOrder) {
  struct Vowels : ZCharPredicate {
    // Mutable because Accept is const; it records the calls, so a second pass over the text or a
    // changed order would show.
    mutable std::u16string seen;
    bool Accept(char16_t c) const override {
      seen += c;
      return c == u'a' || c == u'e' || c == u'o';
    }
  } p;
  ZString s = "forever";
  s.KeepIf(p);
  EXPECT_EQ(U8(s), "oee");
  EXPECT_EQ(p.seen, u"forever");
}

TEST(ZStringEdit, Replace) {
  ZString s = "aaa";
  EXPECT_EQ(s.ReplaceAll("a", "aa", true), 3);
  EXPECT_EQ(U8(s), "aaaaaa");
  ZString t = "Path\\to\\FILE";
  EXPECT_EQ(t.ReplaceAll("file", "x", true), 0);
  EXPECT_EQ(t.ReplaceAll("file", "x", false), 1);
  EXPECT_EQ(t.ReplaceCharWithString(u'\\', "/"), 2);
  EXPECT_EQ(U8(t), "Path/to/x");
  ZString u = "aXbx";
  // The replacement contains the character searched for, so the scan must continue behind the
  // inserted text.
  EXPECT_EQ(u.ReplaceCharWithString(u'x', "[x]"), 2);  // ASCII letters match either case
  EXPECT_EQ(U8(u), "a[x]b[x]");
  // The replaced text is not searched again, and both may be this string.
  ZString v = "abab";
  EXPECT_EQ(v.ReplaceAll("ab", "abab", true), 2);
  EXPECT_EQ(U8(v), "abababab");
  // The parameters are references to the same string type, so both refer to v itself and must stay
  // readable while v is rewritten.
  EXPECT_EQ(v.ReplaceAll(v, v, true), 1);
  EXPECT_EQ(U8(v), "abababab");
}

// A million matches, in narrow and in wide text, each growing: done in one pass over the
// text, not one move of its rest per match.
TEST(ZStringEdit, ReplaceAllOfManyMatches) {
  // The second tail is five bytes but two characters, é and €, hence the length is taken from the
  // decoded text. Each "a" becomes three units, then four once its "b" is doubled.
  for (const char* tail : {"", "\xc3\xa9\xe2\x82\xac"}) {
    ZString s = ZString::FromUtf8(std::string(1 << 20, 'a') + tail);
    EXPECT_EQ(s.ReplaceAll("A", "<b>", false), 1 << 20);
    ASSERT_EQ(s.Length(), 3 * (1 << 20) + ZString::FromUtf8(tail).Length());
    EXPECT_EQ(U8(s.Mid(0, 6)), "<b><b>");
    EXPECT_EQ(s.ReplaceCharWithString(u'b', "bb"), 1 << 20);
    EXPECT_EQ(s.Length(), 4 * (1 << 20) + ZString::FromUtf8(tail).Length());
  }
}

// --- searches and compares -----------------------------------------------------

TEST(ZStringSearch, FindTable) {
  // The three words start at 0, 6 and 12, and the length is 17. A start at or past the end finds
  // nothing. For FindLastNoCase the position is the last start allowed, so 11 shuts out the match
  // at 12 and gives 6.
  ZString hay = "Hello hello HELLO";
  EXPECT_EQ(hay.Find("hello", 0), 6);
  EXPECT_EQ(hay.Find("hello", 7), -1);
  EXPECT_EQ(hay.Find("H", 18), -1);
  EXPECT_EQ(hay.Find("O", 17), -1);
  EXPECT_EQ(hay.FindNoCase("hello", 1), 6);
  EXPECT_EQ(hay.FindNoCase("HELLO", 7), 12);
  EXPECT_EQ(hay.FindLastNoCase("hello"), 12);
  EXPECT_EQ(hay.FindLastNoCase("hello", 11), 6);
  EXPECT_EQ(hay.FindLastNoCase("hello", -1), -1);
  EXPECT_EQ(hay.FindLastNoCase("Hello hello HELLO!"), -1);
  // No folding beyond ASCII in the searches.
  EXPECT_EQ(Wide("CAFÉ").FindNoCase(Wide("café")), -1);
}

TEST(ZStringSearch, CompareRanges) {
  EXPECT_LT(ZString("abc").CompareRangeNoCase(0, ZString("ABD"), 0), 0);
  EXPECT_EQ(Wide("é").CompareRangeNoCase(0, ZString("E"), 0), 0);
  EXPECT_EQ(ZString("caf\xe9").CompareRangeNoCase(0, Wide("CAFE"), 0), 0);
  // Folding the accent leaves "e" against "E", which still differ because this compare keeps case.
  EXPECT_NE(Wide("é").CompareRangeNoAccent(0, ZString("E"), 0), 0);
  EXPECT_EQ(Wide("é").CompareRangeNoAccent(0, ZString("e"), 0), 0);
  // A text that ends first counts as 0 at that place, so the result is the other text's next
  // character, with its sign showing which side is longer.
  EXPECT_EQ(ZString("abc").CompareRangeNoCase(0, ZString("ab"), 0), 'c');
  EXPECT_EQ(ZString("ab").CompareRangeNoCase(0, ZString("abc"), 0), -'c');
  EXPECT_EQ(ZString("xabc").CompareRangeNoCase(1, ZString("ABX"), 0, 2), 0);
  EXPECT_EQ(ZString("abc").CompareRangeNoCase(0, ZString("xyz"), 0, 0), 0);
}

// --- compact strings and the key hash ------------------------------------------

TEST(ZCompactStrings, ConversionsBetweenClasses) {
  // The reserved buffer shows that the target's own limit decides: 23 characters are copied inline
  // into a ZShortString, 24 share the buffer.
  ZString heap23 = Repeat('k', 23);
  heap23.Reserve(100);
  ZShortString s23 = heap23;
  EXPECT_EQ(s23.Form(), 1);
  ZString heap24 = Repeat('k', 24);
  heap24.Reserve(100);
  ZShortString s24 = heap24;
  EXPECT_EQ(s24.Form(), 2);
  EXPECT_EQ(heap24.RefCount(), 2);

  // An inline text has no buffer to share, so the smaller class allocates one: 2 * 40 + 10 = 90
  // bytes, rounded up to 128. For four characters below it is 18, rounded up to 32.
  ZString inline40 = Repeat('m', 40);
  ASSERT_EQ(inline40.Form(), 1);
  ZShortString s40 = inline40;
  EXPECT_EQ(s40.Form(), 2);
  EXPECT_EQ(s40.HeapCapacity(), 128);

  ZTinyString t4 = ZString(Repeat('t', 4));
  EXPECT_EQ(t4.Form(), 2);
  EXPECT_EQ(t4.HeapCapacity(), 32);
  ZTinyString t3 = Repeat('t', 3);
  EXPECT_EQ(t3.Form(), 1);

  static const char kLong[] = "a narrow literal longer than every inline limit of the string family";
  // The temporary ZString is gone after this line, but the pointer it passed on refers to a static
  // array and stays valid.
  ZTinyString lt = ZString(kLong);
  ZShortString ls = lt;
  EXPECT_EQ(lt.NarrowData(), kLong);
  EXPECT_EQ(ls.NarrowData(), kLong);
  // A heap buffer passes through all three classes.
  ZString h80 = Repeat('h', 80);
  ZShortString s80 = h80;
  ZTinyString t80 = s80;
  EXPECT_EQ(h80.RefCount(), 3);
  EXPECT_TRUE(t80 == h80);
}

TEST(ZHashedKeyTest, HashValues) {
  // A fixed value on purpose: any change to the hash steps or to the ASCII folding alters it, and
  // stored hashes would no longer match.
  EXPECT_EQ(ZHashedKey::FromLiteral("abc").hash, 3977453403u);
  EXPECT_EQ(ZHashedKey(Wide("ABC")).hash, 3977453403u);
  // With no characters the hash stays 0, since the finishing shifts, sums and xors of 0 give 0.
  EXPECT_EQ(ZHashedKey(ZString()).hash, 0u);
  ZHashedKey lit = ZHashedKey::FromLiteral("Name");
  ZHashedKey wide;
  EXPECT_EQ(wide.Assign(Wide("NAME")), lit.hash);
  EXPECT_EQ(lit.text.Form(), 0);
  // An accented Latin-1 letter hashes alike in every storage form.
  EXPECT_EQ(ZHashedKey(ZString("caf\xe9")).hash, ZHashedKey(Wide("café")).hash);
}

TEST(ZHashedKeyTest, KeysThatCompareEqualHashAlike) {
  // The hash folds case and accents as the hash maps' compare does, so keys equal
  // by that compare share a bucket; plain ASCII keeps its hash values.
  const char* pairs[][2] = {{"Émile", "emile"}, {"ÀÉÎÕÜ", "aeiou"}, {"ÿ", "Y"}};
  for (auto& p : pairs) EXPECT_EQ(ZHashedKey(Wide(p[0])).hash, ZHashedKey(Wide(p[1])).hash) << p[0];
  // A key itself ignores only ASCII case: an accent makes another key.
  EXPECT_NE(ZHashedKey(Wide("Öl")).Compare(ZHashedKey(Wide("öl"))), 0);
  // Both keys have the same hash, so the result comes from the text compare, where É and e differ.
  EXPECT_NE(ZHashedKey(Wide("Émile")).Compare(ZHashedKey(Wide("emile"))), 0);
  EXPECT_EQ(ZHashedKey(Wide("Émile")).Compare(ZHashedKey(Wide("ÉMILE"))), 0);
  EXPECT_EQ(ZHashedKey(Wide("Version")).Compare(ZHashedKey::FromLiteral("VERSION")), 0);
  EXPECT_NE(ZHashedKey("ab").Compare(ZHashedKey("abc")), 0);
}

TEST(ZHashedKeyTest, CompareIsHashFirst) {
  ZHashedKey a("alpha"), b("beta");
  // The unsigned difference is taken as signed and may wrap: a hash of 0xC0000000 against 0 gives
  // a negative result. The sign is therefore not the numeric order of the hashes.
  EXPECT_EQ(a.Compare(b), static_cast<int32_t>(a.hash - b.hash));
  EXPECT_EQ(a.Compare(ZHashedKey(Wide("ALPHA"))), 0);
}

// --- UTF-8 and the exception ---------------------------------------------------

TEST(ZStringUtf8, RoundTripAndInvalidInput) {
  const char* texts[] = {"", "ascii", "é€", "𝄞 clef", "mixed é 𝄞 €"};
  for (const char* t : texts) EXPECT_EQ(U8(Wide(t)), t);
  EXPECT_EQ(Wide("\xf0\x9d\x84\x9e").Length(), 2);  // one surrogate pair
  // Every byte that cannot be part of a valid sequence yields its own U+FFFD: two for the overlong
  // C0 AF, three for an encoded surrogate, four for a value above U+10FFFF.
  struct Case {
    std::string in;
    std::u16string want;
  } bad[] = {{"\xff", u"\xfffd"},
             {"a\xc3", u"a\xfffd"},
             {"\xc0\xaf", u"\xfffd\xfffd"},
             {"\xed\xa0\x80", u"\xfffd\xfffd\xfffd"},
             {"\xf4\x90\x80\x80", u"\xfffd\xfffd\xfffd\xfffd"}};
  for (const Case& c : bad) EXPECT_EQ(ZString::FromUtf8(c.in).ToU16(), c.want);
  // An unpaired surrogate has no UTF-8 form and is written as EF BF BD, the encoding of U+FFFD.
  EXPECT_EQ(ZString::FromUtf16(u"\xd800x").ToUtf8(), "\xef\xbf\xbdx");
}

TEST(ZExceptionTest, CopyOutlivesOriginalAndGuardAbsorbs) {
  // 90 characters need a heap buffer, so deleting the original must not take the text away from
  // the copy.
  ZException* original = new ZException(ZString(), Repeat('m', 90), 0x101);
  ZException copy = *original;
  delete original;
  EXPECT_EQ(copy.message.Length(), 90);
  EXPECT_EQ(copy.code, 0x101);
  EXPECT_TRUE(copy.context.IsEmpty());

  try {
    ZException::Throw("Could not acquire lock.");
  } catch (const ZException& e) {
    EXPECT_EQ(U8(e.message), "Could not acquire lock.");
    EXPECT_EQ(e.code, 0);
  }
  // The guard returns false whatever is thrown, be it a ZException, a standard exception or a
  // plain int, and true when the call completes.
  EXPECT_FALSE(ZGuardedCall("ZTest::Run", [] { ZException::Throw("boom"); }));
  EXPECT_FALSE(ZGuardedCall("ZTest::Run", [] { throw std::runtime_error("std"); }));
  EXPECT_FALSE(ZGuardedCall("ZTest::Run", [] { throw 42; }));
  EXPECT_TRUE(ZGuardedCall("ZTest::Run", [] {}));
}

}  // namespace

namespace {

TEST(ZStringSearch, ZerosInsideTextsAreCharacters) {
  // The length is passed explicitly because a view built from the bare pointer would end at the
  // inner zero. The texts differ only behind that zero, so a compare that stopped there would call
  // them equal.
  ZString a = ZString::FromUtf16(u"a\0b", 3), b = ZString::FromUtf16(u"a\0c", 3);
  EXPECT_NE(a.CompareRangeNoCase(0, b, 0), 0);
  EXPECT_NE(ZHashedKey(a).Compare(ZHashedKey(b)), 0);
  EXPECT_EQ(a.CompareRangeNoCase(0, ZString::FromUtf16(u"A\0B", 3), 0), 0);
  EXPECT_TRUE(ZString("1.2.1").CompareVersions(ZString("1.2")));
  // As characters "9" sorts after "1"; read as numbers, 9 comes before 10.
  EXPECT_LT(ZString("Track 9").CompareNatural(ZString("Track 10")), 0);
}

}  // namespace

namespace {

// Only the marks a label put in come out again: a name that holds the mark codes, or
// the escape, reads back exactly as it was; codes in the label's own words that are
// no pair of marks stay as they are.
TEST(LabelMarks, TakeOutOnlyTheMarksPutIn) {
  // The literals are split after the codes because a hex escape takes in every hex digit that
  // follows, so "\x02b" would be one character.
  const std::u16string names[] = {u"plain.txt", u"a\x02" u"b",     u"a\x03" u"b",  u"\x02" u"x\x03",
                                  u"\x10",      u"x\x10\x03" u"y", u"\x03\x02", u"\x10\x10\x02"};
  for (const std::u16string& name : names) {
    const ZString data = ZString::FromUtf16(name);
    // Marking the data twice shows that the end of the first pair is matched correctly and the
    // words between the pairs survive.
    const ZString label =
        ZString("Cannot open ").Append(MarkLabelData(data)).Append(" now: ").Append(MarkLabelData(data));
    EXPECT_EQ(WithoutLabelMarks(label).ToU16(), u"Cannot open " + name + u" now: " + name) << U8(data);
  }
  // Only the fourth entry holds a start with its end, so only it loses codes; a lone start, a lone
  // end, a lone 0x10 and a doubled start come back unchanged.
  const std::pair<std::u16string, std::u16string> unmarked[] = {
      {u"a\x02" u"b", u"a\x02" u"b"}, {u"a\x03" u"b", u"a\x03" u"b"}, {u"x\x10y", u"x\x10y"},
      {u"a\x02" u"b\x03" u"c", u"abc"}, {u"\x02\x02" u"b", u"\x02\x02" u"b"}};
  for (const auto& [text, out] : unmarked)
    EXPECT_EQ(WithoutLabelMarks(ZString::FromUtf16(text)).ToU16(), out) << U8(ZString::FromUtf16(text));
}

}  // namespace
