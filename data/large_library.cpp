#include "data/large_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/path.h"
#include "core/thread_pool.h"
#include "data/load_save.h"
#include "data/standard_folders.h"
#include "data/zbx.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "io/memory_stream.h"

namespace {

std::mutex g_mergerLock;
ZPresetMerger* g_merger = nullptr;

const ZHashedString kPath("path");
const ZHashedString kSrcPath("srcpath");
const ZHashedString kFileStart("filestart");
const ZHashedString kFileSize("filesize");
const ZHashedString kSize("size");
const ZHashedString kCount("count");

[[noreturn]] void Corrupt() {
  ZException::Throw("Resource library file is corrupt.");
}

ZString Fill(const char* pattern, const ZString& value) {
  ZString text = ZString::FromLatin1(pattern);
  int32_t at = text.Find(ZString("{0}"));
  if (at >= 0) {
    text.Remove(at, 3);
    text.Insert(at, value);
  }
  return text;
}

bool IsNamed(const ZDataItem& item, const char* name) {
  return SameItemName(item.Name(), ZString(name));
}

// Entry paths may use "\" as a separator; the file system takes "/".
ZString Slashed(const ZString& path) {
  ZString out;
  out.Reserve(path.Length());
  for (int32_t i = 0; i < path.Length(); ++i) {
    char16_t c = path[i] == u'\\' ? u'/' : path[i];
    out.AppendUtf16(&c, 1);
  }
  return out;
}

void ReadFully(ZStream& stream, void* buffer, int64_t count) {
  if (stream.Read(buffer, count) != count) ThrowReadError();
}

// Copies in 64 KiB reads until a short read; returns the count.
int64_t CopyAll(ZStream& from, ZStream& to) {
  std::vector<uint8_t> buffer(65536);
  int64_t total = 0;
  for (;;) {
    int64_t n = from.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n > 0) to.Write(buffer.data(), n);
    total += n > 0 ? n : 0;
    if (n < static_cast<int64_t>(buffer.size())) return total;
  }
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Each folder is opened without following a link, so a link inside the destination
// cannot carry a new folder elsewhere.
void CreateFoldersInside(const ZString& destination, const ZString& relative) {
  std::vector<ZString> parts;
  ZString part;
  for (int32_t i = 0; i <= relative.Length(); ++i) {
    if (i == relative.Length() || relative[i] == u'/') {
      if (!part.IsEmpty() && !(part.Length() == 1 && part[0] == u'.')) parts.push_back(part);
      part = ZString();
    } else {
      char16_t c = relative[i];
      part.AppendUtf16(&c, 1);
    }
  }
  ZString prefix;
  for (const ZString& p : parts) {
    ZString parent = prefix;
    prefix = prefix.IsEmpty() ? p : JoinPath(prefix, p);
    int fd = ZFile::OpenInsideFolder(destination, prefix, O_RDONLY | O_DIRECTORY, nullptr);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    int parentFd = parent.IsEmpty()
                       ? ::open(destination.ToUtf8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : ZFile::OpenInsideFolder(destination, parent, O_RDONLY | O_DIRECTORY, nullptr);
    Fd hold(parentFd);
    if (parentFd < 0 || (::mkdirat(parentFd, p.ToUtf8().c_str(), 0777) != 0 && errno != EEXIST))
      ZException::Throw(Fill("Could not create path \"{0}\".", JoinPath(destination, prefix)));
  }
}

namespace {

// The merge writes the target by its path: it must be a plain file reached
// without a link. A link there fails (from the confined open), never followed.
bool ExistsInside(const ZString& destination, const ZString& relative) {
  struct stat st;
  int fd = ZFile::OpenInsideFolder(destination, relative, O_RDONLY | O_NONBLOCK, &st);
  if (fd < 0) return false;
  ::close(fd);
  if (!S_ISREG(st.st_mode))
    ZException::Throw(Fill("\"{0}\" is not a file.", JoinPath(destination, relative)));
  return true;
}

void AddToTotals(ZDataItem* log, int64_t bytes, int32_t files) {
  for (ZDataItem* p = log; p != nullptr; p = p->Parent()) {
    const ZVariant* size = p->FindAttribute(kSize);
    const ZVariant* count = p->FindAttribute(kCount);
    ZVariant newSize(int64_t((size ? size->AsInt64() : 0) + bytes));
    ZVariant newCount(int32_t((count ? count->AsInt() : 0) + files));
    p->SetAttribute(kSize, newSize);
    p->SetAttribute(kCount, newCount);
  }
}

void AddLogEntry(ZDataItem* log, const char* kind, const ZString& path) {
  if (log != nullptr) log->AddSubItem(ZString(kind))->Value().SetText(path);
}

}  // namespace

ZPresetMerger* SetPresetMerger(ZPresetMerger* merger) {
  std::lock_guard<std::mutex> hold(g_mergerLock);
  ZPresetMerger* old = g_merger;
  g_merger = merger;
  return old;
}

// ---------------------------------------------------------------------------
// Entry streams

int64_t ZLibraryEntryStream::Window::Read(void* buffer, int64_t count) {
  int64_t left = end - start - position;
  if (count > left) count = left;
  if (count <= 0) return 0;
  std::lock_guard<std::mutex> hold(*lock);
  source->Seek(start + position, kFromStart);
  int64_t n = source->Read(buffer, count);
  position += n > 0 ? n : 0;
  return n;
}

void ZLibraryEntryStream::Window::Seek(int64_t offset, int32_t origin) {
  int64_t target = origin == kFromStart     ? offset
                   : origin == kFromCurrent ? position + offset
                                            : end - start + offset;
  position = std::clamp<int64_t>(target, 0, end - start);
}

void ZLibraryEntryStream::Open(ZStream& library, std::mutex& lock, int64_t start, int64_t size, int64_t end,
                               int32_t codec, bool scrambled) {
  Close();
  window_.source = &library;
  window_.lock = &lock;
  window_.start = start;
  window_.end = std::max(start, end);
  window_.position = 0;
  switch (codec) {
    case kPlain:
      set_.size.Init(&window_, size, true, false);
      return;
    case kZlib:
      set_.deflate.SetScramble(scrambled);
      set_.deflate.Attach(&window_, false, 100);
      set_.size.Init(&set_.deflate, size, false, false);
      return;
    case kBzip2:
      set_.bzip2.Attach(&window_, false, 100);
      set_.size.Init(&set_.bzip2, size, false, false);
      return;
    default:
      set_.zstd.SetScramble(scrambled);
      set_.zstd.Attach(&window_, false, 2);
      set_.size.Init(&set_.zstd, size, false, false);
      return;
  }
}

void ZLibraryEntryStream::Close() {
  set_.size.Release();
  set_.deflate.Attach(nullptr, false, 0);
  set_.bzip2.End();
  set_.zstd.Attach(nullptr, false, 0);
  window_.source = nullptr;
}

// ---------------------------------------------------------------------------
// Reading a library

void ZLargeResourceLibrary::Open(const ZString& path) {
  mapped_.Open(path);
  ReadHeader(mapped_);
}

void ZLargeResourceLibrary::ReadHeader(ZStream& stream) {
  stream_ = &stream;
  int64_t fileSize = stream.GetSize();
  if (fileSize < 28) ThrowReadError();
  stream.Seek(fileSize - 28, ZStream::kFromStart);
  uint8_t digest[16];
  int64_t definitionSize = 0;
  uint32_t flags = 0;
  ReadFully(stream, digest, 16);
  ReadFully(stream, &definitionSize, 8);
  ReadFully(stream, &flags, 4);
  flags_ = flags;
  if (definitionSize < 0 || definitionSize >= kMaxStoredDefinition + 1) {
    ZException::Throw(Fill("Invalid large resource library format (incorrect definition size {0}).",
                           ZString::FromUtf8(std::to_string(definitionSize))));
  }
  if (definitionSize > fileSize - 28) Corrupt();
  dataEnd_ = fileSize - 28 - definitionSize;
  stream.Seek(dataEnd_, ZStream::kFromStart);
  ZMemoryStream stored;
  stored.SetSize(definitionSize);
  ReadFully(stream, stored.Data(), definitionSize);
  stored.Seek(0, ZStream::kFromStart);

  ZMemoryStream inflated;
  ZMemoryStream* definition = &stored;
  if (flags & kLibraryDefinitionCompressed) {
    ZCodecStreamSet set;
    ZCompressedStreamBase* decoder;
    if (flags & kLibraryZstd) {
      set.zstd.SetScramble((flags & kLibraryScrambled) != 0);
      set.zstd.Attach(&stored, false, 2);
      decoder = &set.zstd;
    } else if (flags & kLibraryBzip2) {
      set.bzip2.Attach(&stored, false, 100);
      decoder = &set.bzip2;
    } else {
      set.deflate.SetScramble((flags & kLibraryScrambled) != 0);
      set.deflate.Attach(&stored, false, 100);
      decoder = &set.deflate;
    }
    decoder->SetOutputLimit(kMaxInflatedDefinition);
    CopyAll(*decoder, inflated);
    inflated.Seek(0, ZStream::kFromStart);
    definition = &inflated;
  }

  ZMd5Stream md5;
  md5.Write(definition->Data(), definition->GetSize());
  md5.Finish();
  uint8_t actual[16];
  md5.GetDigest(actual);
  if (std::memcmp(actual, digest, 16) != 0) Corrupt();

  ::Load(*this, *definition, kMaxInflatedDefinition);
  const ZVariant* version = FindAttribute(ZHashedString("LRLVersion"));
  if (version != nullptr && version->AsInt() >= 2)
    ZException::Throw("Unsupported data format, please update the software.");
}

void ZLargeResourceLibrary::ValidatePaths(ZDataItem& item) {
  ZTreeIterator it;
  it.Begin(item);
  while (it.Next()) {
    ZDataItem* p = it.Current();
    if (!IsNamed(*p, "dir") && !IsNamed(*p, "file")) continue;
    ZString path = p->GetRequiredAttribute(kPath).AsString();
    // An empty file path would name the destination folder itself.
    if (!IsSafeRelativePath(path) || (path.IsEmpty() && IsNamed(*p, "file"))) {
      ZString message("Invalid path ");
      message.Append(path);
      message.Append(" in the library, nothing was extracted.");
      ZException::Throw(message);
    }
  }
}

void ZLargeResourceLibrary::CheckEntry(const ZDataItem& item, int64_t* start, int64_t* size) const {
  *start = item.GetRequiredAttribute(kFileStart).AsInt64();
  *size = item.GetRequiredAttribute(kFileSize).AsInt64();
  if (stream_ == nullptr) Corrupt();
  // Stored bytes lie in the file data, before the definition.
  if (*start < 0 || *size < 0 || *start > dataEnd_) Corrupt();
  if (!(flags_ & kLibraryFilesCompressed) && *size > dataEnd_ - *start) Corrupt();
}

void ZLargeResourceLibrary::CheckEntries(ZDataItem& source) {
  int64_t start, size;
  for (ZDataItem* p = source.FirstSubItem(); p != nullptr; p = p->Next())
    if (IsNamed(*p, "file")) CheckEntry(*p, &start, &size);
}

std::unique_ptr<ZLibraryEntryStream> ZLargeResourceLibrary::OpenEntry(const ZDataItem& item) {
  int64_t start, size;
  CheckEntry(item, &start, &size);
  int32_t codec = ZLibraryEntryStream::kPlain;
  if (flags_ & kLibraryFilesCompressed) {
    codec = (flags_ & kLibraryZstd)    ? ZLibraryEntryStream::kZstd
            : (flags_ & kLibraryBzip2) ? ZLibraryEntryStream::kBzip2
                                       : ZLibraryEntryStream::kZlib;
  }
  auto entry = std::make_unique<ZLibraryEntryStream>();
  entry->Open(*stream_, lock_, start, size, dataEnd_, codec, (flags_ & kLibraryScrambled) != 0);
  return entry;
}

void ZLargeResourceLibrary::Extract(const ZString& destination, ZLibraryProgress* progress, ZDataItem* item,
                                    ZDataItem* log, bool mergePresets) {
  ZDataItem& source = item != nullptr ? *item : *this;
  ValidatePaths(source);
  CheckEntries(source);

  if (progress != nullptr) {
    int64_t total = 0;
    for (ZDataItem* p = source.FirstSubItem(); p != nullptr; p = p->Next()) {
      const ZVariant* size = IsNamed(*p, "file") ? p->FindAttribute(kFileSize) : nullptr;
      if (size != nullptr) total += size->AsInt64();
    }
    progress->Start(total);
  }

  ZFile::CreatePathRecursive(destination);
  for (ZDataItem* p = source.FirstSubItem(); p != nullptr; p = p->Next()) {
    if (!IsNamed(*p, "dir")) continue;
    ZString relative = p->GetRequiredAttribute(kPath).AsString();
    CreateFoldersInside(destination, Slashed(relative));
    AddLogEntry(log, "dir", relative);
  }

  constexpr int64_t kChunk = 1048576;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
  int64_t bytesWritten = 0;
  int32_t files = 0;
  for (ZDataItem* p = source.FirstSubItem(); p != nullptr; p = p->Next()) {
    if (!IsNamed(*p, "file")) continue;
    ZString relative = p->GetRequiredAttribute(kPath).AsString();
    if (progress != nullptr) progress->SetText(Fill("Extracting {0}", relative));
    ZString inside = Slashed(relative);
    ZString target = JoinPath(destination, inside);
    ZString folder = ExtractFilePath(inside);
    AddLogEntry(log, "file", relative);
    if (log != nullptr && !ZFile::DirectoryExists(ExtractFilePath(target)))
      AddLogEntry(log, "dir", ExtractFilePath(relative));
    if (!folder.IsEmpty()) CreateFoldersInside(destination, folder);

    std::unique_ptr<ZLibraryEntryStream> entry = OpenEntry(*p);
    int64_t expected = entry->GetSize();
    if (mergePresets && ExtractFileExtension(target).EqualsNoCase(ZString("presets")) &&
        ExistsInside(destination, inside)) {
      ZMemoryStream whole;
      if (CopyAll(*entry, whole) != expected) ThrowReadError();
      whole.Seek(0, ZStream::kFromStart);
      ZPresetMerger* merger;
      {
        std::lock_guard<std::mutex> hold(g_mergerLock);
        merger = g_merger;
      }
      void* control = progress != nullptr ? progress->GetProgressControl() : nullptr;
      if (control == nullptr) ZException::Throw("Error retrieving progress control.");
      if (merger == nullptr) ZException::Throw("Presets cannot be merged: no preset manager.");
      merger->MergePresetFile(control, target, whole, ZDateTime::NowLocal(), ZString());
    } else {
      ZFileStream out;
      ZFile::CreateInsideFolder(out, destination, inside);
      int64_t copied = 0;
      try {
        for (;;) {
          int64_t n = entry->Read(buffer.get(), kChunk);
          if (n > 0) {
            out.Write(buffer.get(), n);
            copied += n;
            if (progress != nullptr) progress->AddProgress(n);
          }
          if (n < kChunk) break;
        }
        // A short entry is a damaged library, not a smaller file.
        if (copied != expected) ThrowReadError();
        out.Flush();
        if (!out.Close()) ZException::Throw(Fill("Error writing to file \"{0}\".", target), 256);
      } catch (...) {
        out.Close();
        try {
          ZFile::DeleteInsideFolder(destination, inside);
        } catch (const ZException&) {
        }
        throw;
      }
      bytesWritten += copied;
    }
    ++files;
  }
  if (log != nullptr) AddToTotals(log, bytesWritten, files);
}

ZString GetInstallLogPath() {
  ZString path = ZModuleDataPaths::GetDataPath_User(ZString("InstalledProducts"), false);
  try {
    ZFile::CreatePathRecursive(path);
  } catch (const ZException&) {
  }
  return path;
}

// ---------------------------------------------------------------------------
// Packing

std::unique_ptr<ZStream> OpenLibrarySourceFile::Open(const ZString& folder, ZDataItem& item) {
  if (item.Parent() == nullptr || !IsNamed(item, "file")) return nullptr;
  const ZVariant* src = item.FindAttribute(kSrcPath);
  ZString relative = src != nullptr ? src->AsString() : item.GetRequiredAttribute(kPath).AsString();
  return std::make_unique<ZFileStream>(JoinPath(folder, Slashed(relative)), ZFileStream::ModeRead);
}

void ZLargeResourceLibrary::AddPathEntry(const ZString& path, ZDataItem& parent) {
  ZDataItem* item = parent.AddSubItem(ZString(ZFile::DirectoryExists(path) ? "dir" : "file"));
  item->SetAttribute(kPath, ZVariant(path));
}

void ZLargeResourceLibrary::AddPathEntries(const ZStringArray& paths, ZDataItem& parent) {
  for (int32_t i = 0; i < paths.Count(); ++i) AddPathEntry(paths[i], parent);
}

void ZLargeResourceLibrary::WriteDefinition(ZDataItem& root, ZStream& output, uint32_t flags, int32_t level) {
  flags |= kLibraryZstd;
  ZMemoryStream zbx;
  ::WriteZbx(root, zbx, true);
  zbx.Seek(0, ZStream::kFromStart);
  int64_t start = output.GetPosition();
  if (flags & kLibraryDefinitionCompressed) {
    ZZstdStream zstd;
    zstd.SetScramble((flags & kLibraryScrambled) != 0);
    zstd.Attach(&output, true, level / 5);
    CopyAll(zbx, zstd);
    zstd.Finish();
  } else {
    CopyAll(zbx, output);
  }
  int64_t size = output.GetPosition() - start;
  ZMd5Stream md5;
  md5.Write(zbx.Data(), zbx.GetSize());
  md5.Finish();
  uint8_t digest[16];
  md5.GetDigest(digest);
  output.Write(digest, 16);
  output.Write(&size, 8);
  output.Write(&flags, 4);
}

namespace {

// Compresses one source into the output; returns the source's byte count.
int64_t PackOne(ZStream& source, ZStream& output, uint32_t flags, int32_t zstdLevel) {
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
    throw;
  }
}

namespace {

ZThreadPool* g_packingPool = nullptr;

ZThreadPool& DefaultPackingPool() {
  static ZThreadPool pool;
  return pool;
}

}  // namespace

ZThreadPool* SetLibraryPackingPool(ZThreadPool* pool) {
  ZThreadPool* old = g_packingPool;
  g_packingPool = pool;
  return old;
}

// One file compressed on the pool; only the copy into the library is serialised.
class ZLargeResourceLibraryPackTask final : public ZTask {
 public:
  ZLargeResourceLibraryPackTask(ZDataItem* item, std::unique_ptr<ZStream> source, uint32_t flags,
                                ZStream* target, std::mutex* lock, int64_t base)
      : item_(item), source_(std::move(source)), flags_(flags), target_(target), lock_(lock), base_(base) {}

  void DoWork(ZThreadPool*, ZThreadPoolWorker*) override {
    int64_t size = PackOne(*source_, output_, flags_, 20);
    {
      std::lock_guard<std::mutex> hold(*lock_);
      int64_t start = target_->GetPosition();
      output_.Seek(0, ZStream::kFromStart);
      CopyAll(output_, *target_);
      SetEntry(*item_, start - base_, size);
    }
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
    pool->SetWorkerCount(false, -1);
  }
  std::mutex lock;
  std::vector<std::unique_ptr<ZLargeResourceLibraryPackTask>> owned;
  std::vector<ZTask*> tasks;
  size_t ran = 0;
  auto runPending = [&] {
    size_t end = tasks.size();
    if (ran >= end) return;
    size_t reported = ran;
    auto report = [&] {
      if (progress == nullptr) return;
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
    if (tasks.size() - ran > 16) runPending();
  }
  runPending();
}
