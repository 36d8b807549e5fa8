// Property sets: fixed slots of 32-bit keys, each holding a ZPropertyHandle (a
// number or an object, owned or not). ZHashSet has 16 slots (every control's
// properties), ZHashSetB 8 (a system bitmap's attachments). No allocation, no lock.
//
//   ZPropertyHandle h = ZPropertyHandle::Object(new Binding, true);
//   set.Insert(ZFourCharCode("PARA"), h);  // the set now owns the object; h no longer does
//   ZHashSet::Slot* s = set.Find(ZFourCharCode("PARA"));
//
// Pitfalls:
//  - -1 marks a free slot and is never a key.
//  - Insert does not replace: a second insert under a key takes another slot. To keep
//    one entry per key, Find first and Assign into the slot found.
#pragma once

#include <cstdint>

#include "core/string.h"

// A four-character key, first character in the high byte ("PARA").
constexpr int32_t ZFourCharCode(const char (&code)[5]) {
  return static_cast<int32_t>(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                              uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
}

// Base of the objects a property handle can own.
class ZPropertyObject {
 public:
  virtual ~ZPropertyObject() = default;
};

// Moved, never shared: taking a handle over clears `owned` in the source.
struct ZPropertyHandle {
  static constexpr int32_t kNothing = 0;
  static constexpr int32_t kNumber = 1;
  static constexpr int32_t kObject = 2;

  ZPropertyHandle() = default;
  ZPropertyHandle(const ZPropertyHandle&) = delete;
  ZPropertyHandle& operator=(const ZPropertyHandle&) = delete;
  ~ZPropertyHandle() { Dispose(); }

  static ZPropertyHandle Number(int64_t n) {
    ZPropertyHandle h;
    h.kind = kNumber;
    h.payload = n;
    return h;
  }
  static ZPropertyHandle Object(ZPropertyObject* object, bool owned) {
    ZPropertyHandle h;
    h.kind = kObject;
    h.payload = static_cast<int64_t>(reinterpret_cast<intptr_t>(object));
    h.owned = owned;
    return h;
  }
  ZPropertyHandle(ZPropertyHandle&& other) noexcept { TakeOver(other); }

  ZPropertyObject* AsObject() const {
    return kind == kObject ? reinterpret_cast<ZPropertyObject*>(static_cast<intptr_t>(payload)) : nullptr;
  }
  // Deletes an owned object; the handle then holds nothing.
  void Dispose() {
    if (kind == kObject && payload != 0 && owned) delete AsObject();
    kind = kNothing;
    payload = 0;
    owned = false;
  }
  // Disposes of this handle's value, then takes over the other's.
  void TakeOver(ZPropertyHandle& other) {
    if (&other == this) return;
    Dispose();
    kind = other.kind;
    payload = other.payload;
    owned = other.owned;
    other.owned = false;
  }

  int32_t kind = kNothing;
  int64_t payload = 0;
  bool owned = false;
};

template <int N>
class ZHashSetT {
  static_assert(N > 0 && (N & (N - 1)) == 0, "a power of two of slots");

 public:
  static constexpr int32_t kSlots = N;
  static constexpr int32_t kFree = -1;

  struct Slot {
    int32_t key = kFree;
    ZPropertyHandle value;
    // What the attached value adds to its control's help page, when marked.
    ZString help;
    bool hasHelp = false;

    // Back to free, deleting an owned object.
    void Free() {
      key = kFree;
      value.Dispose();
      help = ZString();
      hasHelp = false;
    }
  };

  ZHashSetT() = default;
  ZHashSetT(const ZHashSetT&) = delete;
  ZHashSetT& operator=(const ZHashSetT&) = delete;
  ~ZHashSetT() { Clear(); }

  static int32_t HomeSlot(int32_t key) {
    uint32_t k = static_cast<uint32_t>(key);
    return static_cast<int32_t>((k ^ (k >> 8) ^ (k >> 16) ^ (k >> 24)) & (N - 1));
  }

  // Stores the handle in the first free slot from the key's home slot on and takes
  // it over. Throws "The hash set is full." when no slot is free; then nothing
  // changes and the handle stays with the caller.
  void Insert(int32_t key, ZPropertyHandle& handle);

  // The slot holding the key, nearest the home slot in probe order; none when absent.
  Slot* Find(int32_t key) {
    const int32_t home = HomeSlot(key);
    for (int32_t i = 0; i < N; ++i) {
      Slot& s = slots_[(home + i) & (N - 1)];
      if (s.key == key && key != kFree) return &s;
    }
    return nullptr;
  }

  // Frees every slot, deleting the objects it owns.
  void Clear() {
    // Free slots hold nothing, unless a caller stored under -1: dispose of all.
    for (Slot& s : slots_) s.Free();
  }

  Slot& SlotAt(int32_t i) { return slots_[i]; }

 private:
  Slot slots_[N];
};

using ZHashSet = ZHashSetT<16>;
using ZHashSetB = ZHashSetT<8>;

void ZThrowHashSetFull();

template <int N>
void ZHashSetT<N>::Insert(int32_t key, ZPropertyHandle& handle) {
  const int32_t home = HomeSlot(key);
  for (int32_t i = 0; i < N; ++i) {
    Slot& s = slots_[(home + i) & (N - 1)];
    if (s.key != kFree) continue;
    s.key = key;
    s.value.TakeOver(handle);
    return;
  }
  ZThrowHashSetFull();
}
