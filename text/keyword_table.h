// ZKeywordTable: turns a stored enumeration name back into its value (the name's
// position in a fixed list), ignoring ASCII case and accents.
//
// The table builds a small chained hash on its first lookup; any number of threads
// may look up at once without a lock (a lookup during the build scans the list).
//
//   int32_t font = FontNames().Find(attributeText);   // -1 when no keyword matches
#pragma once

#include <atomic>
#include <cstdint>

#include "core/string.h"

namespace kv::text_internal {
uint32_t KeywordHash(const kv::core_internal::Source& text, int32_t prefixLength);
bool KeywordEquals(const kv::core_internal::Source& text, const char* keyword);
int32_t ChoosePrefixLength(const char* const* keywords, int32_t n);
void PlaceKeywords(const char* const* keywords, int32_t n, int32_t prefixLength, int32_t* slotKeyword,
                   int32_t* slotNext);
}  // namespace kv::text_internal

template <int N>
class ZKeywordTable {
 public:
  explicit ZKeywordTable(const char* const* keywords) : keywords_(keywords) {}

  template <int M>
  int32_t Find(const ZStringT<M>& text) {
    int32_t state = buildState_.load(std::memory_order_acquire);
    if (state != 2) {
      int32_t expected = 0;
      if (buildState_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        Build();
        buildState_.exchange(2, std::memory_order_acq_rel);
      } else if (expected == 1) {
        return FindLinear(text);
      }
    }
    kv::core_internal::Source src = text.Src();
    int32_t s = static_cast<int32_t>(kv::text_internal::KeywordHash(src, prefixLength_) % N);
    for (;;) {
      int32_t k = slotKeyword_[s];
      if (kv::text_internal::KeywordEquals(src, keywords_[k])) return k;
      s = slotNext_[s];
      if (s == N) return -1;
    }
  }

  template <int M>
  int32_t FindLinear(const ZStringT<M>& text) const {
    kv::core_internal::Source src = text.Src();
    for (int32_t i = 0; i < N; ++i)
      if (kv::text_internal::KeywordEquals(src, keywords_[i])) return i;
    return -1;
  }

  void Build() {
    prefixLength_ = kv::text_internal::ChoosePrefixLength(keywords_, N);
    kv::text_internal::PlaceKeywords(keywords_, N, prefixLength_, slotKeyword_, slotNext_);
  }

  const char* Keyword(int32_t i) const { return (i >= 0 && i < N) ? keywords_[i] : ""; }
  static constexpr int32_t Count() { return N; }
  int32_t PrefixLength() const { return prefixLength_; }
  // The built chains: the keyword in each slot and the slot after it (N ends a chain).
  const int32_t* Slots() const { return slotKeyword_; }
  const int32_t* NextSlots() const { return slotNext_; }

 private:
  const char* const* keywords_;
  int32_t slotKeyword_[N] = {};
  int32_t slotNext_[N] = {};
  int32_t prefixLength_ = 1;
  std::atomic<int32_t> buildState_{0};
};

// A keyword table made on its first use, for a library's lists:
//   KV_KEYWORD_TABLE(FontNames, 8, "normal", "bold", ...)
#define KV_KEYWORD_TABLE(name, n, ...)                  \
  ZKeywordTable<n>& name() {                            \
    static const char* const kWords[n] = {__VA_ARGS__}; \
    static ZKeywordTable<n> table(kWords);              \
    return table;                                       \
  }

// The names of thread priorities (ZThread::Priority), languages and countries in
// definitions; the libraries above keep their own lists.
ZKeywordTable<7>& ThreadPriorityNames();
ZKeywordTable<142>& LanguageNames();
ZKeywordTable<241>& CountryNames();
