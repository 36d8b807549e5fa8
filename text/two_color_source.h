// ZTwoColorSource: the two ARGB colours (alpha in the top byte) that the drawer's
// graph painting fills with, for example the line and the area under it.
#pragma once

#include <cstdint>

class ZTwoColorSource {
 public:
  ZTwoColorSource(uint32_t first, uint32_t second) : first_(first), second_(second) {}
  virtual ~ZTwoColorSource() = default;

  virtual bool IsUniform() const { return first_ == second_; }
  virtual uint32_t GetFirst() const { return first_; }
  virtual uint32_t GetSecond() const { return second_; }
  // Multiplies both alphas by the factor, held to 0..255. Returns which products
  // were negative: bit 0 the second colour, bit 1 the first.
  virtual uint32_t ScaleAlpha(float factor);

 private:
  uint32_t first_;
  uint32_t second_;
};
