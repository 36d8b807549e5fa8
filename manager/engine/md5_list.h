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
#include <functional>
#include <vector>

#include "core/array.h"
#include "core/string.h"
#include "io/stream.h"

struct ZRunContext;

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

// A package read through its MD5 list: each block is read once into memory, hashed and
// compared with its digest before any of its bytes are handed out, so the bytes used
// are the bytes checked, whatever a writer does to the file meanwhile. A block that
// does not match fails the read that needs it and marks the stream damaged; CheckRest
// reads and checks the blocks no read needed, so a package is read and hashed once.
//
//   ZCheckedPackageStream checked(fd, digests, size, path);
//   library.ReadHeader(checked);  ... extract ...
//   if (!checked.CheckRest()) refuse the package (nothing it gave may be committed)
//
// With a proof (a lease that no one has written the file since its blocks were checked)
// a block is only read while the proof, asked after the block's read, still holds; once
// it fails, that block and every later one is hashed: a lost proof costs the hashing,
// never the package. A read past what the file has now counts as damage, never as a
// fault of the process (no mapping to lose).
class ZCheckedPackageStream final : public ZStream {
 public:
  ZCheckedPackageStream(int fd, const ZStringArray& digests, int64_t size, const ZString& path,
                        std::function<bool()> proof = {});
  // Throws the package's security-info message for a block that does not match.
  int64_t Read(void* buffer, int64_t count) override;
  void Seek(int64_t offset, int32_t origin) override;
  int64_t GetPosition() override { return position_; }
  int64_t GetSize() override { return size_; }
  bool IsEnd() override { return position_ >= size_; }
  bool IsOpen() override { return fd_ >= 0; }
  // True when every block matched (or, unhashed, was read whole).
  bool CheckRest();
  bool Damaged() const { return damaged_; }
  // Whether blocks are hashed as they are read (no proof given, or it failed).
  bool Hashing() const { return hashed_; }
  // From now on every block a read needs is read and hashed again, also one read before.
  void HashEveryRead();
  // Bytes read and hashed so far, and the time each took.
  int64_t checkedBytes = 0;
  int64_t readNs = 0;
  int64_t md5Ns = 0;

 private:
  struct Block {
    int64_t index = -1;
    std::vector<unsigned char> bytes;
    uint64_t used = 0;  // for the choice of the block to reuse
  };
  // The block's bytes, read and checked now unless one of the cached blocks holds them.
  const Block& Get(int64_t index);

  int fd_;
  const ZStringArray& digests_;
  int64_t size_;
  ZString path_;
  std::function<bool()> proof_;
  bool hashed_;
  int64_t position_ = 0;
  bool damaged_ = false;
  uint64_t uses_ = 0;
  std::vector<bool> checked_;
  Block cache_[4];
};

// The message of a package that does not match its MD5 list.
ZString SecurityInfoMessage(const ZString& path);
// The security-info refusal of a package: the log line, then the exception.
[[noreturn]] void RefusePackage(ZRunContext& runContext, const ZString& path);
// The log line of a check: how much was confirmed, in how long (read and MD5 apart).
void LogMd5Check(ZRunContext& runContext, const ZString& path, int64_t confirmed, double seconds, int64_t readNs,
                 int64_t md5Ns);
