// kvtool presets-merge USER PKG [--mode N]: merges the package's presets file into
// the user's as an installation does, and prints the report and the result.
// kvtool presets-dump FILE: the folders and presets of a presets file, indented; a
// packed preset is unpacked and its count of items shown.
#include <cstdio>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/exception.h"
#include "data/data_file.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "presets/preset_file_merge.h"
#include "presets/presets_file.h"
#include "tools/kvtool.h"

using namespace presets_keys;

namespace {

// Two commands for looking into presets files from a shell. The merge turns its arguments into a
// PresetMergeMode, opens the package as a stream and leaves the work to MergePresetFileWithMode,
// which fills the report. The dump loads a file into a tree and DumpLevel walks it depth first,
// calling itself for each folder. In both, a ZException ends in kvtool::Fail, whose value becomes
// the command's result.
int PresetsMerge(const std::vector<std::string>& args) {
  const char* usage = "presets-merge USER PKG [--mode N]";
  if (args.size() != 2 && args.size() != 4) return kvtool::Usage(usage);
  PresetMergeMode mode = PresetMergeMode::kReplaceExisting;
  if (args.size() == 4) {
    // One digit from 0 to 2 is let through, so "--mode 1" gives '1' - '0' = 1. The cast below
    // checks nothing itself, so this range has to stay in step with PresetMergeMode.
    if (args[2] != "--mode" || args[3].size() != 1 || args[3][0] < '0' || args[3][0] > '2')
      return kvtool::Usage(usage);
    mode = static_cast<PresetMergeMode>(args[3][0] - '0');
  }
  const ZString user = ZString::FromUtf8(args[0]);
  const ZString package = ZString::FromUtf8(args[1]);
  // Declared outside the try, so the handler can still print what was reported before the throw.
  ZString report;
  try {
    ZDateTime time;
    ZFile::GetFileTime(package, nullptr, &time, nullptr);
    // The fraction of a second is cut, so the merge gets the package's time in whole seconds.
    time.microseconds = 0;
    ZFileStream source(package, ZFileStream::ModeRead);
    int32_t result = MergePresetFileWithMode(nullptr, user, source, time, report, mode);
    std::printf("%s\nResult: %d\n", WithoutLabelMarks(report).ToUtf8().c_str(), result);
  } catch (const ZException& e) {
    if (!report.IsEmpty()) std::printf("%s\n", WithoutLabelMarks(report).ToUtf8().c_str());
    return kvtool::Fail(e.message.ToUtf8());
  }
  return 0;
}

// Prints the children of item, not item itself, with two spaces for each level: depth 2 indents by
// four. A child that is neither folder nor preset is passed over together with whatever lies below
// it.
void DumpLevel(const ZDataItem& item, int depth) {
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (IsDirectoryItem(*c)) {
      std::printf("%sfolder: %s\n", indent.c_str(), c->GetAttributeText(kDirectoryName, ZString()).ToUtf8().c_str());
      DumpLevel(*c, depth + 1);
    } else if (IsPresetItem(*c)) {
      const ZVariant* name = c->FindAttribute(kName);
      std::string line = indent + "preset: " + (name ? name->AsString().ToUtf8() : std::string("(no name)"));
      if (c->FindAttribute(kCompressed)) {
        // Unpacked as the presets window does, so that what a packed preset holds is read.
        ZDataItem unpacked;
        UnpackPresetItem(*c, unpacked);
        line += " [packed: " + std::to_string(unpacked.SubItemCount()) + " items]";
      }
      if (c->FindAttribute(kFavourite)) line += " [favourite]";
      if (const ZVariant* x = c->FindAttribute(kExchangeIndex)) line += " [exchange " + x->AsString().ToUtf8() + "]";
      std::printf("%s\n", line.c_str());
    }
  }
}

// Loading and walking have a handler each, with the root's name printed between them. A file that
// can't be loaded therefore prints no tree, while an error during the walk comes after the lines
// already printed.
int PresetsDump(const std::vector<std::string>& args) {
  if (args.size() != 1) return kvtool::Usage("presets-dump FILE");
  ZDataItem tree;
  try {
    LoadDataTreeFromFile(tree, ZString::FromUtf8(args[0]));
  } catch (const ZException& e) {
    return kvtool::Fail(args[0] + ": " + e.message.ToUtf8());
  }
  std::printf("%s\n", tree.Name().ToUtf8().c_str());
  try {
    DumpLevel(tree, 1);
  } catch (const ZException& e) {
    return kvtool::Fail(args[0] + ": " + e.message.ToUtf8());
  }
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(presets_merge, "presets-merge USER PKG [--mode N]",
                "merge a package's presets file into the user's and print the report", PresetsMerge);
KV_TOOL_COMMAND(presets_dump, "presets-dump FILE", "print a presets file's folders and presets", PresetsDump);
