// MD5 lists ("security info"): the size of a file and one MD5 digest per 1 MiB block,
// the cache of trusted copies below the shared data folder, and the take-over of the
// lists that earlier versions kept beside their downloads.
//
// A list file, one item per line: (1) unused, (2) the file's size in bytes, (3) unused,
// (4...) the digests of the blocks in order, up to the end or the first empty line.
//
//   ZStringArray digests;
//   int64_t size = 0;
//   if (LoadMd5ListFile(path, digests, size) && CoversSize(digests, size)) ...
//
// Pitfalls:
//  - A list is valid with a size of at least 1 and one digest; whether it has a digest
//    for every block is CoversSize's question (a list short of digests never confirms
//    the file it belongs to).
//  - The cache is reached only through GetMd5ListPath, which refuses unsafe names.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/string.h"

struct ZRunContext;

class ZStream;

// The user's downloads folder joined with sub, or the "Downloads" folder beside the
// documents folder when only that one exists.
ZString GetDefaultDownloadFolder(const ZString& sub);

// Never throws: a list short of its first three lines gives false, with the size and
// digests as far as they were read.
bool ParseMd5List(ZStream& stream, ZStringArray& digests, int64_t& size);
bool LoadMd5ListFile(const ZString& path, ZStringArray& digests, int64_t& size);
// True when the list has exactly one digest for every block of a file of that size; any
// other count is a damaged list.
bool CoversSize(const ZStringArray& digests, int64_t size);
// Whether two lists name the same digests in the same order (hex in either case).
bool SameDigests(const ZStringArray& a, const ZStringArray& b);

// Copies folder/name into the cache (its folders made); throws on failure.
void SaveMd5ListToCache(ZRunContext& runContext, bool isPackage, const ZString& folder, const ZString& name);
// Caches every ".md5" below the folder that the cache does not hold yet; logs failures.
void TakeOverMd5List(ZRunContext& runContext, bool isPackage, const ZString& folder);
// Once (until its marker exists): the lists of the user data folder and of the
// download folder.
void TakeOverMd5Cache(ZRunContext& runContext);
// Deletes the ".md5" files directly in the user data folder.
void DeleteDownloadedMd5Lists(ZRunContext& runContext);
