#pragma once

#include <cstdint>
#include <vector>

// Keyboard shortcuts of a control, matched by key code and modifier mask. The mouse
// button bits never take part in a press's match.
class ZShortcutEvent {
 public:
  struct Entry {
    int32_t key = 0;
    uint8_t mask = 0;
    bool subset = false;  // the mask is a minimum, not an exact value
    bool windowWide = false;
  };
  void Add(const Entry& entry) { entries_.push_back(entry); }
  // A press: the first matching entry fires; true when one did.
  bool FirePress(int32_t key, uint8_t modifiers, bool windowWide);
  // A release matches with the modifier byte as given.
  bool MatchesRelease(int32_t key, uint8_t modifiers, bool windowWide) const;
  int32_t fired = 0;
  int32_t lastFired = -1;

 private:
  int32_t Find(int32_t key, uint8_t modifiers, bool windowWide) const;
  std::vector<Entry> entries_;
};
