/*
 * Reads a library from its end: the trailer locates the definition, the definition is verified and
 * loaded as this object's own item tree, and its items then locate the file data. ReadHeader has
 * to run before entries are opened or extracted, as it sets the stream, the flags and the end of
 * the file data that they depend on. Extract checks the entries, makes the folders, then pulls the
 * files through entry streams into replaced or merged targets. An entry stream chains a window on
 * the library, a decoder if the data is compressed, and a size limiter. Open entries share the
 * library's stream and one lock, because that stream has a single position.
 */
#include "data/large_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/exception.h"
#include "core/path.h"
#include "data/large_library_p.h"
#include "data/load_save.h"
#include "data/zbx.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/folder_place.h"
#include "io/hash_stream.h"
#include "io/memory_stream.h"
#include "io/unique_fd.h"

namespace {


using kv::data_internal::CopyAll;
using kv::data_internal::IsNamed;
using kv::data_internal::kFileSize;
using kv::data_internal::kFileStart;
using kv::data_internal::kPath;
using kv::data_internal::Slashed;

const ZHashedKey kSize("size");
const ZHashedKey kCount("count");

[[noreturn]] void Corrupt() {
  ZException::Throw("Resource library file is corrupt.");
}

// Replaces the first "{0}" and does not search again, so a path that itself contains "{0}" is
// shown as it is. A pattern without the mark comes back unchanged.
ZString Fill(const char* pattern, const ZString& value) {
  ZString text = ZString::FromLatin1(pattern);
  int32_t at = text.Find(ZString("{0}"));
  if (at >= 0) {
    text.Remove(at, 3);
    text.Insert(at, value);
  }
  return text;
}

// Turns a short read into an error, so a header field is not used half filled.
void ReadFully(ZStream& stream, void* buffer, int64_t count) {
  if (stream.Read(buffer, count) != count) ThrowReadError();
}

// The merge writes the target by its path: it must be a plain file reached
// without a link. A link there fails (from the confined open), never followed.
bool ExistsInside(const ZString& destination, const ZString& relative) {
  struct stat st;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type check below then
  // refuses it. The descriptor is needed only to fill st.
  int fd = ZFile::OpenInsideFolder(destination, relative, O_RDONLY | O_NONBLOCK, &st);
  if (fd < 0) return false;
  ::close(fd);
  if (!S_ISREG(st.st_mode))
    ZException::Throw(Fill("\"{0}\" is not a file.", JoinPath(destination, relative)));
  return true;
}

// A number written as text must be one: "yy" is a damaged definition, not 0.
int64_t RequiredNumber(const ZDataItem& item, const ZHashedKey& key) {
  const ZVariant& value = item.GetRequiredAttribute(key);
  if (value.GetKind() == ZVariant::kText) {
    const ZString text = value.AsString();
    int32_t i = text.Length() > 0 && text[0] == u'-' ? 1 : 0;
    // Here i equals the length for an empty text and for a lone "-". Eighteen digits stay below
    // the int64_t maximum of about 9.2e18, so the conversion cannot overflow. "-5" passes as a
    // number and is left to CheckEntry, which refuses negative values.
    if (i == text.Length() || text.Length() - i > 18) Corrupt();
    for (; i < text.Length(); ++i)
      if (text[i] < u'0' || text[i] > u'9') Corrupt();
  } else if (!value.IsNumber()) {
    Corrupt();
  }
  return value.AsInt64();
}

void AddToTotals(ZDataItem* log, int64_t bytes, int32_t files) {
  // Climbs from the log item to its root, so the totals of the ancestors include this extraction.
  // A missing total counts as 0: a parent at size 100 and count 2 ends at 150 and 3 after one file
  // of 50 bytes.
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
  // Without a log this does nothing, so callers need no test of their own.
  if (log != nullptr) log->AddSubItem(ZString(kind))->Value().SetText(path);
}

}  // namespace

bool IsSafeEntryPath(const ZString& path) {
  for (int32_t i = 0; i < path.Length(); ++i)
    if (path[i] < 0x20 || path[i] == 0x7F) return false;
  return IsSafeRelativePath(path);
}

