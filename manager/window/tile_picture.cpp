/*
 * Reads a tile's PNG or JPEG file, checks the size its header declares before decoding a pixel,
 * and wraps the result as content that picks a bitmap by the drawing scale. TilePictureDecoder
 * does this on one thread of its own: Add queues an entry, Run fetches and decodes it, and Take
 * hands over what is done. lock_ guards the two queues, the count and the flags held_ and stop_,
 * and is released while a picture is fetched or decoded.
 */
#include "manager/window/tile_picture.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/exception.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/image_files.h"
#include "gui/content/content.h"
#include "io/file.h"
#include "io/memory_stream.h"
#include "io/outside_file.h"
#include "manager/packages/addon_row.h"
#include "text/formatter.h"

namespace {

// The most a PNG of the largest tile picture takes, stored without compression (a
// JPEG of it takes less).
constexpr int64_t kMaxTilePictureFile =
    int64_t(kMaxTilePictureSide) * (int64_t(kMaxTilePictureSide) * 8 + 1) + (int64_t(1) << 20);

// Widens each byte before shifting, as a first byte of 0x80 or more would not fit a signed int.
// The bytes 00 00 5A 82 give 23170.
uint32_t BigEndian(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

enum class PictureKind { kNone, kPng, kJpeg };

// The kind and the size the header declares; kNone when it is neither or its header
// is cut short.
PictureKind ReadHeader(const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height) {
  const uint8_t* b = bytes.data();
  const size_t n = bytes.size();
  // The signature, then the IHDR chunk: its length, its name, the width and the height.
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of name, 4 of width
  // and 4 of height.
  if (n >= 24 && std::memcmp(b, kPng, 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
    width = BigEndian(b + 16);
    height = BigEndian(b + 20);
    return PictureKind::kPng;
  }
  // The segments up to the first frame header (SOF0 to SOF15 but DHT, JPG and DAC).
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    size_t at = 2;
    while (at + 4 <= n) {
      if (b[at] != 0xFF) return PictureKind::kNone;
      const uint8_t marker = b[at + 1];
      if (marker == 0xFF) {
        ++at;  // fill byte
        continue;
      }
      // These markers stand alone, with no length after them, so only their two bytes are skipped.
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        at += 2;
        continue;
      }
      if (marker == 0xD9 || marker == 0xDA) return PictureKind::kNone;  // no frame before the scan
      // The length counts its own two bytes but not the marker. A segment at 2 with length 16
      // therefore ends at 20, and a length below 2 cannot be right.
      const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
      if (length < 2) return PictureKind::kNone;
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        if (at + 9 > n) return PictureKind::kNone;
        // One byte of sample precision follows the length, then the height, before the width. The
        // height bytes 08 01 mean 2049.
        height = uint32_t(b[at + 5]) << 8 | b[at + 6];
        width = uint32_t(b[at + 7]) << 8 | b[at + 8];
        return PictureKind::kJpeg;
      }
      at += 2 + length;
    }
  }
  return PictureKind::kNone;
}

}  // namespace

void ReadTilePicture(const ZString& file, ZBitmap& picture) {
  std::vector<uint8_t> bytes;
  ReadOutsideFile(file, kMaxTilePictureFile, bytes);
  uint32_t width = 0, height = 0;
  const PictureKind kind = ReadHeader(bytes, width, height);
  if (kind == PictureKind::kNone)
    ZException::Throw(ZFormatter("\"{0}\" is no PNG or JPEG picture.").ArgString(file).Result());
  // Compared unsigned, so a PNG width of 0x80000000 or more counts as too large and not as
  // negative. The message clamps such values to fit ArgInt.
  if (width > uint32_t(kMaxTilePictureSide) || height > uint32_t(kMaxTilePictureSide))
    ZException::Throw(ZFormatter("The picture \"{0}\" of {1} x {2} pixels is larger than a tile shows.")
                          .ArgString(file)
                          .ArgInt(int32_t(width > 0x7FFFFFFF ? 0x7FFFFFFF : width))
                          .ArgInt(int32_t(height > 0x7FFFFFFF ? 0x7FFFFFFF : height))
                          .Result());
  ZMemoryStream in;
  in.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (kind == PictureKind::kPng)
    ReadPngImage(picture, in);
  else
    ReadJpegImage(picture, in);
}

namespace {

class TilePictureIcon final : public ZContentIconCallback {
 public:
  explicit TilePictureIcon(std::shared_ptr<const TilePictureForms> forms) : forms_(std::move(forms)) {}
  ZContentPart* Clone() const override { return new TilePictureIcon(forms_); }
  // At scale 1 ScaleX(1000) gives 1000 and the half form is taken; at 1.25 it gives 1250 and the
  // full one is. The icon points into forms_, which this callback keeps alive.
  ZContentIcon GetIcon(const ZContentRef&, ZDrawer& drawer) override {
    ZContentIcon icon;
    icon.bitmap = const_cast<ZBitmap*>(drawer.ScaleX(1000) > 1000 ? &forms_->full : &forms_->half);
    return icon;
  }

