// Packing a folder tree into a large resource library: the files' bytes, stored
// or compressed (in turn, or on a thread pool), then the definition and trailer.
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/exception.h"
#include "core/path.h"
#include "core/thread_pool.h"
#include "data/large_library.h"
#include "data/large_library_p.h"
#include "data/zbx.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "io/memory_stream.h"

using kv::data_internal::CopyAll;
using kv::data_internal::IsNamed;
using kv::data_internal::kFileSize;
using kv::data_internal::kFileStart;
using kv::data_internal::kPath;
using kv::data_internal::kSrcPath;
using kv::data_internal::Slashed;
// "srcpath" lets a file be read from one place and stored under another name. Items that yield
// null are skipped by the packing loops and get no start or size.
std::unique_ptr<ZStream> OpenLibrarySourceFile::Open(const ZString& folder, ZDataItem& item) {
  if (item.Parent() == nullptr || !IsNamed(item, "file")) return nullptr;
  const ZVariant* src = item.FindAttribute(kSrcPath);
  ZString relative = src != nullptr ? src->AsString() : item.GetRequiredAttribute(kPath).AsString();
  return std::make_unique<ZFileStream>(JoinPath(folder, Slashed(relative)), ZFileStream::ModeRead);
}

void ZLargeResourceLibrary::AddPathEntry(const ZString& path, ZDataItem& parent) {
  // The kind is decided by the disk at this moment: whatever is not an existing directory, a
  // missing path included, becomes a "file".
  ZDataItem* item = parent.AddSubItem(ZString(ZFile::DirectoryExists(path) ? "dir" : "file"));
  item->SetAttribute(kPath, ZVariant(path));
}

void ZLargeResourceLibrary::AddPathEntries(const ZStringArray& paths, ZDataItem& parent) {
  for (int32_t i = 0; i < paths.Count(); ++i) AddPathEntry(paths[i], parent);
}

// Runs after the files are packed, since the tree it stores must already hold their starts and
// sizes. The Zstd flag is forced on because packing compresses with no other codec, and the reader
// picks its decoder from it.
void ZLargeResourceLibrary::WriteDefinition(ZDataItem& root, ZStream& output, uint32_t flags, int32_t level) {
  flags |= kLibraryZstd;
  ZMemoryStream zbx;
  ::WriteZbx(root, zbx, true);
  zbx.Seek(0, ZStream::kFromStart);
  int64_t start = output.GetPosition();
  if (flags & kLibraryDefinitionCompressed) {
    ZZstdStream zstd;
    zstd.SetScramble((flags & kLibraryScrambled) != 0);
    // The level is scaled down by integer division: 80 becomes 16.
    zstd.Attach(&output, true, level / 5);
    CopyAll(zbx, zstd);
    // Finish must come before the position is read below, or the end of the frame would be missing
    // from the size.
    zstd.Finish();
  } else {
    CopyAll(zbx, output);
  }
  int64_t size = output.GetPosition() - start;
  ZMd5Stream md5;
  // Hashes the uncompressed tree, which is what ReadHeader compares after inflating.
  md5.Write(zbx.Data(), zbx.GetSize());
  md5.Finish();
  uint8_t digest[16];
  md5.GetDigest(digest);
  // The order and widths, 16, 8 and 4 bytes, are the 28-byte trailer that ReadHeader expects at
  // the very end.
  output.Write(digest, 16);
  output.Write(&size, 8);
  output.Write(&flags, 4);
}

namespace {

// Compresses one source into the output; returns the source's byte count.
int64_t PackOne(ZStream& source, ZStream& output, uint32_t flags, int32_t zstdLevel) {
  // Returns the uncompressed count in both cases, so "filesize" has one meaning whatever the
  // flags.
  if (!(flags & kLibraryFilesCompressed)) return CopyAll(source, output);
  ZZstdStream zstd;
  zstd.SetScramble((flags & kLibraryScrambled) != 0);
  zstd.Attach(&output, true, zstdLevel);
  int64_t size = CopyAll(source, zstd);
  zstd.Finish();
  return size;
}

void SetEntry(ZDataItem& item, int64_t start, int64_t size) {
  item.SetAttribute(kFileStart, ZVariant(int64_t(start)));
  item.SetAttribute(kFileSize, ZVariant(int64_t(size)));
}

}  // namespace

void ZLargeResourceLibrary::WriteFiles(const ZString& folder, ZDataItem& root, ZStream& output,
                                       ZLibrarySourceOpener& opener, ZLibraryProgress* progress,
                                       uint32_t flags, int32_t level) {
  flags |= kLibraryZstd;
  int64_t base = output.GetPosition();
  try {
    // The sequential path stores files in tree order and uses level. The parallel path is not
    // given level and compresses at a fixed one.
    if ((flags & kLibraryFilesCompressed) && !(flags & kLibrarySequential)) {
      WriteFilesParallel(folder, root, output, opener, progress, flags, base);
    } else {
      ZTreeIterator it;
      it.Begin(root);
      while (it.Next()) {
        ZDataItem* item = it.Current();
        std::unique_ptr<ZStream> source = opener.Open(folder, *item);
        if (!source) continue;
        int64_t start = output.GetPosition();
        // The count copied, not a size asked beforehand: a file that changed while
        // it was read still gets the size of the bytes stored.
        int64_t size = PackOne(*source, output, flags, level / 5);
        // Starts are relative to where the library begins in the output: with base 100 and
        // position 350, the entry gets 250.
        SetEntry(*item, start - base, size);
      }
    }
    WriteDefinition(root, output, flags, level);
  } catch (...) {
    // No half library: cut the output back to where it began.
    try {
      output.Seek(base, ZStream::kFromStart);
      output.Truncate();
    } catch (...) {
    }
    // A failure of the cut itself, as on a stream that cannot be truncated, was swallowed above,
    // so the caller sees the error that stopped the packing.
    throw;
  }
}

