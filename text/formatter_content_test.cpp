/*
 * Checks that an exception and a content reference built from a formatter carry its finished text,
 * together with the code or alignment handed in.
 */
#include <gtest/gtest.h>

#include "core/content_ref.h"
#include "core/exception.h"
#include "text/formatter.h"

namespace {

TEST(FormatterBuilders, ExceptionAndContentTakeTheResult) {
  try {
    // The formatter is a temporary, gone by the time the handler reads the message.
    throw ZException::FromFormatter(ZString(), ZFormatter("Could not resolve folder \"{0}\".").ArgString("X"),
                                    0x101);
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Could not resolve folder \"X\".");
    EXPECT_TRUE(e.context.IsEmpty());
    EXPECT_EQ(e.code, 0x101);
  }
  ZContentRef ref;
  ZContentRef::FromFormatter(ref, ZFormatter("{0} / {1}").ArgInt(3).ArgInt(4), 24);
  EXPECT_EQ(ref.Get()->Text().ToUtf8(), "3 / 4");
  EXPECT_EQ(ref.Get()->textAlignment, 24);
}

}  // namespace
