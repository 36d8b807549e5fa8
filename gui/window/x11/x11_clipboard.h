// ZX11Clipboard: the clipboard as the X CLIPBOARD selection, on a connection and a
// thread of its own, so that other programs can paste from us while the GUI
// thread is busy. Text goes as UTF8_STRING with STRING as the 8-bit form, and is
// read from whichever text target the owner answers (UTF8_STRING,
// text/plain;charset=utf-8, COMPOUND_TEXT, STRING, text/plain); data larger than
// one property goes by INCR, both ways. What we own is answered directly, without
// a round trip through the server. While a read on the GUI thread waits, the
// windows take their input (ClipboardWaitTurn): a paste asked for meanwhile fails.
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
    // How long a whole paste may take (its reads of every format together), however
    // steadily the pieces come.
    int64_t totalTimeoutMs = 10000;
    // How long a piece we send by INCR waits for its requestor to take it; then the
    // transfer is dropped.
    int64_t sendTimeoutMs = 5000;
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
  using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
  struct Outgoing {
    unsigned long requestor = 0, property = 0, type = 0;
    Bytes data;
    size_t offset = 0;
    int64_t lastMs = 0;  // when the last piece was written
  };
  ZX11Clipboard(void* display, Settings settings);
  void Serve();
  void Handle(void* event);
  void Answer(void* request);
  // Events up to the first that `wanted` takes (true), the others handled; false at the
  // deadline.
  template <typename Wanted>
  bool WaitFor(void* event, int64_t deadline, Wanted wanted);
  // A timestamp of the server's, for a request that its answer must echo (CurrentTime
  // when none came by the deadline).
  unsigned long ServerTime(int64_t deadline);
  // Leaves the read's property to its owner; incr: a transfer by INCR had begun.
  void Abandon(bool incr);
  unsigned long TargetOf(uint32_t format);
  // Drops the transfers whose requestor stopped taking pieces.
  void DropStalledTransfers();

  const Settings settings_;

  void* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long clipboard_ = 0, utf8_ = 0, textPlainUtf8_ = 0, textPlain_ = 0, compound_ = 0, targets_ = 0, incr_ = 0;
  unsigned long manager_ = 0, saveTargets_ = 0;
  bool handedOver_ = false;
  // Reads go to property_; a read left unfinished (no answer, a stalled or a cut INCR)
  // leaves its property to its owner for good, and later reads take a property not
  // used before. A late whole answer there is deleted as it comes; the pieces of an
  // INCR transfer are left where they are, so that its owner stops sending instead of
  // being asked for the next piece to the end (true: such a transfer).
  unsigned long property_ = 0, timeProperty_ = 0;
  std::map<unsigned long, bool> abandoned_;
  uint32_t propertiesMade_ = 0;
  // The connection and everything below. Recursive: while a read waits, the GUI
  // thread's windows may offer a selection (Put) on the same thread.
  std::recursive_mutex lock_;
  std::map<unsigned long, Bytes> owned_;  // by target
  std::map<unsigned long, Bytes> ownedPrimary_;  // the PRIMARY selection's
  std::vector<Outgoing> outgoing_;
  // The bytes the last Get took from another owner.
  size_t lastReadBytes_ = 0;
  // A read from another owner is under way (on the thread that holds lock_).
  bool reading_ = false;
  int stop_[2] = {-1, -1};
  // The connection is gone: the serving thread has ended, reads and writes fail.
  std::atomic<bool> lost_{false};
  std::thread thread_;
};
