// Date builder of the tests: a ZDateTime from its fields, as written.
#pragma once

#include <cstdint>

#include "core/datetime.h"

namespace kvtest {

inline ZDateTime MakeDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int microseconds = 0) {
  ZDateTime t;
  t.year = static_cast<int16_t>(year);
  t.month = static_cast<uint8_t>(month);
  t.day = static_cast<uint8_t>(day);
  t.hour = static_cast<uint8_t>(hour);
  t.minute = static_cast<uint8_t>(minute);
  t.second = static_cast<uint8_t>(second);
  t.microseconds = microseconds;
  return t;
}

}  // namespace kvtest
