// Hostile trees through the real kvtool: nesting past the depth limit and small
// files that inflate past the inflate limit are refused, in bounded memory, and
// leave the files they would have changed as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data_item.h"
#include "data/tool_run_testing.h"
#include "data/zbx.h"
#include "io/compressed_stream.h"
#include "io/memory_stream.h"
#include "tests/support/temp_dir.h"

namespace {

using kvtest::RunTool;
using kvtest::Tool;
using kvtest::PeakGrowthKb;
using kvtest::ToolRun;
namespace fs = std::filesystem;

void Put(std::string& out, const std::string& bytes) {
  out.append(bytes.data(), bytes.size());
}

// Plain ZBX of folders nested `levels` deep, each named, with one preset at the bottom.
std::string DeepPresetsZbx(int levels) {
  std::string z("\0ZBX", 4);
  Put(z, std::string("XPresets\0", 9));
  for (int i = 0; i < levels; ++i) Put(z, std::string("XDirectory\0AName\0sd\0", 20));
  Put(z, std::string("Xpreset\0Aname\0sp\0/", 18));
  z.append(static_cast<size_t>(levels), '/');
  z += '~';
  return z;
}

std::string Deflated(const std::string& plain) {
  ZMemoryStream out;
  ZDeflateStream z;
  z.Attach(&out, true, 100);
  z.Write(plain.data(), static_cast<int64_t>(plain.size()));
  z.Finish();
  return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.GetSize()));
}

// A head, `fill` bytes of one letter, a tail, deflated without holding the middle.
std::string DeflatedBomb(const std::string& head, int64_t fill, char letter, const std::string& tail) {
  ZMemoryStream out;
  ZDeflateStream z;
  z.Attach(&out, true, 100);
  z.Write(head.data(), static_cast<int64_t>(head.size()));
  const std::string chunk(1 << 20, letter);
  for (int64_t left = fill; left > 0; left -= static_cast<int64_t>(chunk.size()))
    z.Write(chunk.data(), std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
  z.Write(tail.data(), static_cast<int64_t>(tail.size()));
  z.Finish();
  return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.GetSize()));
}

std::string SmallPresetsFile() {
  ZDataItem tree(ZString("Presets"));
  ZDataItem* folder = tree.AddSubItem(ZString("Directory"));
  folder->SetAttribute(ZHashedKey("Name"), ZVariant(ZString("Bass")));
  folder->AddSubItem(ZString("preset"))->SetAttribute(ZHashedKey("name"), ZVariant(ZString("One")));
  ZMemoryStream out;
  WriteZbx(tree, out, true);
  return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.GetSize()));
}

// Above the tool's own start; the bombs inflate to 512 MiB.
constexpr long kPeakLimitKb = 284 * 1024;
constexpr int64_t kBombBytes = int64_t(512) << 20;

struct Case {
  const char* what;
  std::vector<std::string> args;  // "@name" is the file of that name in the folder
  const char* kept;               // a file that must be left as it was, or ""
};

void RunCases(const kvtest::TempDir& dir, const std::vector<Case>& cases, const char* cause) {
  for (const Case& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a[0] == '@' ? dir / a.substr(1) : a);
    const std::string before = c.kept[0] != 0 ? dir.Read(c.kept) : std::string();
    ToolRun run = RunTool(args, dir / "output.txt");
    EXPECT_GT(run.exitCode, 0) << c.what << ": " << dir.Read("output.txt");
    EXPECT_NE(dir.Read("output.txt").find(cause), std::string::npos) << c.what << ": " << dir.Read("output.txt");
    EXPECT_LT(PeakGrowthKb(run), kPeakLimitKb) << c.what;
    if (c.kept[0] != 0) {
      EXPECT_EQ(dir.Read(c.kept), before) << c.what;
    }
  }
}