// A name from a library never reaches a terminal raw.
ZString ShownEntryPath(const ZString& path) {
  ZString out;
  for (int32_t i = 0; i < path.Length(); ++i) {
    char16_t c = path[i];
    if (c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      // Two hex digits are enough, since the characters that get here are below 0x20 or equal to
      // 0x7F. For 0x1B the high part is 1 and the low part 11, which gives \x1B.
      const char escaped[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15], 0};
      out.Append(ZString(escaped));
    } else {
      out.AppendUtf16(&c, 1);
    }
  }
  return out;
}

ZSlot<ZPresetMerger> g_presetMergerSlot;

namespace kv::data_internal {

bool IsNamed(const ZDataItem& item, const char* name) {
  return SameItemName(item.Name(), ZString(name));
}

ZString Slashed(const ZString& path) {
  ZString out;
  out.Reserve(path.Length());
  for (int32_t i = 0; i < path.Length(); ++i) {
    char16_t c = path[i] == u'\\' ? u'/' : path[i];
    out.AppendUtf16(&c, 1);
  }
  return out;
}

int64_t CopyAll(ZStream& from, ZStream& to) {
  std::vector<uint8_t> buffer(65536);
  int64_t total = 0;
  for (;;) {
    int64_t n = from.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n > 0) to.Write(buffer.data(), n);
    total += n > 0 ? n : 0;
    // A short read is taken as the end, so the source must fill each request until it runs out. A
    // source of exactly 65536 bytes needs a second read, which returns 0. A negative result also
    // ends the loop and leaves the total as it is.
    if (n < static_cast<int64_t>(buffer.size())) return total;
  }
}

}  // namespace kv::data_internal


// ---------------------------------------------------------------------------
// Entry streams

int64_t ZLibraryEntryStream::Window::Read(void* buffer, int64_t count) {
  // Cuts the request to what is left of the window. With start 100, end 150 and position 40, a
  // request for 20 bytes becomes 10.
  int64_t left = end - start - position;
  if (count > left) count = left;
  if (count <= 0) return 0;
  // The seek and the read must happen under one lock: another entry could otherwise move the
  // shared stream between them. The window keeps its own position for the same reason and seeks
  // afresh on each read.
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
  // Targets outside the window stop at its edges, which keeps the remaining count in Read from
  // going negative.
  position = std::clamp<int64_t>(target, 0, end - start);
}

int64_t ZLibraryEntryStream::Read(void* buffer, int64_t count) {
  int64_t n = set_.size.Read(buffer, count);
  if (unchecked_ != nullptr && set_.size.IsEnd()) {
    // The limiter stops at the entry's size, so the decoder may not have reached the end of its
    // frame yet. Asking it for one more byte drives it there; the byte itself is not used. The
    // pointer is cleared first, so the check is made once even if this read throws.
    ZCompressedStreamBase* decoder = std::exchange(unchecked_, nullptr);
    uint8_t after;
    decoder->Read(&after, 1);
  }
  return n;
}

void ZLibraryEntryStream::Open(ZStream& library, std::mutex& lock, int64_t start, int64_t size, int64_t end,
                               int32_t codec, bool scrambled) {
  // Lets go of the previous entry first, so an entry stream can be opened again.
  Close();
  window_.source = &library;
  window_.lock = &lock;
  window_.start = start;
  // The window runs to the end of the file data, not of the entry, because an item holds no
  // compressed length. Taking the larger value gives an empty window when start lies past end.
  window_.end = std::max(start, end);
  window_.position = 0;
  switch (codec) {
    case kPlain:
      set_.size.Init(&window_, size, true, false);
      return;
    case kZlib:
      set_.deflate.SetScramble(scrambled);
      set_.deflate.Attach(&window_, false, 100);
      // The limiter reads from the decoder and the decoder from the window, so size counts
      // decompressed bytes here.
      set_.size.Init(&set_.deflate, size, false, false);
      unchecked_ = &set_.deflate;
      return;
    case kBzip2:
      set_.bzip2.Attach(&window_, false, 100);
      set_.size.Init(&set_.bzip2, size, false, false);
      unchecked_ = &set_.bzip2;
      return;
    default:
      set_.zstd.SetScramble(scrambled);
      set_.zstd.Attach(&window_, false, 2);
      set_.size.Init(&set_.zstd, size, false, false);
      unchecked_ = &set_.zstd;
      return;
  }
}

