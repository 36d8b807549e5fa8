// A library progress that takes every report and shows nothing, for tests that run an
// extraction without a window.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "data/large_library.h"

class ZQuietLibraryProgress final : public ZLibraryProgress {
 public:
  bool HasAmounts() const override { return true; }
  void Start(int64_t) override {}
  void SetText(const ZString&) override {}
  void AddProgress(int64_t) override {}
  void* GetProgressControl() override { return this; }
};
