// The framework's process-wide objects that are built before the program entry and
// torn down after it: the standard file-type filters here, and beside them
// g_mainEventQueue (core/event.h) and the buffer pools (core/buffer_pool.h).
//
// Order: g_mainEventQueue needs no building (it is constant-initialised, so it is
// there before any initialiser runs); then the four filters in the order below;
// then the buffer pools. Teardown runs the other way: the pools go first, freeing
// every buffer left in their lists, then the filters. Built before the entry, the
// pools also outlive every object made during the run, so such an object may
// still give buffers back while it is destroyed.
//
//   if (AudioFilesFilter.Matches(path)) ...
//
// Pitfall: the filters are built by this file's initialiser, so initialisers of
// other files must not read them.
#pragma once

#include "core/file_filter.h"

extern const ZFileFilterList& AudioFilesFilter;
extern const ZFileFilterList& ImageFilesFilter;
extern const ZFileFilterList& TextFilesFilter;
extern const ZFileFilterList& NeuralAmpFilesFilter;
