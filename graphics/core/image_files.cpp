// The loading entry points: the reader by extension with TGA as the last attempt,
// the TGA file and resource entries, and the pixel limit every reader checks.
#include "graphics/core/image_files.h"

#include <algorithm>
#include <atomic>

#include "core/exception.h"
#include "core/path.h"
#include "data/resource_library.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/size_stream.h"
#include "text/formatter.h"

namespace {

// One limit for the whole process: lowering it affects loads on every thread.
std::atomic<int64_t> gPixelLimit{zimage::kMaxPixels};

enum class Reader { kPng, kZimg, kJpeg, kGif, kTiff, kNone };

// "tga" is not in the table on purpose of the result: it gives kNone, and LoadFromFile then goes
// straight to its TGA attempt.
Reader ReaderFor(const ZString& extension) {
  static const struct {
    const char* name;
    Reader reader;
  } kNames[] = {{"png", Reader::kPng},   {"zimg", Reader::kZimg}, {"jpg", Reader::kJpeg},
                {"jpeg", Reader::kJpeg}, {"gif", Reader::kGif},   {"tif", Reader::kTiff},
                {"tiff", Reader::kTiff}};
  for (const auto& n : kNames)
    if (extension.EqualsNoCase(ZString(n.name))) return n.reader;
  return Reader::kNone;
}

void ReadByExtension(ZBitmap& bitmap, const ZString& path, Reader reader) {
  // The TIFF reader takes the path and not a stream, so it branches off before the file is opened
  // here.
  if (reader == Reader::kTiff) {
    ReadTiffImage(bitmap, path);
    return;
  }
  ZFileStream file(path, ZFileStream::ModeRead);
  switch (reader) {
    case Reader::kPng:
      ReadPngImage(bitmap, file);
      break;
    case Reader::kZimg:
      ReadZimgImage(bitmap, file);
      break;
    case Reader::kJpeg:
      ReadJpegImage(bitmap, file);
      break;
    case Reader::kGif:
      ReadGifImage(bitmap, file);
      break;
    default:
      break;
  }
}

}  // namespace

int64_t zimage::PixelLimit() {
  // Relaxed order is enough, as no other data is published through this number.
  return gPixelLimit.load(std::memory_order_relaxed);
}

int64_t zimage::BytesLeft(ZStream& stream) {
  // Only streams whose size is their data's: a decompressing stream's is not.
  try {
    // A window can promise more than its source holds, so the smaller remainder counts: 1000 left
    // in the window over 300 left in the file gives 300. A source that cannot tell leaves the
    // window's own figure.
    if (auto* window = dynamic_cast<ZSizeStream*>(&stream)) {
      const int64_t own = window->GetSize() - window->GetPosition();
      ZStream* source = window->GetSubstream();
      const int64_t below = source ? BytesLeft(*source) : -1;
      return below < 0 ? own : std::min(own, below);
    }
    if (dynamic_cast<ZFileStream*>(&stream) || dynamic_cast<ZMemoryStream*>(&stream))
      return std::max<int64_t>(0, stream.GetSize() - stream.GetPosition());
  } catch (const ZException&) {
  }
  return -1;
}

// exchange stores the new limit and returns the old in one step. Nested scopes must end in reverse
// order, or an outer limit is restored too early.
zimage::ScopedPixelLimit::ScopedPixelLimit(int64_t limit) : previous_(gPixelLimit.exchange(limit)) {}
zimage::ScopedPixelLimit::~ScopedPixelLimit() {
  gPixelLimit.store(previous_);
}

void ZBitmap::LoadFromFile(const ZString& path) {
  SetChanged();
  Reader reader = ReaderFor(ExtractFileExtension(path));
  ZString refusal;  // why the extension's reader refused a file of its kind
  if (reader != Reader::kNone) {
    try {
      ReadByExtension(*this, path, reader);
      return;
    } catch (const ZException& e) {
      // A file whose extension names another format may still hold a TGA image.
      if (e.code == zimage::kRefused) refusal = e.message;
    }
  }
  try {
    // Opens the file afresh, so the attempt starts at the first byte whatever the earlier reader
    // consumed.
    ReadTgaFile(*this, path, false);
  } catch (const ZException&) {
    // The TGA error itself is dropped, since it says little about a file of another format. Only a
    // refusal is passed on; a damaged PNG or a missing file ends in the plain message.
    if (!refusal.IsEmpty())
      throw ZExceptionFromFormatter(
          "", ZFormatter("Could not load image \"{0}\". {1}").ArgString(path).ArgString(refusal), 0);
    throw ZExceptionFromFormatter("", ZFormatter("Could not load image \"{0}\".").ArgString(path), 0);
  }
}

void ReadTgaFile(ZBitmap& bitmap, const ZString& path, bool expand) {
  ZFileStream file(path, ZFileStream::ModeRead);
  ReadTgaImage(bitmap, file, expand);
}

void ZBitmap::LoadTgaFromItem(ZResource& resource, bool expand) {
  ReadTgaImage(*this, resource.GetStream(), expand);
}
