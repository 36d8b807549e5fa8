// ZLargeResourceLibrary: one file that carries a folder tree. The file bytes come
// first (each stored as it is or compressed), then the definition (a ZBX tree of
// "dir" and "file" items with "path", "filestart" and "filesize"), then a 28-byte
// trailer: the definition's MD5, its size and the flags.
//
//   ZLargeResourceLibrary lib;
//   lib.Open(path);
//   lib.Extract(folder, nullptr, nullptr, &log, true);
//
//   ZLargeResourceLibrary::WriteFiles(folder, definition, out, opener, nullptr, 35, 80);
//
// Pitfalls:
//  - Every entry is checked before anything is written: an unsafe path or a range
//    outside the file data fails the whole extraction with nothing written.
//  - A presets file that already exists is merged through the registered
//    ZPresetMerger, never overwritten; without one the extraction fails.
//  - Entry streams read the library on demand: they must not outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/array.h"
#include "core/datetime.h"
#include "core/slot.h"
#include "core/string.h"
#include "data/data_item.h"
#include "io/compressed_stream.h"
#include "io/mapped_stream.h"

class ZMemoryStream;

// Flags of the trailer.
constexpr uint32_t kLibraryFilesCompressed = 1;
constexpr uint32_t kLibraryDefinitionCompressed = 2;
constexpr uint32_t kLibraryBzip2 = 4;
constexpr uint32_t kLibrarySequential = 8;  // packing only
constexpr uint32_t kLibraryScrambled = 16;
constexpr uint32_t kLibraryZstd = 32;

// The progress target of extraction and packing. Its window, label and bar live in
// the GUI layers above; they implement this and hand it in.
class ZLibraryProgress {
 public:
  virtual ~ZLibraryProgress() = default;
  // True when a window or a bar shows amounts.
  virtual bool HasAmounts() const = 0;
  // Label cleared, bars at 0 of max(total, 1).
  virtual void Start(int64_t total) = 0;
  // The label and the window's first text line.
  virtual void SetText(const ZString& text) = 0;
  virtual void AddProgress(int64_t amount) = 0;
  // One packing task finished.
  virtual void TaskFinished() {}
  // What the presets merge reports to: the window, else the bar; null when neither.
  virtual void* GetProgressControl() = 0;
};

// The presets merge of the preset manager, registered by it at start-up.
class ZPresetMerger {
 public:
  virtual ~ZPresetMerger() = default;
  // Merges the presets in source (at position 0) into the existing target file.
  virtual void MergePresetFile(void* progressControl, const ZString& targetPath, ZMemoryStream& source,
                               const ZDateTime& time, const ZString& text) = 0;
};
extern ZSlot<ZPresetMerger> g_presetMergerSlot;

// An entry's path is taken only when IsSafeRelativePath takes it and it holds no
// control character (ESC included).
bool IsSafeEntryPath(const ZString& path);
// The path for messages, control characters written as \xNN.
ZString ShownEntryPath(const ZString& path);

// The stream of one file entry: its bytes, decompressed, limited to "filesize".
// Plain entries can seek within the entry; compressed ones only read forward.
class ZLibraryEntryStream final : public ZStream {
 public:
  enum Codec : int32_t { kPlain = 0, kZlib = 1, kBzip2 = 2, kZstd = 3 };

  ZLibraryEntryStream() = default;
  ~ZLibraryEntryStream() override { Close(); }

  // Reads the library between start and end (the end of the file data), through
  // the lock that the library's other entries share.
  void Open(ZStream& library, std::mutex& lock, int64_t start, int64_t size, int64_t end, int32_t codec,
            bool scrambled);
  void Close();

  // At the entry's end a compressed entry is read on to its frame's own check
  // (checksum, Adler-32, CRC): damage fails the read instead of passing as data.
  int64_t Read(void* buffer, int64_t count) override;
  void Seek(int64_t offset, int32_t origin) override { set_.size.Seek(offset, origin); }
  int64_t GetPosition() override { return set_.size.GetPosition(); }
  int64_t GetSize() override { return set_.size.GetSize(); }
  bool IsEnd() override { return set_.size.IsEnd(); }
  bool IsOpen() override { return set_.size.IsOpen(); }

