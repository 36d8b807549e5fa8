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

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gui/window/clipboard.h"

class ZX11Clipboard : public ZClipboardBackend {
 public:
  struct Settings {
    // Data above this many bytes goes out by INCR in pieces of this size.
    size_t incrChunk = 256 * 1024;
    // How long a read waits for the owner, for its answer and for each piece after.
    int64_t readTimeoutMs = 2000;
    // How long a whole read may take, however steadily the pieces come.
    int64_t totalTimeoutMs = 10000;
    // How long the exit waits for a clipboard manager to take what we offer.
    int64_t handOverTimeoutMs = 2000;
  };
  static std::unique_ptr<ZX11Clipboard> Open(const char* display, std::string& why, Settings settings);
  static std::unique_ptr<ZX11Clipboard> Open(const char* display, std::string& why);
  ~ZX11Clipboard() override;
  ZX11Clipboard(const ZX11Clipboard&) = delete;
  ZX11Clipboard& operator=(const ZX11Clipboard&) = delete;

  bool Put(uint32_t format, const std::vector<uint8_t>& bytes, std::string& error) override;
  Read Get(uint32_t format, std::vector<uint8_t>& bytes, std::string& error, size_t maxBytes = SIZE_MAX) override;
  // The bytes the last Get took from another owner: what a read cut short cost.
  size_t LastReadBytes();
  // What we offer on CLIPBOARD goes to a running clipboard manager (CLIPBOARD_MANAGER,
  // SAVE_TARGETS), so that a copy outlives the program; true when one took it. Done at
  // the latest by the destructor.
  bool HandOver();

 private:
  struct Outgoing {
    unsigned long requestor = 0, property = 0, type = 0;
    std::vector<uint8_t> data;
    size_t offset = 0;
  };
  ZX11Clipboard(void* display, Settings settings);
  void Serve();
  void Handle(void* event);
  void Answer(void* request);
  // Events up to the first that `wanted` takes (true), the others handled; false at the
  // deadline.
  template <typename Wanted>
  bool WaitFor(void* event, int64_t deadline, Wanted wanted);
  // A timestamp of the server's, for a request that its answer must echo.
  unsigned long ServerTime();
  void Abandon();
  unsigned long TargetOf(uint32_t format);

  const Settings settings_;

  void* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long clipboard_ = 0, utf8_ = 0, textPlainUtf8_ = 0, targets_ = 0, incr_ = 0;
  unsigned long manager_ = 0, saveTargets_ = 0;
  bool handedOver_ = false;
  // Reads go to property_; a read left unfinished (no answer, a stalled or a cut INCR)
  // leaves its property to its owner for good: the late pieces there are dropped as
  // they come, so that an old owner's writes neither reach a later read nor stay on the
  // window, and later reads take a property not used before.
  unsigned long property_ = 0, timeProperty_ = 0;
  std::set<unsigned long> abandoned_;
  uint32_t propertiesMade_ = 0;
  std::mutex lock_;  // the connection and everything below
  std::map<unsigned long, std::vector<uint8_t>> owned_;  // by target
  std::map<unsigned long, std::vector<uint8_t>> ownedPrimary_;  // the PRIMARY selection's
  std::vector<Outgoing> outgoing_;
  // The bytes the last Get took from another owner.
  size_t lastReadBytes_ = 0;
  int stop_[2] = {-1, -1};
  // The connection is gone: the serving thread has ended, reads and writes fail.
  std::atomic<bool> lost_{false};
  std::thread thread_;
};
