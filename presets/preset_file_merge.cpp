#include "presets/preset_file_merge.h"

#include "app/questions.h"
#include "core/exception.h"
#include "core/number_text.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/large_library.h"
#include "data/load_save.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "presets/presets_merge.h"
#include "text/formatter.h"

namespace kv::presets_internal {

// The file's bytes to copyPath, replacing what is there safely.
void CopyFileSafely(const ZString& path, const ZString& copyPath) {
  ZFileStream in(path, ZFileStream::ModeRead);
  ZFile::SaveStreamSafely(copyPath, in);
}

}  // namespace kv::presets_internal

using namespace kv::presets_internal;

void AppendLine(ZString& text, const ZString& line) {
  if (!text.IsEmpty()) text.Append("\n");
  text.Append(line);
}

namespace {

ZString WithMessage(const char* prefix, const ZException& e) {
  ZString line(prefix);
  return line.Append(e.message);
}

bool IsUnchanged(const ZString& target, ZStream& source, const ZDateTime& sourceTime) {
  ZDateTime written;
  ZFile::GetFileTime(target, nullptr, &written, nullptr);
  written.microseconds = 0;
  ZFileStream existing(target, ZFileStream::ModeRead);
  bool same = written.ToMicroseconds() == sourceTime.ToMicroseconds();
  if (!same) same = existing.GetSize() == source.GetSize() && existing.CompareContents(source) == 0;
  source.Seek(0, ZStream::kFromStart);
  return same;
}

ZString LegacyPathOf(const ZString& target) {
  ZString legacy = RemoveFileExtension(target);
  return legacy.Append("presets.xml");
}

ZString DamagedFileQuestion(const ZString& target, const ZString& message) {
  ZString text;
  AssignFromFormatter(
      text, ZFormatter("<b>Preset file seems to be corrupt<b><p><p>{0}<p><p>Do you want to rewrite it? That will "
                       "destroy any presets that you have created. <p>If you select <cred>No</cred>, the "
                       "installation will abort. <p>If you select <cred>Ignore</cred>, the installation will "
                       "continue without creating the file.</b><p><p>Error: {1}")
                .ArgString(target)
                .ArgString(message));
  return text;
}

int32_t WriteSourceWhole(const ZString& target, ZStream& source) {
  source.Seek(0, ZStream::kFromStart);
  ZFile::SaveStreamSafely(target, source);
  return kPresetFileCopied;
}

}  // namespace

int32_t MergePresetFile(void* parentWindow, const ZString& targetPath, ZStream& source,
                        const ZDateTime& sourceTime, ZString& report) {
  return MergePresetFileWithMode(parentWindow, targetPath, source, sourceTime, report,
                                 PresetMergeMode::kReplaceExisting);
}

int32_t MergePresetFileWithMode(void* /*parentWindow*/, const ZString& targetPath, ZStream& source,
                                const ZDateTime& sourceTime, ZString& report, PresetMergeMode mode) {
  try {
    if (IsUnchanged(targetPath, source, sourceTime)) {
      report = ZString("Omitting because unchanged.");
      return 0;
    }
  } catch (const ZException& e) {
    AppendLine(report, WithMessage("COMPARISON ERROR: ", e));
    source.Seek(0, ZStream::kFromStart);
  }

  ZDataItem target;
  const bool targetExists = ZFile::Exists(targetPath);
  const ZString legacy = LegacyPathOf(targetPath);
  // A failed write (a full disk) is the caller's error, not a damaged file to rewrite.
  if (!targetExists && !ZFile::Exists(legacy)) return WriteSourceWhole(targetPath, source);
  try {
    LoadDataTreeFromFile(target, targetExists ? targetPath : legacy);
  } catch (const ZException& e) {
    // A silent run keeps the user's file and goes on.
    const int32_t answer = Questions().AskChoice(DamagedFileQuestion(targetPath, e.message), true,
                                                 ZString("Yes"), ZString("No"), ZString("Ignore"), 3);
    if (answer == 1) {
      AppendLine(report, ZString("Couldn't load existing presets. Rewriting."));
      if (targetExists) {
        ZString copy = targetPath;
        CopyFileSafely(targetPath, copy.Append(".corrupt"));
      }
      return WriteSourceWhole(targetPath, source);
    }
    if (answer == 2) ZException::Throw(WithMessage("Couldn't load existing presets. Terminating. ", e));
    AppendLine(report, ZString("Couldn't load existing presets. Ignoring."));
    return 0;
  }

  ZDataItem package;
  source.Seek(0, ZStream::kFromStart);
  package.Load(source);

  if (!report.IsEmpty()) report.Append("\n\n");
  report.Append("Merging.");

  ZDataItem* result = &target;
  int32_t count = 0;
  try {
    if (ExtractFileName(targetPath).FindNoCase(ZString("StyleSettings_")) >= 0) {
      AppendLine(report, ZString("Style settings -> inverted merging"));
      NormalizePresetNames(target);
      NormalizePresetNames(package);
      // The package's presets are the base; of the user's only those the package
      // lacks are added, so an update does not pile up copies. The count is what
      // the user's file gains, so an update that brings nothing writes nothing.
      ZDataItem trialUser, trialPackage;
      trialUser.Assign(target);
      trialPackage.Assign(package);
      count = MergePresetTrees(trialUser, trialPackage, -1, PresetMergeMode::kAddMissing, false, true);
      MergePresetTrees(package, target, 0, PresetMergeMode::kAddMissing, false, true);
      result = &package;
    } else {
      NormalizePresetNames(target);
      NormalizePresetNames(package);
      count = MergePresetTrees(target, package, 0, mode, false, false);
    }
  } catch (const ZException& e) {
    AppendLine(report, WithMessage("Cannot merge: ", e));
    return -1;
  }

  AppendLine(report, ZString("Returned count: ").Append(IntToString(count)));
  if (count <= 0) return count;

  AppendLine(report, ZString("Saving backup"));
  if (targetExists) {
    // A copy, not a rename: the user's file stays at its path until the new one
    // replaces it in one step.
    ZString backup = targetPath;
    backup.Append("backup");
    try {
      CopyFileSafely(targetPath, backup);
    } catch (const ZException&) {
    }
  }

  AppendLine(report, ZString("Saving new file ").Append(targetPath));
  if (result->Name().IsEmpty()) result->SetName(ZString("XML"));
  SaveToFile(*result, targetPath, false);
  ZFile::SetFileTime(targetPath, nullptr, &sourceTime, nullptr);

  AppendLine(report, ZString("Added presets : ").Append(IntToString(count)));
  return count;
}

namespace {

class PresetFileMerger final : public ZPresetMerger {
 public:
  void MergePresetFile(void* progressControl, const ZString& targetPath, ZMemoryStream& source,
                       const ZDateTime& time, const ZString&) override {
    ZString report;  // the extraction drops it
    ::MergePresetFile(progressControl, targetPath, source, time, report);
  }
};

}  // namespace

void RegisterPresetMerger() {
  static PresetFileMerger merger;
  g_presetMergerSlot.Set(&merger);
}