 private:
  class Window final : public ZStream {
   public:
    int64_t Read(void* buffer, int64_t count) override;
    void Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override { return position; }
    int64_t GetSize() override { return end - start; }
    bool IsEnd() override { return position >= end - start; }

    ZStream* source = nullptr;
    std::mutex* lock = nullptr;
    int64_t start = 0;
    int64_t end = 0;
    int64_t position = 0;
  };

  Window window_;
  ZCodecStreamSet set_;
  // The decoder whose end is still to be checked; null for plain entries.
  ZCompressedStreamBase* unchecked_ = nullptr;
};

// Opens the source of one "file" item for packing; null for items without one.
class ZLibrarySourceOpener {
 public:
  virtual ~ZLibrarySourceOpener() = default;
  virtual std::unique_ptr<ZStream> Open(const ZString& folder, ZDataItem& item) = 0;
};

// The folder joined with "srcpath" (else "path") of "file" items that have a parent.
class OpenLibrarySourceFile final : public ZLibrarySourceOpener {
 public:
  std::unique_ptr<ZStream> Open(const ZString& folder, ZDataItem& item) override;
};

class ZLargeResourceLibrary : public ZDataItem {
 public:
  ZLargeResourceLibrary() = default;

  // Maps the file and reads its header.
  void Open(const ZString& path);
  // Reads the file behind fd, an open descriptor of path, not whatever path names now.
  void Open(const ZString& path, int fd);
  // Reads trailer and definition from a seekable stream, which must outlive the
  // library.
  void ReadHeader(ZStream& stream);
  void ValidatePaths(ZDataItem& item);
  std::unique_ptr<ZLibraryEntryStream> OpenEntry(const ZDataItem& item);
  // Extracts the "dir" and "file" entries under item (the root when null).
  void Extract(const ZString& destination, ZLibraryProgress* progress, ZDataItem* item, ZDataItem* log,
               bool mergePresets);

  uint32_t Flags() const { return flags_; }
  // Where the file data ends and the definition begins.
  int64_t FileDataEnd() const { return dataEnd_; }

  // --- packing ---------------------------------------------------------------------------
  static void AddPathEntry(const ZString& path, ZDataItem& parent);
  static void AddPathEntries(const ZStringArray& paths, ZDataItem& parent);
  // Writes the files' bytes, sets "filestart" and "filesize", then the definition
  // and trailer. The first failure, of any file, fails the packing; a stream that
  // can be truncated (a file) is then cut back to where it began.
  static void WriteFiles(const ZString& folder, ZDataItem& root, ZStream& output,
                         ZLibrarySourceOpener& opener, ZLibraryProgress* progress, uint32_t flags,
                         int32_t level);
  static void WriteDefinition(ZDataItem& root, ZStream& output, uint32_t flags, int32_t level);

  // The largest definition accepted: stored, and once inflated.
  static constexpr int64_t kMaxStoredDefinition = 2097152;
  static constexpr int64_t kMaxInflatedDefinition = 64 << 20;

 private:
  static void WriteFilesParallel(const ZString& folder, ZDataItem& root, ZStream& output,
                                 ZLibrarySourceOpener& opener, ZLibraryProgress* progress, uint32_t flags,
                                 int64_t base);
  void CheckEntry(const ZDataItem& item, int64_t* start, int64_t* size) const;
  void CheckEntries(ZDataItem& source);

  ZMappedFileStream mapped_;
  ZStream* stream_ = nullptr;
  uint32_t flags_ = 0;
  int64_t dataEnd_ = 0;
  std::mutex lock_;
};

// The pool that parallel packing runs on; null (the default) is the library's own
// pool at its default worker count. Returns the pool it replaces.
class ZThreadPool;
ZThreadPool* SetLibraryPackingPool(ZThreadPool* pool);
