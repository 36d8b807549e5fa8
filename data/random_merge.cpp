// Random merge of two trees, for the randomizer that blends two presets. Every
// decision is one draw of the shared generator, so a seed repeats the result.
#include "core/random.h"
#include "data/data_item.h"

void ZDataItem::RandomMerge(ZDataItem& target, ZDataItem& source, bool deep) {
  if (&target == &source) return;
  // The draw's low bit is bit 16 of the generator state; bits 16-18 its low three.
  if (zrandom::Next32() & 1u) target.value_.Assign(source.value_);

  ZDataItem* p = target.subItems_.first;
  while (p != nullptr) {
    ZDataItem* next = p->next_;
    ZDataItem* r = source.FindSubItem(p->name_);
    if (r == nullptr) {
      p = next;
      continue;
    }
    uint32_t choice = zrandom::Next32() & 7u;
    if (choice == 2 && !(next != nullptr && SameItemName(next->name_, p->name_))) choice = 3;
    switch (choice) {
      case 0:
        break;
      case 1:
        p->Clear();
        p->CopyNode(*r);
        p->CopySubItems(*r);
        break;
      case 2:
        if (zrandom::Next32() & 1u) {
          target.DeleteSubItem(p);
        } else {
          ZDataItem* copy = NewPooled(r->name_);
          try {
            copy->CopyNode(*r);
            copy->CopySubItems(*r);
          } catch (...) {
            FreeItem(copy);
            throw;
          }
          // Appended last, so this walk reaches the copy too.
          target.AppendChild(copy);
        }
        break;
      default:
        if (deep) RandomMerge(*p, *r, true);
        break;
    }
    source.DeleteSubItem(r);
    p = next;
  }

  for (ZDataItem* q = source.subItems_.first; q != nullptr; q = q->next_) {
    if (!(zrandom::Next32() & 1u)) continue;
    ZDataItem* copy = NewPooled(q->name_);
    try {
      copy->CopyNode(*q);
    } catch (...) {
      FreeItem(copy);
      throw;
    }
    target.AppendChild(copy);
  }

  for (ZAttributeNode* n = source.attributes_.First(); n != nullptr; n = n->next)
    if (zrandom::Next32() % 3u == 0) target.SetAttribute(n->key, n->value);
}
