/*
 * Checks name lookup: lower-case queries find the capitalised entries, and a name outside the
 * table gives -1.
 */
#include "envelope/envelope_names.h"

#include <gtest/gtest.h>

#include "envelope/envelope.h"
#include "text/keyword_table_testing.h"

namespace {

using namespace kvtest;

TEST(EnvelopeNames, FindTheModesByName) {
  EXPECT_EQ(PrefixOf(EnvelopeSegmentTypeNames()), 8);
  EXPECT_EQ(PrefixOf(EnvelopeModeNames()), 1);
  EXPECT_EQ(PrefixOf(EnvelopeSmoothingTypeNames()), 1);
  ExpectRoundTrip(EnvelopeSegmentTypeNames());
  // The table must hold one name per curve mode; a mode added without its name fails here.
  EXPECT_EQ(EnvelopeSegmentTypeNames().Count(), kCurveModeCount);
  EXPECT_EQ(EnvelopeSegmentTypeNames().Find(ZString("sines")), kCurveSines);
  EXPECT_EQ(EnvelopeModeNames().Find(ZString("bells")), kEnvelopeBells);
  EXPECT_EQ(EnvelopeSmoothingTypeNames().Find(ZString("mode 2")), 1);
  EXPECT_EQ(EnvelopeSmoothingTypeNames().Find(ZString("mode 3")), -1);
}

}  // namespace
