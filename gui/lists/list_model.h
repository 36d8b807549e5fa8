// ZListModel: the items a list shows. A list holds a pointer to its model and asks
// it for everything about its rows; the standard model is an array of item pointers,
// owned unless told otherwise. Other models (a menu's rows, a tree's visible nodes)
// derive from it and answer the same operations.
//
//   auto* model = new ZListModel();
//   model->Append(new ZListTextItem());
//   list->SetModel(model, true);   // the list deletes the model, the model its items
//
// Pitfall: GetItem does not check the index; callers do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ZListItemBase;

class ZListModel {
 public:
  explicit ZListModel(bool ownsItems = true) : ownsItems_(ownsItems) {}
  ZListModel(const ZListModel&) = delete;
  ZListModel& operator=(const ZListModel&) = delete;
  virtual ~ZListModel();

  // Called before a list measures or paints its rows.
  virtual void Refresh() {}
  virtual int32_t GetCount() const { return int32_t(items_.size()); }
  virtual ZListItemBase* GetItem(int32_t index) const { return items_[size_t(index)]; }
  virtual int32_t IndexOf(const ZListItemBase* item) const;
  virtual bool IsItemMovable(int32_t index) const;
  virtual bool IsItemDraggable(int32_t index) const;
  // Moves one item, those between shifting by one; both indices are clamped to the
  // items. Returns the unclamped target.
  virtual int32_t MoveItem(int32_t from, int32_t to);

  // The standard model's array.
  void Append(ZListItemBase* item);
  void Insert(int32_t index, ZListItemBase* item);
  // Deletes the item when owned.
  void Remove(int32_t index);
  void Clear();
  bool OwnsItems() const { return ownsItems_; }

 private:
  std::vector<ZListItemBase*> items_;
  bool ownsItems_;
};
