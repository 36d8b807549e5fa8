// Test text both ways: a ZString from UTF-8 and back.
//
//   using kvtest::U;
//   EXPECT_EQ(Utf8(JoinPath(U("/"), U("usr"))), "/usr");
//
// U takes the bytes as they are, embedded NULs included when given a std::string.
#pragma once

#include <string>

#include "core/string.h"

namespace kvtest {

// A ZString from UTF-8 test text.
inline ZString U(const std::string& utf8) {
  return ZString::FromUtf8(utf8);
}

// The UTF-8 of a ZString, to compare with test text.
inline std::string Utf8(const ZString& s) {
  return s.ToUtf8();
}

}  // namespace kvtest