void ZLibraryEntryStream::Close() {
  unchecked_ = nullptr;
  // The limiter is released before the decoders it reads from, and the window loses its source
  // last.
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

void ZLargeResourceLibrary::Open(const ZString& path, int fd) {
  mapped_.Open(path, fd);
  ReadHeader(mapped_);
}

void ZLargeResourceLibrary::ReadHeader(ZStream& stream) {
  stream_ = &stream;
  int64_t fileSize = stream.GetSize();
  // The trailer is 16 bytes of digest, 8 of size and 4 of flags. Anything shorter than these 28
  // bytes cannot be a library, and the seek below would go before the start.
  if (fileSize < 28) ThrowReadError();
  stream.Seek(fileSize - 28, ZStream::kFromStart);
  uint8_t digest[16];
  int64_t definitionSize = 0;
  uint32_t flags = 0;
  ReadFully(stream, digest, 16);
  ReadFully(stream, &definitionSize, 8);
  ReadFully(stream, &flags, 4);
  flags_ = flags;
  // Bounds the size before memory is set aside for it: 2097152 is still accepted, 2097153 is not.
  if (definitionSize < 0 || definitionSize >= kMaxStoredDefinition + 1) {
    ZException::Throw(Fill("Invalid large resource library format (incorrect definition size {0}).",
                           ZString::FromUtf8(std::to_string(definitionSize))));
  }
  // Keeps dataEnd_ from going negative. In a file of 1000 bytes with a definition of 200, the
  // trailer starts at 972 and dataEnd_ is 772.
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
    // The stored size says nothing about the inflated one, so a small definition could otherwise
    // expand without bound in memory.
    decoder->SetOutputLimit(kMaxInflatedDefinition);
    CopyAll(*decoder, inflated);
    inflated.Seek(0, ZStream::kFromStart);
    definition = &inflated;
  }

  ZMd5Stream md5;
  // The digest covers the definition after decompression, as WriteDefinition computes it, so it
  // also catches a decoder that produced the wrong bytes.
  md5.Write(definition->Data(), definition->GetSize());
  md5.Finish();
  uint8_t actual[16];
  md5.GetDigest(actual);
  if (std::memcmp(actual, digest, 16) != 0) Corrupt();

  // A definition with the right digest that is no tree is no library either.
  if (!LoadTree(*this, *definition, kMaxInflatedDefinition)) Corrupt();
  const ZVariant* version = FindAttribute(ZHashedKey("LRLVersion"));
  // A definition without a version is accepted, as is any version below 2.
  if (version != nullptr && version->AsInt() >= 2)
    ZException::Throw("Unsupported data format, please update the software.");
}

void ZLargeResourceLibrary::ValidatePaths(ZDataItem& item) {
  ZTreeIterator it;
  it.Begin(item);
  while (it.Next()) {
    ZDataItem* p = it.Current();
    // Items with other names may lack a path, so they are passed over before the required
    // attribute is read.
    if (!IsNamed(*p, "dir") && !IsNamed(*p, "file")) continue;
    ZString path = p->GetRequiredAttribute(kPath).AsString();
    // An empty file path would name the destination folder itself.
    if (!IsSafeEntryPath(path) || (path.IsEmpty() && IsNamed(*p, "file"))) {
      ZString message("Invalid path ");
      message.Append(ShownEntryPath(path));
      message.Append(" in the library, nothing was extracted.");
      ZException::Throw(message);
    }
  }
}

void ZLargeResourceLibrary::CheckEntry(const ZDataItem& item, int64_t* start, int64_t* size) const {
  *start = RequiredNumber(item, kFileStart);
  *size = RequiredNumber(item, kFileSize);
  if (stream_ == nullptr) Corrupt();
  // Stored bytes lie in the file data, before the definition.
  if (*start < 0 || *size < 0 || *start > dataEnd_) Corrupt();
  // Subtracting avoids the overflow that start plus size could cause. With dataEnd_ 772 and start
  // 700, at most 72 bytes are accepted. For compressed files the size is the decompressed one and
  // may rightly exceed the stored range, so it is not compared.
  if (!(flags_ & kLibraryFilesCompressed) && *size > dataEnd_ - *start) Corrupt();
}

