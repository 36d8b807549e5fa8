// The picture of a plug-in or addon tile, read from the manager's picture cache. The
// cache is filled from the server: a picture is refused by its header, before it is
// decoded, when it is larger than any tile needs. TilePictureDecoder decodes them away
// (and fetches those not cached yet) away from the GUI thread, which takes the results
// on the window's tick, as it takes the worker's posts.
//
//   TilePictureDecoder decoder;
//   decoder.Add(3, file);                          // GUI thread
//   for (auto& d : decoder.Take()) ...;            // the tick: what is done so far
//
// Pitfalls:
//  - The destructor waits for the decode under way (one picture), drops the rest.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/content_ref.h"
#include "core/string.h"
#include "graphics/core/bitmap.h"

// A plug-in tile's client is 210 pixels wide at scale 1 and shows the picture at half
// its pixels, all of them at scale 2; this leaves room for the largest window scales.
inline constexpr int32_t kMaxTilePictureSide = 2048;

// Reads the PNG or JPEG file (told by its content) into picture; throws a ZException
// for a file that is no regular file, a picture wider or higher than
// kMaxTilePictureSide, or a broken one.
void ReadTilePicture(const ZString& file, ZBitmap& picture);

// A tile picture in the two forms a tile draws: the picture as it is, made for double
// resolution (pixel scale 2), and a copy at half its pixels (pixel scale 1) for window
// scales up to 1, reduced by averaging rather than by sampling.
struct TilePictureForms {
  ZBitmap full;
  ZBitmap half;
};

// Takes the picture's pixels.
std::shared_ptr<const TilePictureForms> MakeTilePictureForms(ZBitmap& picture);
// What the picture control of a tile shows: the full form above scale 1, else the half.
ZContentRef TilePictureContent(std::shared_ptr<const TilePictureForms> forms);

class TilePictureDecoder final {
 public:
  struct Decoded {
    int32_t index = 0;
    ZString file;
    // Null when the file is no picture a tile takes, or missing.
    std::shared_ptr<const TilePictureForms> picture;
    // The file was not there and could not be fetched.
    bool missing = false;
    // Its download failed otherwise than by an HTTP error: so would every later one.
    bool connectionFailed = false;
    // Set on the thread: fetched first when missing (relative to the server address).
    ZString url;
    ZString serverAddress;
  };

  // doubleResolution: the pictures are made for it (MakeTilePictureForms); otherwise
  // each comes as it is, in the full form alone.
  explicit TilePictureDecoder(bool doubleResolution = true) : doubleResolution_(doubleResolution) {}
  ~TilePictureDecoder();
  TilePictureDecoder(const TilePictureDecoder&) = delete;
  TilePictureDecoder& operator=(const TilePictureDecoder&) = delete;

  // The file read for the tile of index; the thread starts with the first. With a url
  // the thread first fetches a missing file from the server, until a download fails
  // otherwise than by an HTTP error.
  void Add(int32_t index, const ZString& file, const ZString& url = ZString(),
           const ZString& serverAddress = ZString());
  // The pictures decoded since the last call, in the order they were added.
  std::vector<Decoded> Take();
  // Added and not yet taken.
  int32_t Outstanding();
  // Keeps the thread from starting another decode while held (tests order by it).
  void Hold(bool hold);
  // Decoders made while it is set start held (a test holds a window's before it is built).
  static std::atomic<bool> startHeld;

 private:
  void Run();

  const bool doubleResolution_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Decoded> asked_;
  std::vector<Decoded> done_;
  int32_t outstanding_ = 0;
  bool held_ = startHeld.load();
  bool stop_ = false;
  bool connectionFailed_ = false;  // the thread's own
  std::thread thread_;
};
