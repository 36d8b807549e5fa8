/*
 * Finds a parent's sub-items of one name by the text of one attribute, looking in a hash bucket
 * instead of at every child. The constructor files the children already present and GetOrAdd those
 * it creates; sub-items added by other means are not filed.
 */
#include "data/sub_item_index.h"

#include <atomic>

#include "core/accent_fold.h"

namespace kv::data_internal {
namespace {
std::atomic<int64_t> g_attributeLookupVisits{0};
}  // namespace

int64_t AttributeLookupVisits() {
  return g_attributeLookupVisits.load(std::memory_order_relaxed);
}

void CountAttributeLookupVisits(int64_t n) {
  // Relaxed order is enough for a plain tally that guards no other data.
  g_attributeLookupVisits.fetch_add(n, std::memory_order_relaxed);
}
}  // namespace kv::data_internal

ZSubItemIndex::ZSubItemIndex(ZDataItem& parent, const ZString& name, const ZHashedKey& key)
    : parent_(parent), name_(name), key_(key) {
  for (ZDataItem* c = parent.FirstSubItem(); c != nullptr; c = c->Next())
    if (SameItemName(c->Name(), name_)) Insert(c);
}

// Equal texts under Compare (accents folded, case kept, zeros at the end ignored)
// must hash alike; the candidates are then compared for real.
uint64_t ZSubItemIndex::HashOf(const ZString& text) {
  int32_t n = text.Length();
  while (n > 0 && text[n - 1] == 0) --n;
  uint64_t h = 1469598103934665603ull;
  for (int32_t i = 0; i < n; ++i) {
    h ^= FoldAccent(text[i]);
    h *= 1099511628211ull;
  }
  return h;
}

void ZSubItemIndex::Insert(ZDataItem* item) {
  if (!item->HasAttribute(key_)) return;
  // GetCachedAttribute takes no key, so it relies on the HasAttribute call just before it.
  byHash_[HashOf(item->GetCachedAttribute().AsString())].push_back(item);
}

ZDataItem* ZSubItemIndex::Find(const ZVariant& value) {
  // HashOf follows the equality of texts only, so other kinds use the parent's own search.
  if (value.GetKind() != ZVariant::kText) return parent_.FindSubItemWithAttribute(name_, key_, value);
  auto found = byHash_.find(HashOf(value.AsString()));
  if (found == byHash_.end()) return nullptr;
  int64_t visits = 0;
  ZDataItem* match = nullptr;
  // Among duplicates the one filed first wins.
  for (ZDataItem* c : found->second) {
    ++visits;
    if (c->HasAttribute(key_) && c->GetCachedAttribute().Compare(value) == 0) {
      match = c;
      break;
    }
  }
  kv::data_internal::CountAttributeLookupVisits(visits);
  return match;
}

ZDataItem* ZSubItemIndex::GetOrAdd(const ZVariant& value) {
  if (ZDataItem* c = Find(value)) return c;
  ZDataItem* c = parent_.AddSubItem(name_);
  try {
    c->SetAttribute(key_, value);
    Insert(c);
  } catch (...) {
    // Removes the new sub-item if setting or filing it failed, so the parent keeps no half-made
    // entry.
    parent_.DeleteSubItem(c);
    throw;
  }
  return c;
}
