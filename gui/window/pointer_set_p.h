// A set of pointers with open addressing that keeps its storage when cleared, so a
// list that fills and empties every frame allocates only while it grows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::gui_internal {

class PointerSet {
 public:
  // False when p was already in.
  bool Insert(const void* p) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    size_t i = Home(p), tomb = SIZE_MAX;
    for (;; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == p) return false;
      if (slots_[i] == Tomb() && tomb == SIZE_MAX) tomb = i;
      if (slots_[i] == nullptr) break;
    }
    if (tomb != SIZE_MAX) {
      i = tomb;
    } else {
      ++used_;
    }
    slots_[i] = p;
    ++count_;
    return true;
  }
  // False when p was not in.
  bool Erase(const void* p) {
    if (slots_.empty()) return false;
    for (size_t i = Home(p);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == nullptr) return false;
      if (slots_[i] == p) {
        slots_[i] = Tomb();
        --count_;
        return true;
      }
    }
  }
  void Clear() {
    if (count_ == 0 && used_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), nullptr);
    used_ = count_ = 0;
  }
  size_t Count() const { return count_; }

 private:
  static const void* Tomb() { return reinterpret_cast<const void*>(uintptr_t(1)); }
  size_t Home(const void* p) const {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> 32) & (slots_.size() - 1);
  }
  void Grow() {
    std::vector<const void*> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : (count_ + 1) * 4 > old.size() ? old.size() * 2 : old.size(), nullptr);
    used_ = count_ = 0;
    for (const void* p : old)
      if (p && p != Tomb()) Insert(p);
  }
  std::vector<const void*> slots_;
  size_t used_ = 0;   // slots not null (entries and tombstones)
  size_t count_ = 0;  // entries
};

}  // namespace kv::gui_internal
