#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/self_child.h"
#include "text/text_codec.h"

namespace {

constexpr const char* kChildVariable = "KV_CODEC_TEARDOWN_CHILD";

// Builds every codec with its reverse map, as a run that meets every encoding
// would, and ends normally so that the teardown runs under the leak check.
TEST(CodecTeardownChild, UseEveryCodecThenExit) {
  if (!kvtest::IsSelfChild(kChildVariable)) GTEST_SKIP() << "runs as a child process";
  const ZString text = ZString::FromUtf8("Grüße, ÀÉÎ õ ß");
  for (int i = 0; i < kCodePageCount; ++i) {
    const ZTextCodec& codec = FindTextCodec(ZString(kCodePageRecords[i].names[0]));
    EXPECT_EQ(&codec, &CodePageCodec(i));
    std::vector<uint8_t> high;
    for (int b = 0x80; b < 0x100; ++b) high.push_back(static_cast<uint8_t>(b));
    const ZString decoded = codec.Decode(high);
    EXPECT_FALSE(codec.Encode(decoded, false).empty());  // builds the reverse map
  }
  for (const ZTextCodec* codec : {&AsciiCodec(), &Utf8Codec(), &Utf16Codec()})
    EXPECT_FALSE(codec->Decode(codec->Encode(text, false)).IsEmpty()) << codec->GetName().ToUtf8();
}

TEST(CodecTeardown, BuiltTablesGoCleanlyAtExit) {
  kvtest::ChildResult r = kvtest::RunSelfChild("CodecTeardownChild.UseEveryCodecThenExit", kChildVariable);
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

}  // namespace