namespace {

// Borrowed, not owned: a pool set here must stay alive while packing uses it.
ZThreadPool* g_packingPool = nullptr;

ZThreadPool& DefaultPackingPool() {
  static ZThreadPool pool;
  return pool;
}

}  // namespace

// Handing back the old pool lets a caller restore it afterwards.
ZThreadPool* SetLibraryPackingPool(ZThreadPool* pool) {
  ZThreadPool* old = g_packingPool;
  g_packingPool = pool;
  return old;
}

// One file compressed on the pool; only the copy into the library is serialised.
class ZLargeResourceLibraryPackTask final : public ZTask {
 public:
  // The task owns its source but borrows the item, target and lock, which must outlive its run.
  ZLargeResourceLibraryPackTask(ZDataItem* item, std::unique_ptr<ZStream> source, uint32_t flags,
                                ZStream* target, std::mutex* lock, int64_t base)
      : item_(item), source_(std::move(source)), flags_(flags), target_(target), lock_(lock), base_(base) {}

  void DoWork(ZThreadPool*, ZThreadPoolWorker*) override {
    // Compression goes to the task's own memory buffer without the lock, so tasks can do this part
    // side by side.
    int64_t size = PackOne(*source_, output_, flags_, 20);
    {
      std::lock_guard<std::mutex> hold(*lock_);
      // The position must be read under the lock, as other tasks append to the same target. Files
      // therefore land in the order they finish, which may differ from the tree's.
      int64_t start = target_->GetPosition();
      output_.Seek(0, ZStream::kFromStart);
      CopyAll(output_, *target_);
      SetEntry(*item_, start - base_, size);
    }
    // Tasks are kept until the whole packing ends, so the source and the buffer are let go here
    // instead of piling up.
    source_.reset();
    output_.Clear();
  }

 private:
  ZDataItem* item_;
  std::unique_ptr<ZStream> source_;
  ZMemoryStream output_;
  uint32_t flags_;
  ZStream* target_;
  std::mutex* lock_;
  int64_t base_;
};

void ZLargeResourceLibrary::WriteFilesParallel(const ZString& folder, ZDataItem& root, ZStream& output,
                                               ZLibrarySourceOpener& opener, ZLibraryProgress* progress,
                                               uint32_t flags, int64_t base) {
  ZThreadPool* pool = g_packingPool;
  if (pool == nullptr) {
    pool = &DefaultPackingPool();
    // Only the default pool is configured; a pool handed in keeps its own worker count.
    pool->SetWorkerCount(false, -1);
  }
  std::mutex lock;
  // Owns the tasks while the other list holds plain pointers for the pool. Growing this list moves
  // the owners, not the tasks, so those pointers stay valid.
  std::vector<std::unique_ptr<ZLargeResourceLibraryPackTask>> owned;
  std::vector<ZTask*> tasks;
  size_t ran = 0;
  auto runPending = [&] {
    size_t end = tasks.size();
    if (ran >= end) return;
    size_t reported = ran;
    auto report = [&] {
      if (progress == nullptr) return;
      // Reports in list order and stops at the first unfinished task. If tasks 0 and 2 are done
      // and 1 is not, only 0 is reported; 2 follows once 1 is done.
      while (reported < end && tasks[reported]->State() == ZTask::kDone) {
        progress->TaskFinished();
        ++reported;
      }
    };
    pool->RunTasks(tasks, 2, ran, end, report);
    for (size_t i = ran; i < end; ++i) {
      // A file that failed has no place in the library: the packing fails.
      if (!tasks[i]->ErrorText().IsEmpty()) ZException::Throw(tasks[i]->ErrorText());
    }
    // Reports the tasks that the callback had not reached yet, so a successful batch gives one
    // call per task.
    if (progress != nullptr)
      for (; reported < end; ++reported) progress->TaskFinished();
    ran = end;
  };
  ZTreeIterator it;
  it.Begin(root);
  while (it.Next()) {
    ZDataItem* item = it.Current();
    std::unique_ptr<ZStream> source = opener.Open(folder, *item);
    if (!source) continue;
    owned.push_back(std::make_unique<ZLargeResourceLibraryPackTask>(item, std::move(source), flags, &output,
                                                                    &lock, base));
    tasks.push_back(owned.back().get());
    // Runs a batch once 17 tasks are waiting, which bounds the sources held open at a time.
    // Sources are opened here, on the calling thread.
    if (tasks.size() - ran > 16) runPending();
  }
  // Runs what is left after the last full batch; with nothing waiting it returns at once.
  runPending();
}