TEST(TreeLimitsToolTest, TreesNestedTooDeeplyAreRefusedInEveryCommand) {
  if (!fs::exists(Tool())) GTEST_SKIP() << "kvtool is not built";
  kvtest::TempDir dir;
  dir.Write("user.presets", SmallPresetsFile());
  dir.Write("deep50k.presets", Deflated(DeepPresetsZbx(50000)));
  dir.Write("deep20k.presets", Deflated(DeepPresetsZbx(20000)));
  dir.Write("deep1m.zpresets", Deflated(DeepPresetsZbx(1000000)));
  dir.Write("deep1m.zbx", DeepPresetsZbx(1000000));
  // The package is newer than the user's file, so that the merge takes it.
  fs::last_write_time(dir / "deep50k.presets", fs::last_write_time(dir / "user.presets") + std::chrono::hours(1));
  // The preset manager writes a file it loads in its own form once; from then on
  // only a change writes it.
  RunTool({"presets-import", dir / "user.presets", "Bass", dir / "deep1m.zpresets"}, dir / "output.txt");
  dir.Write("deep.xml", "<a>" + [] {
    std::string s;
    for (int i = 0; i < 50000; ++i) s += "<a>";
    return s;
  }());
  RunCases(dir, {
                    {"presets-merge, deep package", {"presets-merge", "@user.presets", "@deep50k.presets"},
                     "user.presets"},
                    {"presets-dump", {"presets-dump", "@deep20k.presets"}, ""},
                    {"presets-import", {"presets-import", "@user.presets", "Bass", "@deep1m.zpresets"},
                     "user.presets"},
                    {"load, compressed ZBX", {"load", "@deep1m.zpresets"}, ""},
                    {"load, plain ZBX", {"load", "@deep1m.zbx"}, ""},
                    {"xmldump", {"xmldump", "@deep.xml"}, ""},
                },
           "nested too deeply");

  // A deep file of the user's is damaged: the merge keeps it and ends without a crash.
  dir.Write("deepuser.presets", Deflated(DeepPresetsZbx(50000)));
  fs::last_write_time(dir / "user.presets", fs::last_write_time(dir / "deepuser.presets") + std::chrono::hours(1));
  const std::string before = dir.Read("deepuser.presets");
  ToolRun run = RunTool({"presets-merge", dir / "deepuser.presets", dir / "user.presets"}, dir / "output.txt");
  EXPECT_GE(run.exitCode, 0);
  EXPECT_NE(dir.Read("output.txt").find("Couldn't load existing presets"), std::string::npos)
      << dir.Read("output.txt");
  EXPECT_EQ(dir.Read("deepuser.presets"), before);
}

TEST(TreeLimitsToolTest, TreesThatInflateTooFarAreRefusedInBoundedMemory) {
  if (!fs::exists(Tool())) GTEST_SKIP() << "kvtool is not built";
  kvtest::TempDir dir;
  dir.Write("user.presets", SmallPresetsFile());
  // Half a GiB of value in ZBX and of text in XML, each under a MB on the disk.
  std::string size(8, '\0');
  for (int i = 0; i < 8; ++i) size[i] = static_cast<char>((kBombBytes >> (8 * i)) & 0xFF);
  dir.Write("bomb.presets",
            DeflatedBomb(std::string("\0ZBXXPresets\0VB", 15) + size, kBombBytes, '\0', "~"));
  dir.Write("bomb.xml", DeflatedBomb("<Presets>", kBombBytes, 'x', "</Presets>"));
  dir.Write("definition.zbx", SmallPresetsFile());
  fs::last_write_time(dir / "bomb.presets", fs::last_write_time(dir / "user.presets") + std::chrono::hours(1));
  RunTool({"presets-import", dir / "user.presets", "Bass", dir / "bomb.xml"}, dir / "output.txt");
  RunCases(dir, {
                    {"load, ZBX", {"load", "@bomb.presets"}, ""},
                    {"load, XML", {"load", "@bomb.xml"}, ""},
                    {"xmldump", {"xmldump", "@bomb.xml"}, ""},
                    {"presets-dump", {"presets-dump", "@bomb.presets"}, ""},
                    {"presets-merge", {"presets-merge", "@user.presets", "@bomb.presets"}, "user.presets"},
                    {"presets-export", {"presets-export", "@bomb.presets", "", "@out.zpresets"}, ""},
                    {"presets-import", {"presets-import", "@user.presets", "Bass", "@bomb.xml"}, "user.presets"},
                    {"packages", {"packages", "@bomb.presets", "@definition.zbx"}, ""},
                },
           "exceeds the allowed size");
  EXPECT_FALSE(fs::exists(dir / "out.zpresets"));
}

}  // namespace
