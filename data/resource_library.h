// ZResourceLibrary: many named resources (pictures, fonts, style and layout
// definitions) in one data block, with a packed definition of where each lies.
// Layout: a reserved 32-bit word, the definition's size D, the data block's size S,
// the definition (any form Load reads; written as compressed ZBX), the data block.
//
//   ZResourceLibrary library;
//   library.LoadFile(path);
//   ZStream& in = library.GetResource(ZString("logo.png")).GetStream();
//
// Pitfalls:
//  - Resources read in place from the library's block: loading again, or destroying
//    the library, invalidates every resource and stream handed out.
//  - Each resource has one stream: a new GetStream restarts it.
//  - A resource whose offset or size reaches outside the data block is refused when
//    the library is built; no resource ever reads outside the block.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/string.h"
#include "data/data_item.h"
#include "io/compressed_stream.h"
#include "io/memory_stream.h"

class ZStream;

class ZResource {
 public:
  // Plain: the bytes; compressed: a fresh inflating stream from the first byte.
  ZStream& GetStream();
  // Throws "Attempt to attach compressed resource using memory-stream." for a
  // compressed resource.
  ZMemoryStream& GetMemoryStream();

  const ZString& Name() const { return name; }
  bool IsCompressed() const { return compressed; }
  // The resource's byte count in the data block (stored, not inflated).
  int64_t StoredSize() { return memory.GetSize(); }

 private:
  friend class ZResourceLibrary;

  ZString name;
  ZMemoryStream memory;
  ZDeflateStream deflate;
  bool compressed = false;
  ZDataItem* item = nullptr;
};

class ZResourceLibrary {
 public:
  ZResourceLibrary() = default;
  ~ZResourceLibrary();
  ZResourceLibrary(const ZResourceLibrary&) = delete;
  ZResourceLibrary& operator=(const ZResourceLibrary&) = delete;

  // Replaces the content with the library read from the stream.
  void Load(ZStream& stream);
  // As Load, but the data block stays where the memory stream holds it.
  void LoadInPlace(ZMemoryStream& stream);
  void LoadFile(const ZString& path);
  void Save(ZStream& stream);

  // Names compare ignoring case and accents. Throws "Cannot find requested
  // resource ({0}).".
  ZResource& GetResource(const ZString& name);
  bool HasResource(const ZString& name) const;

  // Builds the resources from the definition over the current data block.
  void BuildResources();
  // Resources, definition and data block go.
  void Clear();

  ZDataItem& Definition() { return root_; }
  int32_t ResourceCount() const { return static_cast<int32_t>(resources_.size()); }
  ZResource& Resource(int32_t i) { return *resources_[static_cast<size_t>(i)]; }
  // Makes the data block a copy of the bytes (for building libraries).
  void SetData(const void* bytes, int64_t size);
  const uint8_t* Data() const { return data_; }
  int64_t DataSize() const { return size_; }

  // The largest definition accepted once inflated.
  static constexpr int64_t kMaxDefinitionBytes = 64 << 20;

 private:
  void LoadFrom(ZStream& stream, ZMemoryStream* inPlace);
  void DropData();

  ZDataItem root_;
  std::vector<std::unique_ptr<ZResource>> resources_;
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  bool borrowed_ = false;
};
