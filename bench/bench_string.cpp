// Common ZString operations against std::u16string doing the same work.
#include <string>

#include "bench/bench_ratio.h"
#include "core/string.h"

namespace {

// Both constants must hold the same 21 characters, or the two sides do unequal work. ZString
// starts from char text, the peer from UTF-16.
constexpr const char* kLiteral = "Preset library folder";
constexpr const char16_t* kLiteral16 = u"Preset library folder";

void FromLiteralKv(benchmark::State& state) {
  for (auto _ : state) {
    ZString s(kLiteral);
    benchmark::DoNotOptimize(s);
  }
}
void FromLiteralPeer(benchmark::State& state) {
  for (auto _ : state) {
    std::u16string s(kLiteral16);
    benchmark::DoNotOptimize(s);
  }
}

// 64 appends of a 16-character piece: inline first, then a growing heap buffer.
void AppendKv(benchmark::State& state) {
  ZString piece = ZString::FromUtf16(u"0123456789abcdef");
  for (auto _ : state) {
    // A new string in each round, so every round repeats the growth from empty to 1024 characters.
    ZString s;
    for (int i = 0; i < 64; ++i) s.Append(piece);
    benchmark::DoNotOptimize(s);
  }
}
void AppendPeer(benchmark::State& state) {
  std::u16string piece = u"0123456789abcdef";
  for (auto _ : state) {
    std::u16string s;
    for (int i = 0; i < 64; ++i) s += piece;
    benchmark::DoNotOptimize(s);
  }
}

// The needle comes last, so a search passes over nearly everything: 256 segments of 17 characters
// and one slash put the match at index 4353. Each segment also holds one n, followed by t, a false
// start for the search.
std::u16string Haystack() {
  std::u16string h;
  for (int i = 0; i < 256; ++i) h += u"some/path/segment";
  return h + u"/needle.wav";
}

void FindKv(benchmark::State& state) {
  ZString text = ZString::FromUtf16(Haystack());
  ZString needle = ZString::FromUtf16(u"needle.wav");
  for (auto _ : state) benchmark::DoNotOptimize(text.Find(needle, 0));
}
void FindPeer(benchmark::State& state) {
  std::u16string text = Haystack();
  std::u16string needle = u"needle.wav";
  for (auto _ : state) benchmark::DoNotOptimize(text.find(needle, 0));
}

// Texts equal but for ASCII case, so the whole length is compared.
std::u16string Mixed(bool upper) {
  std::u16string s;
  // The two literals have the same 20 characters apart from case, giving 160 in all.
  for (int i = 0; i < 8; ++i) s += upper ? u"FACTORY PRESET BANK " : u"factory preset bank ";
  return s;
}

void CompareNoCaseKv(benchmark::State& state) {
  ZString a = ZString::FromUtf16(Mixed(false)), b = ZString::FromUtf16(Mixed(true));
  for (auto _ : state) benchmark::DoNotOptimize(a.CompareRangeNoCase(0, b, 0));
}
void CompareNoCasePeer(benchmark::State& state) {
  std::u16string a = Mixed(false), b = Mixed(true);
  // Moves only A to Z, by 32 (65 becomes 97), and leaves all other characters as they are.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  for (auto _ : state) {
    int r = 0;
    size_t n = a.size() < b.size() ? a.size() : b.size();
    // Going up to and including n lets the end of a text count as 0, so a shorter text sorts
    // first: "ab" against "abc" gives 0 - 99 at index 2. The two 160-character texts here stay
    // equal up to index 160, where both read 0 and the loop breaks with r at 0.
    for (size_t i = 0; i <= n && r == 0; ++i) {
      char16_t x = i < a.size() ? lower(a[i]) : 0, y = i < b.size() ? lower(b[i]) : 0;
      r = int(x) - int(y);
      if (x == 0) break;
    }
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

// These benchmarks are registered at run time, so each must be added before RunWithRatios is
// called.
int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_FromLiteral/kv", FromLiteralKv);
  benchmark::RegisterBenchmark("BM_FromLiteral/peer", FromLiteralPeer);
  benchmark::RegisterBenchmark("BM_Append/kv", AppendKv);
  benchmark::RegisterBenchmark("BM_Append/peer", AppendPeer);
  benchmark::RegisterBenchmark("BM_Find/kv", FindKv);
  benchmark::RegisterBenchmark("BM_Find/peer", FindPeer);
  benchmark::RegisterBenchmark("BM_CompareNoCase/kv", CompareNoCaseKv);
  benchmark::RegisterBenchmark("BM_CompareNoCase/peer", CompareNoCasePeer);
  return kvbench::RunWithRatios(argc, argv);
}
