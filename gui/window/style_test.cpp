#include "gui/window/style.h"

#include <gtest/gtest.h>

#include "core/exception.h"
#include "gui/window/control_testing.h"

TEST(ZStyle, CloneWithoutItsOwnAnswerThrowsNotImplemented) {
  ZFlatTestStyle style;
  try {
    style.Clone();
    FAIL() << "no throw";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Service \"Clone style\" is not implemented.");
    EXPECT_EQ(e.code, zexception_code::kNotImplemented);
  }
}

TEST(ZStyle, OwnFolderIsAnsweredUnchanged) {
  ZFlatTestStyle style;
  style.SetStyleFolder(ZString("/x/My Styles"));
  ZString folder;
  style.GetStyleFolder(folder);
  EXPECT_EQ(folder.ToUtf8(), "/x/My Styles");
}
