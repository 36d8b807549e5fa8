// The one rule for a test that needs an X display: without one it is skipped, but
// under test.sh (KV_X11_REQUIRED), which always starts Xvfb, it fails.
//
//   if (!backend) KV_NO_X11_DISPLAY(why);
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define KV_NO_X11_DISPLAY(why)                                                          \
  do {                                                                                  \
    if (std::getenv("KV_X11_REQUIRED")) FAIL() << "no display under test.sh: " << (why); \
    GTEST_SKIP() << "no display (" << (why) << "); test.sh runs these under Xvfb";      \
  } while (0)
