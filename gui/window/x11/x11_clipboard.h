// ZX11Clipboard: the clipboard as the X CLIPBOARD selection, on a connection and a
// thread of its own, so that other programs can paste from us while the GUI
// thread is busy. Text goes as UTF8_STRING with STRING as the 8-bit form; data
// larger than one property goes by INCR, both ways. What we own is answered
// directly, without a round trip through the server.
//
//   std::string why;
//   auto clip = ZX11Clipboard::Open(nullptr, why);
//   ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, clip.get()};
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/window/clipboard.h"

class ZX11Clipboard : public ZClipboardBackend {
 public:
  static std::unique_ptr<ZX11Clipboard> Open(const char* display, std::string& why);
  ~ZX11Clipboard() override;
  ZX11Clipboard(const ZX11Clipboard&) = delete;
  ZX11Clipboard& operator=(const ZX11Clipboard&) = delete;

  bool Put(uint32_t format, const std::vector<uint8_t>& bytes, std::string& error) override;
  Read Get(uint32_t format, std::vector<uint8_t>& bytes, std::string& error, size_t maxBytes = SIZE_MAX) override;

  // Data above this many bytes goes out by INCR in pieces of this size.
  size_t incrChunk = 256 * 1024;
  // How long a read waits for the owner.
  int64_t readTimeoutMs = 2000;

 private:
  friend struct ZX11ClipboardTesting;
  struct Outgoing {
    unsigned long requestor = 0, property = 0, type = 0;
    std::vector<uint8_t> data;
    size_t offset = 0;
  };
  explicit ZX11Clipboard(void* display);
  void Serve();
  void Handle(void* event);
  void Answer(void* request);
  bool WaitFor(int type, unsigned long window, void* event, int64_t deadline);
  unsigned long TargetOf(uint32_t format);

  void* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long clipboard_ = 0, utf8_ = 0, targets_ = 0, incr_ = 0;
  // Reads go to property_; a read left unfinished (no answer, a stalled or a cut INCR)
  // moves them to the other of the two, whose late pieces are then dropped as they
  // come, so that an old owner's writes neither reach a later read nor stay on the window.
  unsigned long property_ = 0, spareProperty_ = 0;
  std::mutex lock_;  // the connection and everything below
  std::map<unsigned long, std::vector<uint8_t>> owned_;  // by target
  std::map<unsigned long, std::vector<uint8_t>> ownedPrimary_;  // the PRIMARY selection's
  std::vector<Outgoing> outgoing_;
  // The bytes the last Get took from another owner.
  size_t lastReadBytes_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};