 private:
  std::shared_ptr<const TilePictureForms> forms_;
};

}  // namespace

std::shared_ptr<const TilePictureForms> MakeTilePictureForms(ZBitmap& picture) {
  auto forms = std::make_shared<TilePictureForms>();
  forms->full.MoveFrom(picture);
  forms->full.SetChanged();
  forms->full.SetPixelScale(2);
  forms->half.CopyFrom(forms->full);
  // A 64 x 32 picture gives a half of 32 x 16. A side of 1 pixel would divide to 0, so it stays at
  // 1.
  forms->half.Resize(std::max(1, forms->full.Width() / 2), std::max(1, forms->full.Height() / 2), 2);
  forms->half.SetPixelScale(1);
  return forms;
}

// Needs both forms filled: a decoder made without doubleResolution leaves half empty, and half is
// what GetIcon picks at scale 1.
ZContentRef TilePictureContent(std::shared_ptr<const TilePictureForms> forms) {
  ZContentRef content;
  ZContentRef::FromBitmap(content, nullptr, 1);
  content.MakeWritable().SetIconCallback(new TilePictureIcon(std::move(forms)));
  return content;
}

// Read once, when a decoder is constructed; changing it later does not affect existing decoders,
// which follow Hold.
std::atomic<bool> TilePictureDecoder::startHeld{false};

TilePictureDecoder::~TilePictureDecoder() {
  {
    // Set under the lock, so Run cannot miss the wake-up between testing its condition and going
    // to sleep. The lock must be free again before the join, because Run takes it to store its
    // last result.
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TilePictureDecoder::Add(int32_t index, const ZString& file, const ZString& url, const ZString& serverAddress) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    Decoded d;
    d.index = index;
    d.file = file;
    d.url = url;
    d.serverAddress = serverAddress;
    asked_.push_back(std::move(d));
    ++outstanding_;
    if (!thread_.joinable()) {
      try {
        // Started under the lock, so the new thread waits in Run until this call lets go of it.
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        // No thread to be had: the tiles go without their pictures.
        asked_.clear();
        // The dropped entries no longer count, so a caller waiting for Outstanding to reach 0 does
        // not wait forever. thread_ stays unjoinable, and the next Add tries again.
        outstanding_ = static_cast<int32_t>(done_.size());
      }
    }
  }
  wake_.notify_all();
}

// Does not wait for a decode under way. With five added and two done, it returns those two and
// leaves three outstanding.
std::vector<TilePictureDecoder::Decoded> TilePictureDecoder::Take() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Decoded> taken;
  taken.swap(done_);
  outstanding_ -= static_cast<int32_t>(taken.size());
  return taken;
}

int32_t TilePictureDecoder::Outstanding() {
  std::lock_guard<std::mutex> hold(lock_);
  return outstanding_;
}

// A decode already begun runs to its end. Releasing the hold needs the notification, or the thread
// would sleep on with entries queued.
void TilePictureDecoder::Hold(bool held) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = held;
  }
  wake_.notify_all();
}

void TilePictureDecoder::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // stop_ is tested apart from held_, so a held decoder can still be destroyed.
    wake_.wait(hold, [this] { return stop_ || (!held_ && !asked_.empty()); });
    if (stop_) return;
    Decoded d = std::move(asked_.front());
    asked_.pop_front();
    hold.unlock();
    // An exception leaving the thread's function would end the program, so a failure becomes an
    // entry with a null picture.
    try {
      // connectionFailed_ is used by this thread alone and needs no lock. Once set it skips later
      // fetches, so only the entry whose fetch failed reports connectionFailed.
      if (!d.url.IsEmpty() && !ZFile::Exists(d.file) && !connectionFailed_) {
        connectionFailed_ = FetchPictureFile(d.serverAddress, d.url, d.file);
        d.connectionFailed = connectionFailed_;
      }
      d.missing = !ZFile::Exists(d.file);
      if (!d.missing) {
        ZBitmap picture;
        ReadTilePicture(d.file, picture);
        if (doubleResolution_ && !picture.IsEmpty()) {
          d.picture = MakeTilePictureForms(picture);
        } else if (!picture.IsEmpty()) {
          auto forms = std::make_shared<TilePictureForms>();
          forms->full.MoveFrom(picture);
          forms->full.SetChanged();
          d.picture = std::move(forms);
        }
      }
    } catch (...) {
      // A broken file or no memory for it: the tile goes without.
      d.picture = nullptr;
    }
    hold.lock();
    // Failed entries are stored too, since outstanding_ falls only when Take removes them. With a
    // single thread, done_ keeps the order of the Add calls.
    done_.push_back(std::move(d));
  }
}
