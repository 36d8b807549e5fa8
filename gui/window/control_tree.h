// Helpers of the control tree: the destroy mark a routing walk holds, and the id
// index a control may look its descendants up through.
#pragma once

#include <cstdint>
#include <vector>

class ZControl;

// Set by a control's destructor so that a routing walk can stop before touching it.
struct ZDestroyMark {
  explicit ZDestroyMark(ZControl* control);
  ~ZDestroyMark();
  ZControl* control;
  bool destroyed = false;
  ZDestroyMark* next = nullptr;
};

// Sixteen buckets of controls sorted by id; a control with one is looked up only
// through it.
struct ZControlIdIndex {
  std::vector<ZControl*> buckets[16];
  int32_t count = 0;
  void Add(ZControl* control);
};
