// ZSlot: how a lower library calls up into a higher one.
//
// The lower library declares an interface in its own words and one slot for it:
//
//   class ZPresetMerger { public: virtual void MergePresetFile(...) = 0; ... };
//   extern ZSlot<ZPresetMerger> g_presetMergerSlot;      // in the header
//   ZSlot<ZPresetMerger> g_presetMergerSlot;             // in the .cpp
//
// The higher library fills it at start-up (`g_presetMergerSlot.Set(&merger)`), the
// lower one calls `if (auto* m = g_presetMergerSlot.Get()) m->...`. Tests put their
// own implementation in for one scope with `ZSlot<T>::Override`.
//
// Pitfalls: the slot does not own what it holds, so an implementation must outlive
// every call that may still be running through it (register objects with static
// lifetime; overrides live on the test's stack and end with it). The slot is
// constant-initialised, so it can be used from other static initialisers.
#pragma once

#include <atomic>

template <class Interface>
class ZSlot {
 public:
  constexpr ZSlot() = default;
  ZSlot(const ZSlot&) = delete;
  ZSlot& operator=(const ZSlot&) = delete;

  // The registered implementation, or null when none is.
  Interface* Get() const { return current_.load(std::memory_order_acquire); }

  // Registers impl (null unregisters) and returns what it replaces.
  Interface* Set(Interface* impl) { return current_.exchange(impl, std::memory_order_acq_rel); }

  // Holds impl in the slot for its own lifetime, then puts back what was there.
  class Override {
   public:
    Override(ZSlot& slot, Interface* impl) : slot_(slot), previous_(slot.Set(impl)) {}
    ~Override() { slot_.Set(previous_); }
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

   private:
    ZSlot& slot_;
    Interface* previous_;
  };

 private:
  std::atomic<Interface*> current_{nullptr};
};
