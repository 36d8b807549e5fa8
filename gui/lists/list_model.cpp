/*
 * Keeps an ordered array of item pointers and, when it owns them, deletes items as they are
 * removed or cleared. Moving an item only reorders pointers, so the items themselves stay where
 * they are in memory.
 */
#include "gui/lists/list_model.h"

#include <algorithm>

#include "gui/lists/list_item.h"

ZListModel::~ZListModel() { Clear(); }

int32_t ZListModel::IndexOf(const ZListItemBase* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == item) return int32_t(i);
  return -1;
}

bool ZListModel::IsItemMovable(int32_t index) const { return GetItem(index)->IsMovable(); }
bool ZListModel::IsItemDraggable(int32_t index) const { return GetItem(index)->IsDraggable(); }

int32_t ZListModel::MoveItem(int32_t from, int32_t to) {
  const int32_t n = int32_t(items_.size());
  // An empty model has to leave here, because the clamps below would get an upper bound of -1,
  // under their lower bound of 0.
  if (n == 0) return to;
  const int32_t f = std::clamp(from, 0, n - 1);
  const int32_t t = std::clamp(to, 0, n - 1);
  // The moved pointer is saved first, since the shift overwrites its slot. Moving 0 to 3 in 01234
  // shifts 1, 2 and 3 left and puts 0 in slot 3, giving 12304. A move towards the front shifts
  // right instead and copies from the back, so that no pointer is overwritten before it has been
  // copied.
  ZListItemBase* moved = items_[size_t(f)];
  if (f < t)
    std::move(items_.begin() + f + 1, items_.begin() + t + 1, items_.begin() + f);
  else if (f > t)
    std::move_backward(items_.begin() + t, items_.begin() + f, items_.begin() + f + 1);
  items_[size_t(t)] = moved;
  return to;
}

void ZListModel::Append(ZListItemBase* item) { items_.push_back(item); }

void ZListModel::Insert(int32_t index, ZListItemBase* item) {
  // The upper bound is the count, not the last index, so an index past the end appends; a negative
  // one inserts at the front.
  const size_t at = size_t(std::clamp<int32_t>(index, 0, int32_t(items_.size())));
  items_.insert(items_.begin() + std::ptrdiff_t(at), item);
}

void ZListModel::Remove(int32_t index) {
  if (index < 0 || index >= int32_t(items_.size())) return;
  ZListItemBase* item = items_[size_t(index)];
  // The pointer leaves the array before the item is deleted, so the model does not hold a dangling
  // entry while the destructor runs.
  items_.erase(items_.begin() + index);
  if (ownsItems_) delete item;
}

void ZListModel::Clear() {
  // The array is emptied by the swap before the first delete, so an item's destructor that looks
  // at the model finds no half-deleted rows.
  std::vector<ZListItemBase*> items;
  items.swap(items_);
  if (ownsItems_)
    for (ZListItemBase* item : items) delete item;
}
