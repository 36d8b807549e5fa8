/*
 * Checks lookups in both name tables, including lower-case input for the harmonics mode.
 */
#include "siggen/generator_names.h"

#include <gtest/gtest.h>

#include "siggen/signal_generator.h"
#include "text/keyword_table_testing.h"

namespace {

using namespace kvtest;

TEST(GeneratorNames, FindTheModesByName) {
  EXPECT_EQ(PrefixOf(GeneratorModeNames()), 1);
  EXPECT_EQ(PrefixOf(DetectionModeNames()), 1);
  ExpectRoundTrip(GeneratorModeNames());
  ExpectRoundTrip(DetectionModeNames());
  EXPECT_EQ(GeneratorModeNames().Find(ZString("harmonics")), ZSignalGenerator::kHarmonicsMode);
  // Two names begin with this text, so it matches neither and gives -1.
  EXPECT_EQ(DetectionModeNames().Find(ZString("Accurate by")), -1);
}

}  // namespace
