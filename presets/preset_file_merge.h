// MergePresetFile: brings a package's presets file into the user's presets file on
// disk instead of overwriting it, and tells each step in a report text.
//
//   ZString report;
//   int32_t n = MergePresetFile(nullptr, userPath, packageStream, entryTime, report);
//
// Results: 0 nothing written, -1 the merge failed (nothing written), kPresetFileCopied
// the file was written whole from the source, N > 0 presets added or replaced.
//
// Pitfalls:
//  - Every write of the user's file (and of its backup) is a crash-safe replace:
//    a kill at any point leaves the old or the new file whole at the path.
//  - A damaged user file is settled through the question interface; a silent run
//    (no answerer registered) is not asked and takes "Ignore", which keeps the file.
//    "Yes" keeps a ".corrupt" copy first. A file that cannot be read is no damaged
//    one: ZPresetFileUnreadable, and nothing is written.
//  - Inside a ZReplaceRun::Gather the new file replaces the user's only if the file at
//    the path is still the one read (or still none): a file the user saved meanwhile
//    stays, and the run's entry fails with ZReplaceRun::kReplacedMeanwhile.
//  - Style settings files ("StyleSettings_" in the name) keep the package's presets
//    as the base and add the user's presets that the package lacks, by content.
#pragma once

#include <cstdint>

#include <sys/stat.h>

#include <vector>

#include "core/datetime.h"
#include "core/string.h"
#include "io/file.h"
#include "presets/presets_merge.h"

class ZStream;

// A presets file (or its backup) that could not be opened or read: the system's error,
// not a damaged file; the file is left as it is and the caller's step fails.
class ZPresetFileUnreadable : public ZSystemError {
 public:
  using ZSystemError::ZSystemError;
};

// The bytes of a presets file and its status as read; false when there is none. A link
// is followed; anything but a regular file, a failed open or read throws
// ZPresetFileUnreadable.
bool ReadPresetFileBytes(const ZString& path, std::vector<uint8_t>& bytes, struct stat* st);

constexpr int32_t kPresetFileCopied = 2147483647;

// Appends a line feed when text is not empty, then line.
void AppendLine(ZString& text, const ZString& line);

int32_t MergePresetFile(void* parentWindow, const ZString& targetPath, ZStream& source,
                        const ZDateTime& sourceTime, ZString& report);
// The same with the merge mode of ordinary files forced (the developer's tool).
int32_t MergePresetFileWithMode(void* parentWindow, const ZString& targetPath, ZStream& source,
                                const ZDateTime& sourceTime, ZString& report, PresetMergeMode mode);

// Registers the preset file merge as the presets merger of the resource-library
// extraction. Called once at start-up by the program.
void RegisterPresetMerger();
