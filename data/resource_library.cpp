/*
 * Reads and writes a library made of three header words, a definition tree and one data block, and
 * hands out named resources as streams over parts of that block. Loading fills root_ and the
 * block, then BuildResources turns definition entries into resources_. These refer to both the
 * tree and the block, so resources_ is emptied before either is dropped.
 */
#include "data/resource_library.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/exception.h"
#include "data/load_save.h"
#include "data/zbx.h"
#include "io/file_stream.h"
#include "io/stream.h"

namespace {

// Little-endian whatever the host: the hex bytes 10 02 00 00 give 528. A short read throws.
uint32_t ReadWord(ZStream& stream) {
  uint8_t b[4];
  if (stream.Read(b, 4) != 4) ThrowReadError();
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void WriteWord(ZStream& stream, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  stream.Write(b, 4);
}

// Reads exactly count bytes, growing the buffer as data arrives, so that a size
// word larger than the file costs no allocation of that size.
void ReadExactly(ZStream& stream, int64_t count, ZMemoryStream& out) {
  uint8_t buffer[65536];
  int64_t left = count;
  while (left > 0) {
    int64_t want = left < int64_t(sizeof buffer) ? left : int64_t(sizeof buffer);
    int64_t n = stream.Read(buffer, want);
    if (n != want) ThrowReadError();
    out.Write(buffer, n);
    left -= n;
  }
}

// Case is ignored and the length is tested first, so "RESOURCE7" passes and "res" does not.
bool StartsWithResource(const ZString& name) {
  static const ZString prefix("resource");
  return name.Length() >= prefix.Length() && name.CompareRangeNoCase(0, prefix, 0, prefix.Length()) == 0;
}

}  // namespace

// The stream belongs to the resource and each call rewinds it, so two readers of one resource
// would disturb each other.
ZStream& ZResource::GetStream() {
  memory.Seek(0, ZStream::kFromStart);
  if (!compressed) return memory;
  deflate.Attach(&memory, false, 100);
  return deflate;
}

ZMemoryStream& ZResource::GetMemoryStream() {
  if (compressed) ZException::Throw("Attempt to attach compressed resource using memory-stream.");
  memory.Seek(0, ZStream::kFromStart);
  return memory;
}

ZResourceLibrary::~ZResourceLibrary() {
  Clear();
}

// A borrowed block belongs to the stream given to LoadInPlace and is only forgotten; one from
// SetData is freed.
void ZResourceLibrary::DropData() {
  if (!borrowed_) std::free(data_);
  data_ = nullptr;
  size_ = 0;
  borrowed_ = false;
}

void ZResourceLibrary::Clear() {
  resources_.clear();
  root_.Clear();
  DropData();
}

// The old block goes before the copy, so bytes must not point into it. A size of 0 or less leaves
// no data, and resources_ stays empty until BuildResources runs.
void ZResourceLibrary::SetData(const void* bytes, int64_t size) {
  resources_.clear();
  DropData();
  if (size <= 0) return;
  data_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (data_ == nullptr) throw std::bad_alloc();
  std::memcpy(data_, bytes, static_cast<size_t>(size));
  size_ = size;
}

// inPlace, when given, must be the same stream as the first argument: its position after the
// definition is where the data starts. It must also outlive the resources, which use its memory.
void ZResourceLibrary::LoadFrom(ZStream& stream, ZMemoryStream* inPlace) {
  Clear();
  // The first word is read past and ignored; Save writes 0 there.
  ReadWord(stream);
  uint32_t definitionSize = ReadWord(stream);
  uint32_t dataSize = ReadWord(stream);
  {
    ZMemoryStream definition;
    ReadExactly(stream, definitionSize, definition);
    definition.Seek(0, ZStream::kFromStart);
    ::Load(root_, definition, kMaxDefinitionBytes);
  }
  if (inPlace != nullptr) {
    int64_t at = inPlace->GetPosition();
    if (int64_t(dataSize) > inPlace->GetSize() - at) ThrowReadError();
    data_ = inPlace->Data() + at;
    size_ = dataSize;
    borrowed_ = true;
  } else {
    ZMemoryStream block;
    ReadExactly(stream, dataSize, block);
    SetData(block.Data(), block.GetSize());
  }
  BuildResources();
}

void ZResourceLibrary::Load(ZStream& stream) {
  LoadFrom(stream, nullptr);
}

void ZResourceLibrary::LoadInPlace(ZMemoryStream& stream) {
  LoadFrom(stream, &stream);
}

void ZResourceLibrary::LoadFile(const ZString& path) {
  ZFileStream file(path, ZFileStream::ModeRead);
  Load(file);
  file.Close();
}

void ZResourceLibrary::Save(ZStream& stream) {
  ZMemoryStream definition;
  WriteZbx(root_, definition, true);
  // Tested before the first write, so a size that does not fit its 32-bit word throws with the
  // output untouched.
  if (definition.GetSize() > UINT32_MAX || size_ > int64_t(UINT32_MAX))
    ZException::Throw("Resource library file is corrupt.");
  WriteWord(stream, 0);
  WriteWord(stream, static_cast<uint32_t>(definition.GetSize()));
  WriteWord(stream, static_cast<uint32_t>(size_));
  stream.Write(definition.Data(), definition.GetSize());
  if (size_ > 0) stream.Write(data_, size_);
}

void ZResourceLibrary::BuildResources() {
  resources_.clear();
  ZDataItem* list = root_.GetOrAddSubItem(ZString("resources"));
  static const ZHashedKey kId("id"), kCompressed("compressed"), kSize("size"), kOffset("offset");
  for (ZDataItem* p = list->FirstSubItem(); p != nullptr; p = p->Next()) {
    if (!StartsWithResource(p->Name())) continue;
    auto r = std::make_unique<ZResource>();
    r->name = p->GetRequiredAttribute(kId).AsString();
    const ZVariant* compressed = p->FindAttribute(kCompressed);
    r->compressed = compressed != nullptr && compressed->AsInt() != 0;
    // The check below subtracts instead of adding, so no sum can overflow: in a block of 100
    // bytes, offset 90 leaves 10, and a size of 20 throws.
    int64_t size = p->GetRequiredAttribute(kSize).AsInt();
    int64_t offset = p->GetRequiredAttribute(kOffset).AsInt();
    // The definition is outside data: it must not point a stream past the block.
    if (offset < 0 || size < 0 || offset > size_ || size > size_ - offset)
      ZException::Throw("Resource library file is corrupt.");
    r->memory.Attach(size > 0 ? data_ + offset : nullptr, size);
    // Points into root_, so the item must stay in the tree as long as the resource is used.
    r->item = p;
    resources_.push_back(std::move(r));
  }
}

// Among duplicate names the first in definition order wins.
ZResource& ZResourceLibrary::GetResource(const ZString& name) {
  for (auto& r : resources_) {
    if (r->name.EqualsNoCase(name)) {
      r->memory.Seek(0, ZStream::kFromStart);
      return *r;
    }
  }
  ZString message("Cannot find requested resource (");
  message.Append(name);
  message.Append(").");
  ZException::Throw(message);
}

bool ZResourceLibrary::HasResource(const ZString& name) const {
  for (const auto& r : resources_)
    if (r->name.EqualsNoCase(name)) return true;
  return false;
}
