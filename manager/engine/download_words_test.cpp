/*
 * Checks the exact status line of a package and of an addon, then that registering makes the slot
 * answer with the same words.
 */
#include "manager/engine/download_words.h"

#include <gtest/gtest.h>

#include "io/download.h"

namespace {

TEST(DownloadWords, TheStatusLineOfAPackageAndOfAnAddon) {
  DownloadProgress p;
  p.itemName = "Ostrix_Data";
  p.isPackage = true;
  EXPECT_EQ(DownloadStatusLine(p, 1.5, 3, 65).ToUtf8(),
            "Downloading package Ostrix_Data ... 1.50 MB/s, downloaded 3 MB, remaining 1 min, 5 sec");
  p.isPackage = false;
  EXPECT_EQ(DownloadStatusLine(p, 12.345, 120, 7).ToUtf8(),
            "Downloading addon Ostrix_Data ... 12.35 MB/s, downloaded 120 MB, remaining 0 min, 7 sec");
  // The registered words are these.
  ZSlot<ZDownloadStatusWords>::Override none(g_downloadStatusSlot, nullptr);
  // The override above empties the slot first, so a filled slot afterwards comes from this call.
  RegisterDownloadStatusWords();
  ASSERT_NE(g_downloadStatusSlot.Get(), nullptr);
  EXPECT_EQ(g_downloadStatusSlot.Get()->StatusLine(p, 1.5, 3, 65).ToUtf8(),
            "Downloading addon Ostrix_Data ... 1.50 MB/s, downloaded 3 MB, remaining 1 min, 5 sec");
}

}  // namespace
