/*
 * Compares texts of 8-bit or UTF-16 units through templates that read both kinds as char16_t, so
 * the exported functions only choose the operand types and the folding. CompareFolded goes unit by
 * unit; CompareNaturalImpl switches between such a walk and NumericRun, which orders digit runs by
 * value without converting them. Calls on a Source reach the same templates through Dispatch,
 * which picks the pointer types from the storage forms. CompareVersions instead splits at dots and
 * compares integers.
 */
#include "core/compare.h"

#include "core/accent_fold.h"
#include "core/array.h"

namespace {

inline char16_t Unit(const char* p) {
  // Without the cast a signed char would extend its sign: 0xE9 would become 0xFFE9 and no longer
  // match the UTF-16 unit 0x00E9.
  return static_cast<unsigned char>(*p);
}
inline char16_t Unit(const char16_t* p) {
  return *p;
}
inline char16_t Fold(char16_t c, bool foldCase) {
  // Accents go first, so that an accented capital becomes a plain one that the ASCII range below
  // can lower.
  c = FoldAccent(c);
  if (foldCase && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return c;
}

template <class A, class B>
int32_t CompareFolded(const A* a, const B* b, int32_t limit, bool foldCase) {
  for (; limit > 0; --limit, ++a, ++b) {
    char16_t ca = Fold(Unit(a), foldCase), cb = Fold(Unit(b), foldCase);
    if (ca != cb) return int32_t(ca) - int32_t(cb);
    // The units are equal here, so one test finds the end of both texts.
    if (ca == 0) return 0;
  }
  return 0;
}

inline bool IsNumeric(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-';
}

// A run of "0"-"9", "+" and "-": negative when it starts with "-"; its magnitude
// is its digits, signs skipped, leading zeros dropped. Compared digit by digit,
// so no run is too long.
template <class P>
struct NumericRun {
  const P* start;
  int32_t length = 0;
  int32_t significant = 0;  // digits after the leading zeros
  int32_t firstSignificant = 0;
  bool negative = false;

  // Needs a numeric unit at p and a limit above 0. For "-007" length is 4, significant 1,
  // firstSignificant 3 and negative true. A sign further in is skipped, so "5-3" counts as 53.
  NumericRun(const P* p, int32_t limit) : start(p) {
    while (length < limit && IsNumeric(Unit(p + length))) ++length;
    negative = Unit(p) == u'-';
    bool leading = true;
    for (int32_t i = 0; i < length; ++i) {
      char16_t c = Unit(p + i);
      if (c < u'0' || c > u'9') continue;
      if (leading && c == u'0') continue;
      if (leading) firstSignificant = i;
      leading = false;
      ++significant;
    }
    if (significant == 0) negative = false;  // -0 is 0
  }
};

template <class A, class B>
int CompareMagnitude(const NumericRun<A>& x, const NumericRun<B>& y) {
  // With leading zeros gone, more digits mean a larger number: 9 has one, 10 has two, so 9 is
  // smaller. Only equal counts need the digits themselves.
  if (x.significant != y.significant) return x.significant < y.significant ? -1 : 1;
  int32_t i = x.firstSignificant, j = y.firstSignificant;
  // Signs inside a run are stepped over; since left counts the digits still to come, neither inner
  // loop can run past its run.
  for (int32_t left = x.significant; left > 0; --left, ++i, ++j) {
    while (Unit(x.start + i) < u'0' || Unit(x.start + i) > u'9') ++i;
    while (Unit(y.start + j) < u'0' || Unit(y.start + j) > u'9') ++j;
    char16_t a = Unit(x.start + i), b = Unit(y.start + j);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

template <class A, class B>
int CompareRuns(const NumericRun<A>& x, const NumericRun<B>& y) {
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  int m = CompareMagnitude(x, y);
  // Between negatives the larger magnitude is the smaller number: -5 against -3 gives 1, returned
  // as -1.
  return x.negative ? -m : m;
}

template <class A, class B>
int32_t CompareNaturalImpl(const A* a, const B* b, int32_t limit) {
  while (limit > 0) {
    if (IsNumeric(Unit(a)) && IsNumeric(Unit(b))) {
      NumericRun<A> x(a, limit);
      NumericRun<B> y(b, limit);
      if (int c = CompareRuns(x, y)) return c;
      // The runs are equal in value though perhaps not in length, so the unit after each decides:
      // if both texts end they are equal, else the one that ends is smaller.
      char16_t c1 = Unit(a + x.length), c2 = Unit(b + y.length);
      if (c1 == 0) return c2 == 0 ? 0 : -1;
      if (c2 == 0) return 1;
      // One space or control character after the number is skipped on either side. "10 x" advances
      // 3 and "10x" advances 2, so both stand at x, and the limit falls by the smaller advance, 2.
      int32_t advanceA = x.length + (c1 <= 32 ? 1 : 0);
      int32_t advanceB = y.length + (c2 <= 32 ? 1 : 0);
      a += advanceA;
      b += advanceB;
      limit -= advanceA < advanceB ? advanceA : advanceB;
      continue;
    }
    // Stays in this loop until a space or control character, so digits inside a word compare as
    // characters: "Track10" comes before "Track9" because "1" is below "9".
    for (;;) {
      if (limit <= 0) return 0;
      char16_t ca = Fold(Unit(a), true), cb = Fold(Unit(b), true);
      if (ca != cb) return int32_t(ca) - int32_t(cb);
      if (ca == 0) return 0;
      ++a;
      ++b;
      --limit;
      if (ca <= 32) break;  // a new pass: a number may follow
    }
  }
  return 0;
}

// Runs a family member chosen by the storage forms of two strings.
template <class F>
auto Dispatch(const kv::core_internal::Source& a, const kv::core_internal::Source& b, F f) {
  auto narrow = [](const kv::core_internal::Source& s) { return static_cast<const char*>(s.data); };
  auto wide = [](const kv::core_internal::Source& s) { return static_cast<const char16_t*>(s.data); };
  // Form 0 is 8-bit text, any other form UTF-16. f is instantiated for all four pairs and must
  // return the same type for each.
  if (a.form == 0) return b.form == 0 ? f(narrow(a), narrow(b)) : f(narrow(a), wide(b));
  return b.form == 0 ? f(wide(a), narrow(b)) : f(wide(a), wide(b));
}

// An optional "-" and decimal digits, stopping at the first other character;
// saturates so that an overlong part still orders by sign and size.
int64_t VersionPart(const ZString& s) {
  // Below this cap v * 10 + 9 still fits in an int64_t. Once v reaches it, further digits are read
  // but dropped. A part without leading digits gives 0, and "0beta" gives 0 too.
  constexpr int64_t kCap = INT64_MAX / 10 - 9;
  int32_t i = 0;
  bool negative = s.Length() > 0 && s[0] == u'-';
  if (negative) i = 1;
  int64_t v = 0;
  for (; i < s.Length() && s[i] >= u'0' && s[i] <= u'9'; ++i)
    if (v < kCap) v = v * 10 + (s[i] - u'0');
  return negative ? -v : v;
}

}  // namespace

int32_t CompareNoCaseAA(const char* a, const char* b, int32_t limit) {
  return CompareFolded(a, b, limit, true);
}
int32_t CompareNoCaseAW(const char* a, const char16_t* b, int32_t limit) {
  return CompareFolded(a, b, limit, true);
}
int32_t CompareNoCaseWA(const char16_t* a, const char* b, int32_t limit) {
  return CompareFolded(a, b, limit, true);
}
int32_t CompareNoCaseWW(const char16_t* a, const char16_t* b, int32_t limit) {
  return CompareFolded(a, b, limit, true);
}

int32_t CompareNoAccentAA(const char* a, const char* b, int32_t limit) {
  return CompareFolded(a, b, limit, false);
}
int32_t CompareNoAccentAW(const char* a, const char16_t* b, int32_t limit) {
  return CompareFolded(a, b, limit, false);
}
int32_t CompareNoAccentWA(const char16_t* a, const char* b, int32_t limit) {
  return CompareFolded(a, b, limit, false);
}
int32_t CompareNoAccentWW(const char16_t* a, const char16_t* b, int32_t limit) {
  return CompareFolded(a, b, limit, false);
}

int32_t CompareNaturalAA(const char* a, const char* b, int32_t limit) {
  return CompareNaturalImpl(a, b, limit);
}
int32_t CompareNaturalAW(const char* a, const char16_t* b, int32_t limit) {
  return CompareNaturalImpl(a, b, limit);
}
int32_t CompareNaturalWA(const char16_t* a, const char* b, int32_t limit) {
  return CompareNaturalImpl(a, b, limit);
}
int32_t CompareNaturalWW(const char16_t* a, const char16_t* b, int32_t limit) {
  return CompareNaturalImpl(a, b, limit);
}

namespace kv::core_internal {

int32_t CompareNatural(const Source& a, const Source& b) {
  // The limit is the largest int32_t and the lengths are not consulted, so a zero character ends
  // the comparison.
  return Dispatch(a, b, [](auto x, auto y) { return CompareNaturalImpl(x, y, 0x7fffffff); });
}

bool CompareVersions(const Source& a, const Source& b) {
  // Texts equal but for case and accents are settled here, without splitting.
  if (Dispatch(a, b, [](auto x, auto y) { return CompareFolded(x, y, 0x7fffffff, true); }) == 0) return false;
  ZStringArray pa, pb;
  auto split = [](const Source& s, ZStringArray& out) {
    ZString text;
    if (s.form == 0)
      text.SetLiteral(static_cast<const char*>(s.data));
    else
      text = ZString::FromUtf16(static_cast<const char16_t*>(s.data), s.length);
    text.Split(u'.', out, ZString());
  };
  split(a, pa);
  split(b, pb);
  int32_t n = pa.Count() > pb.Count() ? pa.Count() : pb.Count();
  for (int32_t i = 0; i < n; ++i) {
    // The shorter version is padded with zeros: "1.2" against "1.2.1" compares 0 with 1 in the
    // third place and is not newer, while "1.2" and "1.2.0" tie.
    int64_t x = i < pa.Count() ? VersionPart(pa[i]) : 0;
    int64_t y = i < pb.Count() ? VersionPart(pb[i]) : 0;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace kv::core_internal
