/*
 * Empties an attribute list, freeing its nodes or just unlinking them.
 */
#include "data/data_item.h"

void ZAttributeList::Clear(bool unlinkOnly) {
  ZAttributeNode* n = first_;
  first_ = last_ = nullptr;
  count_ = 0;
  while (n != nullptr) {
    // Saved first, because both branches destroy the link.
    ZAttributeNode* next = n->next;
    if (unlinkOnly)
      n->previous = n->next = nullptr;
    else
      ZAttributePool::Free(n);
    n = next;
  }
}