void ZLargeResourceLibrary::CheckEntries(ZDataItem& source) {
  int64_t start, size;
  // Looks at direct children only, the same items that Extract writes.
  for (ZDataItem* p = source.FirstSubItem(); p != nullptr; p = p->Next())
    if (IsNamed(*p, "file")) CheckEntry(*p, &start, &size);
}

std::unique_ptr<ZLibraryEntryStream> ZLargeResourceLibrary::OpenEntry(const ZDataItem& item) {
  int64_t start, size;
  // Repeats the check for callers that open an entry without going through Extract.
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
  // Both checks run over the entries before the destination is created, so a bad last entry cannot
  // leave earlier ones extracted.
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
    // An empty path names the destination itself, made above.
    if (!relative.IsEmpty()) ZFile::CreatePathInsideFolder(destination, Slashed(relative));
    AddLogEntry(log, "dir", relative);
  }

  constexpr int64_t kChunk = 1048576;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
  ZFolderCache folders;
  // Each file reaches the disk before its rename, so a crash leaves its old file or the
  // whole new one; the renames of a folder then reach it together, with one sync once
  // its run of files ends (and on the way out, whether the extraction ends or throws).
  struct FolderSync {
    ZString folder;
    ZUniqueFd fd;
    void Flush() {
      if (fd.get() >= 0) ZFile::SyncFolder(fd.get());
      fd.reset(-1);
    }
    ~FolderSync() { Flush(); }
  } pendingSync;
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
    // Has to come before the folder is created below, or a new folder would look like an old one
    // and miss its log entry.
    if (log != nullptr && !ZFile::DirectoryExists(ExtractFilePath(target)))
      AddLogEntry(log, "dir", ExtractFilePath(relative));
    if (!folder.IsEmpty()) ZFile::CreatePathInsideFolder(destination, folder);

    std::unique_ptr<ZLibraryEntryStream> entry = OpenEntry(*p);
    int64_t expected = entry->GetSize();
    // The existence test comes last, so it touches the disk only for presets files that are to be
    // merged. A presets file that is not there yet is written like any other file.
    if (mergePresets && ExtractFileExtension(target).EqualsNoCase(ZString("presets")) &&
        ExistsInside(destination, inside)) {
      ZMemoryStream whole;
      // The entry is read whole before the merge starts, so a damaged one fails while the existing
      // presets are untouched.
      if (CopyAll(*entry, whole) != expected) ThrowReadError();
      whole.Seek(0, ZStream::kFromStart);
      ZPresetMerger* merger = g_presetMergerSlot.Get();
      void* control = progress != nullptr ? progress->GetProgressControl() : nullptr;
      // Merging needs a progress control, so an extraction without a progress target stops here
      // once it meets an existing presets file.
      if (control == nullptr) ZException::Throw("Error retrieving progress control.");
      if (merger == nullptr) ZException::Throw("Presets cannot be merged: no preset manager.");
      merger->MergePresetFile(control, target, whole, ZDateTime::NowLocal(), ZString());
    } else {
      // Written beside the target and renamed over it only once whole: a damaged
      // or short entry leaves the file that was there.
      ZFolderPlace place;
      // A change of folder ends the run. For a/1, a/2, b/1 the flush for "a" comes when b/1 is
      // reached; entries that alternate between folders flush at each change.
      if (pendingSync.fd.get() >= 0 && pendingSync.folder != folder) pendingSync.Flush();
      if (!folders.Locate(destination, inside, place))
        ZException::Throw(Fill("Error writing to file \"{0}\".", target), 256);
      if (pendingSync.fd.get() < 0) {
        pendingSync.folder = folder;
        pendingSync.fd.reset(::openat(place.dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
      }
      int64_t copied = 0;
      ZFile::ReplaceInsideFolder(
          place.dir, ZString::FromUtf8(place.leaf),
          [&](ZStream& out) {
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
          },
          ZDateTime::NowLocal(), target, false);
      // Merged files raise the file count but add nothing to the bytes logged.
      bytesWritten += copied;
    }
    ++files;
  }
  // Flushes the last run before the totals are logged; the destructor then finds nothing left to
  // do.
  pendingSync.Flush();
  if (log != nullptr) AddToTotals(log, bytesWritten, files);
}
