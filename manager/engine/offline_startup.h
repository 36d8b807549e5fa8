// The hand-over of an offline installation folder across a self-update: the one-line
// file "OfflineDataStartupPath.txt" in the shared data folder exists only while the
// next start is to go on loading that folder. SaveStreamToFile is the general whole-
// stream writer.
#pragma once

#include "core/string.h"

struct ZRunContext;

class ZStream;

// Writes the whole stream (from its start) to the path, making its folders. The file
// is replaced through a temporary beside it: on failure the old file stays whole.
// Throws on failure.
void SaveStreamToFile(const ZString& path, ZStream& stream);

// An empty folder deletes the file. Never throws; a failure is logged.
void SaveOfflineDataStartupPath(ZRunContext& runContext, const ZString& folder);
// The file's first line, trimmed; empty when there is none. Never throws.
ZString ReadOfflineDataStartupPath(ZRunContext& runContext);
