// The CLIPBOARD selection between two X connections (two clipboards, as two
// programs): text both ways, the 8-bit form, INCR both ways, our own selection,
// an owner that went away, owners that answer in a type of their own or slowly, and
// the hand-over to a clipboard manager at exit.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/exception.h"
#include "graphics/core/font_testing.h"
#include "gui/controls/edit.h"
#include "gui/dialogs/dialogs_testing.h"
#include "gui/window/clipboard.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"
#include "gui/window/x11/x11_backend.h"
#include "gui/window/x11/x11_clipboard.h"
#include "graphics/core/bitmap.h"
#include "tests/support/x11_display.h"

// After the other headers: Xlib's macros would reach into them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Another program that owns CLIPBOARD and misbehaves: it never answers, or starts an
// INCR transfer and sends nothing more. It keeps the property of each request.
class BadOwner {
 public:
  enum Mode { kSilent, kStallingIncr };
  explicit BadOwner(Mode mode) : mode_(mode) {
    d_ = XOpenDisplay(nullptr);
    if (!d_) return;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
    incr_ = XInternAtom(d_, "INCR", False);
    XSetSelectionOwner(d_, clipboard_, w_, CurrentTime);
    XSync(d_, False);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BadOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) {
      XDestroyWindow(d_, w_);
      XCloseDisplay(d_);
    }
  }
  bool ok() const { return d_ != nullptr; }
  std::vector<XSelectionRequestEvent> Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }
  // A piece written late to the property of a request, as an owner still sending.
  void WriteLate(const XSelectionRequestEvent& r) {
    std::lock_guard<std::mutex> hold(lock_);
    const char piece[] = "stale";
    XChangeProperty(d_, r.requestor, r.property, r.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(piece), 5);
    XSync(d_, False);
  }
  // Whether the requestor's window still holds the property.
  bool Holds(const XSelectionRequestEvent& r) {
    std::lock_guard<std::mutex> hold(lock_);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d_, r.requestor, r.property, 0, 16, False, AnyPropertyType, &type, &format, &count, &after,
                       &data);
    if (data) XFree(data);
    return type != None;
  }
  // A refusal sent late, for a request of before.
  void RefuseLate(const XSelectionRequestEvent& r) {
    std::lock_guard<std::mutex> hold(lock_);
    XEvent n{};
    n.xselection.type = SelectionNotify;
    n.xselection.requestor = r.requestor;
    n.xselection.selection = r.selection;
    n.xselection.target = r.target;
    n.xselection.property = None;
    n.xselection.time = r.time;
    XSendEvent(d_, r.requestor, False, NoEventMask, &n);
    XSync(d_, False);
  }

 private:
  void Serve() {
    while (!stop_) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        while (XPending(d_)) {
          XEvent e;
          XNextEvent(d_, &e);
          if (e.type != SelectionRequest) continue;
          requests_.push_back(e.xselectionrequest);
          if (mode_ != kStallingIncr) continue;
          const XSelectionRequestEvent& r = e.xselectionrequest;
          long size = 1 << 20;
          XChangeProperty(d_, r.requestor, r.property, incr_, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          XEvent n{};
          n.xselection.type = SelectionNotify;
          n.xselection.requestor = r.requestor;
          n.xselection.selection = r.selection;
          n.xselection.target = r.target;
          n.xselection.property = r.property;
          n.xselection.time = r.time;
          XSendEvent(d_, r.requestor, False, NoEventMask, &n);
          XFlush(d_);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Mode mode_;
  Display* d_ = nullptr;
  Window w_ = 0;
  Atom clipboard_ = 0, incr_ = 0;
  std::mutex lock_;
  std::vector<XSelectionRequestEvent> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Another program that owns CLIPBOARD and answers every request, whatever its target,
// in one type of its own (as `xclip -t TYPE` does), in one property or by INCR in
// pieces of `chunk` bytes, `pauseMs` apart; with onlyItsType it refuses every other
// target.
class TypedOwner {
 public:
  TypedOwner(const char* type, std::vector<uint8_t> data, size_t chunk = 0, int pauseMs = 0, bool onlyItsType = false)
      : data_(std::move(data)), chunk_(chunk), pauseMs_(pauseMs), onlyItsType_(onlyItsType) {
    d_ = XOpenDisplay(nullptr);
    if (!d_) return;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
    incr_ = XInternAtom(d_, "INCR", False);
    type_ = XInternAtom(d_, type, False);
    XSetSelectionOwner(d_, clipboard_, w_, CurrentTime);
    XSync(d_, False);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TypedOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) {
      XDestroyWindow(d_, w_);
      XCloseDisplay(d_);
    }
  }
  bool ok() const { return d_ != nullptr; }
  // The pieces written so far, of every transfer.
  int pieces() const { return pieces_; }
  // While set, no piece after the first is written.
  std::atomic<bool> held{false};

 private:
  struct Transfer {
    Window requestor;
    Atom property;
    size_t offset;
    int64_t due;
  };
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void Serve() {
    while (!stop_) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == SelectionRequest) {
          const XSelectionRequestEvent& r = e.xselectionrequest;
          const bool refused = onlyItsType_ && r.target != type_;
          if (refused) {
          } else if (chunk_ == 0) {
            XChangeProperty(d_, r.requestor, r.property, type_, 8, PropModeReplace, data_.data(), int(data_.size()));
          } else {
            XSelectInput(d_, r.requestor, PropertyChangeMask);
            long size = long(data_.size());
            XChangeProperty(d_, r.requestor, r.property, incr_, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
            transfers_.push_back({r.requestor, r.property, 0, -1});
          }
          XEvent n{};
          n.xselection.type = SelectionNotify;
          n.xselection.requestor = r.requestor;
          n.xselection.selection = r.selection;
          n.xselection.target = r.target;
          n.xselection.property = refused ? None : r.property;
          n.xselection.time = r.time;
          XSendEvent(d_, r.requestor, False, NoEventMask, &n);
          XFlush(d_);
        } else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
          // The requestor took the last piece: the next one after the pause.
          for (Transfer& t : transfers_)
            if (t.requestor == e.xproperty.window && t.property == e.xproperty.atom && t.due < 0)
              t.due = Now() + pauseMs_;
        }
      }
      for (size_t i = 0; i < transfers_.size(); ++i) {
        Transfer& t = transfers_[i];
        if (t.due < 0 || Now() < t.due || (held && t.offset > 0)) continue;
        const size_t n = std::min(chunk_, data_.size() - t.offset);
        XChangeProperty(d_, t.requestor, t.property, type_, 8, PropModeReplace, data_.data() + t.offset, int(n));
        XFlush(d_);
        t.offset += n;
        t.due = -1;
        ++pieces_;
        if (n == 0) transfers_.erase(transfers_.begin() + long(i--));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::vector<uint8_t> data_;
  size_t chunk_;
  int pauseMs_;
  bool onlyItsType_;
  Display* d_ = nullptr;
  Window w_ = 0;
  Atom clipboard_ = 0, incr_ = 0, type_ = 0;
  std::vector<Transfer> transfers_;
  std::atomic<int> pieces_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A clipboard manager: on SAVE_TARGETS it reads the UTF8_STRING of CLIPBOARD and says
// it is done; a silent one never says so.
class ClipboardManager {
 public:
  explicit ClipboardManager(bool answers) : answers_(answers) {
    d_ = XOpenDisplay(nullptr);
    if (!d_) return;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d_, w_, PropertyChangeMask);
    XSetSelectionOwner(d_, XInternAtom(d_, "CLIPBOARD_MANAGER", False), w_, CurrentTime);
    XSync(d_, False);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ClipboardManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }
  std::string Saved() {
    std::lock_guard<std::mutex> hold(lock_);
    return saved_;
  }
  bool Asked() const { return asked_; }

 private:
  void Serve() {
    const Atom utf8 = XInternAtom(d_, "UTF8_STRING", False);
    const Atom mine = XInternAtom(d_, "SAVED", False);
    XSelectionRequestEvent request{};
    while (!stop_) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == SelectionRequest && e.xselectionrequest.target == XInternAtom(d_, "SAVE_TARGETS", False)) {
          request = e.xselectionrequest;
          asked_ = true;
          if (answers_)
            XConvertSelection(d_, XInternAtom(d_, "CLIPBOARD", False), utf8, mine, w_, request.time);
          XFlush(d_);
        } else if (e.type == SelectionNotify && e.xselection.requestor == w_) {
          Atom type = 0;
          int format = 0;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          XGetWindowProperty(d_, w_, mine, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
          {
            std::lock_guard<std::mutex> hold(lock_);
            if (data) saved_.assign(reinterpret_cast<char*>(data), count);
          }
          if (data) XFree(data);
          XEvent n{};
          n.xselection.type = SelectionNotify;
          n.xselection.requestor = request.requestor;
          n.xselection.selection = request.selection;
          n.xselection.target = request.target;
          n.xselection.property = request.property;
          n.xselection.time = request.time;
          XSendEvent(d_, request.requestor, False, NoEventMask, &n);
          XFlush(d_);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  bool answers_;
  Display* d_ = nullptr;
  Window w_ = 0;
  std::mutex lock_;
  std::string saved_;
  std::atomic<bool> asked_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const ZException& e) {
    return e.message.ToUtf8();
  }
  return "(no exception)";
}

struct X11Clipboard : ::testing::Test {
  void SetUp() override {
    std::string why;
    a = ZX11Clipboard::Open(nullptr, why);
    b = a ? ZX11Clipboard::Open(nullptr, why) : nullptr;
    if (!a || !b) KV_NO_X11_DISPLAY(why);
  }
  // The text as one program copies and the other pastes it.
  static ZString Cross(ZX11Clipboard& from, ZX11Clipboard& to, const ZString& text) {
    {
      ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, &from};
      ClipboardSetText(text);
    }
    ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, &to};
    return ClipboardGetText();
  }
  // A program's clipboard with its own settings.
  static std::unique_ptr<ZX11Clipboard> With(ZX11Clipboard::Settings settings) {
    std::string why;
    auto c = ZX11Clipboard::Open(nullptr, why, settings);
    EXPECT_TRUE(c) << why;
    return c;
  }
  static ZX11Clipboard::Settings Chunk(size_t bytes) { return {.incrChunk = bytes}; }
  static ZX11Clipboard::Settings Timeout(int64_t ms) { return {.readTimeoutMs = ms}; }
  std::unique_ptr<ZX11Clipboard> a, b;
};

TEST_F(X11Clipboard, TextCrossesBothWaysAlsoByIncr) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line \xC3\xA9 " + std::to_string(i) + "\n";
  for (size_t chunk : {size_t(256 * 1024), size_t(4096)}) {
    a = With(Chunk(chunk));
    b = With(Chunk(chunk));
    for (const std::string& text : {std::string("hello \xE2\x82\xAC"), big}) {
      ZString t = ZString::FromUtf8(text);
      EXPECT_EQ(Cross(*a, *b, t).ToUtf8(), text) << chunk << " " << text.size();
      EXPECT_EQ(Cross(*b, *a, t).ToUtf8(), text) << chunk << " " << text.size();
    }
  }
}

TEST_F(X11Clipboard, EightBitFormAndOwnDataAndBytesOfOtherFormats) {
  std::string error;
  std::vector<uint8_t> units{'a', 0, 0xAC, 0x20, 'b', 0, 0, 0};  // a, euro, b
  ASSERT_TRUE(a->Put(zclip::kUnicodeText, units, error)) << error;
  std::vector<uint8_t> got;
  ASSERT_EQ(b->Get(zclip::kText, got, error), ZClipboardBackend::Read::kOk) << error;
  EXPECT_EQ(got, (std::vector<uint8_t>{'a', '?', 'b', 0}));
  ASSERT_EQ(a->Get(zclip::kUnicodeText, got, error), ZClipboardBackend::Read::kOk);  // answered directly
  EXPECT_EQ(got, (std::vector<uint8_t>{'a', 0, 0xAC, 0x20, 'b', 0, 0, 0}));
  std::vector<uint8_t> blob(100000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 7);
  b = With(Chunk(1000));
  ASSERT_TRUE(b->Put(500, blob, error));
  ASSERT_EQ(a->Get(500, got, error), ZClipboardBackend::Read::kOk) << error;
  EXPECT_EQ(got, blob);
  EXPECT_EQ(a->Get(zclip::kUnicodeText, got, error), ZClipboardBackend::Read::kNoData);
}

// A paste of 64 K characters takes their bytes from an owner of 50 MiB, not the
// whole selection; a paste after one cut short gets its
// own text whole.
TEST_F(X11Clipboard, AReadTakesNoMoreThanItKeeps) {
  std::string error;
  const size_t keep = 65536;
  // By INCR, and in one property as large as a request may be.
  for (auto [size, chunk] : {std::pair<size_t, size_t>{50u << 20, 256 * 1024}, {8u << 20, 16u << 20}}) {
    SCOPED_TRACE(size);
    a = With(Chunk(chunk));
    ASSERT_TRUE(a->Put(500, std::vector<uint8_t>(size, 'x'), error)) << error;
    std::vector<uint8_t> got;
    ASSERT_EQ(b->Get(500, got, error, keep), ZClipboardBackend::Read::kOk) << error;
    EXPECT_EQ(got.size(), keep);
    EXPECT_LE(b->LastReadBytes(), keep + chunk);
    EXPECT_LE(b->LastReadBytes(), size_t(2) << 20);
    const std::string small = "after \xE2\x82\xAC";
    EXPECT_EQ(Cross(*a, *b, ZString::FromUtf8(small)).ToUtf8(), small);
  }
  // Text: the units kept, from their UTF-8 start.
  a = With({});
  std::string text(3u << 20, 'y');
  {
    ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, a.get()};
    ClipboardSetText(ZString::FromUtf8(text));
  }
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, b.get()};
  EXPECT_EQ(ClipboardGetText(1000).Length(), 1000);
  EXPECT_LE(b->LastReadBytes(), size_t(256 * 1024) + 3004);
}

// A read left unfinished (no answer, a stalled INCR) moves the next read to a property
// not used before, and a late piece of the old owner does not stay on the window;
// the next good owner is read whole.
TEST_F(X11Clipboard, AnUnfinishedReadLeavesItsPropertyToTheOldOwner) {
  b = With(Timeout(300));
  const struct {
    BadOwner::Mode mode;
    const char* error;
  } cases[] = {{BadOwner::kSilent, "the clipboard's owner did not answer"},
               {BadOwner::kStallingIncr, "the clipboard's owner stopped sending"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    BadOwner owner(c.mode);
    ASSERT_TRUE(owner.ok());
    std::string error;
    std::vector<uint8_t> got;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(b->Get(zclip::kUnicodeText, got, error), ZClipboardBackend::Read::kFailed);
      EXPECT_EQ(error, c.error);
    }
    const std::vector<XSelectionRequestEvent> requests = owner.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Each read after an unfinished one names a property of its own.
    EXPECT_EQ(std::set<Atom>({requests[0].property, requests[1].property, requests[2].property}).size(), 3u);
    // The owner writes late to the first read's property and the last's: a whole
    // answer goes; a piece of a transfer stays, which asks its owner for no more.
    for (size_t r : {size_t(0), size_t(2)}) {
      owner.WriteLate(requests[r]);
      bool dropped = false;
      const int turns = c.mode == BadOwner::kSilent ? 200 : 30;
      for (int turn = 0; turn < turns && !dropped; ++turn) {
        dropped = !owner.Holds(requests[r]);
        if (!dropped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_EQ(dropped, c.mode == BadOwner::kSilent) << r;
    }
  }
  const std::string text = "fresh \xE2\x82\xAC";
  EXPECT_EQ(Cross(*a, *b, ZString::FromUtf8(text)).ToUtf8(), text);
}

// The refusal of a read that timed out, come late, is not the answer to the next read
// of the same selection and target.
TEST_F(X11Clipboard, ALateRefusalIsNotTheNextReadsAnswer) {
  b = With(Timeout(300));
  BadOwner owner(BadOwner::kSilent);
  ASSERT_TRUE(owner.ok());
  std::string error;
  std::vector<uint8_t> got;
  ASSERT_EQ(b->Get(zclip::kUnicodeText, got, error), ZClipboardBackend::Read::kFailed);
  ZClipboardBackend::Read second = ZClipboardBackend::Read::kOk;
  std::string secondError;
  std::thread reader([&] { second = b->Get(zclip::kUnicodeText, got, secondError); });
  while (owner.Requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  owner.RefuseLate(owner.Requests()[0]);
  reader.join();
  EXPECT_EQ(second, ZClipboardBackend::Read::kFailed);
  EXPECT_EQ(secondError, "the clipboard's owner did not answer");
}

// Two pastes cut short leave their owner's INCR transfers running: neither reaches the
// next whole paste, of what the owner offers then.
TEST_F(X11Clipboard, ReadsCutShortLeaveNothingToTheNextRead) {
  a = With(Chunk(4096));
  std::string error;
  std::vector<uint8_t> got;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(a->Put(500, std::vector<uint8_t>(50u << 20, 'x'), error)) << error;
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(b->Get(500, got, error, 1000), ZClipboardBackend::Read::kOk) << error;
      EXPECT_EQ(got.size(), 1000u);
    }
    std::vector<uint8_t> fresh(200000);
    for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = uint8_t(i * 13 + round);
    ASSERT_TRUE(a->Put(500, fresh, error)) << error;
    ASSERT_EQ(b->Get(500, got, error), ZClipboardBackend::Read::kOk) << error;
    EXPECT_TRUE(got == fresh) << got.size() << " bytes";
  }
}

TEST_F(X11Clipboard, OwnerGoneLeavesNoData) {
  std::string error;
  ASSERT_TRUE(a->Put(zclip::kUnicodeText, {'x', 0, 0, 0}, error));
  a.reset();
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, b.get()};
  try {
    ClipboardGetText();
    FAIL() << "no exception";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8().rfind("No data present in clipboard. ", 0), 0u) << e.message.ToUtf8();
  }
}

// Taken by the other program and taken back at once: the notice of the first loss may
// come after the second take, and must not throw away what is offered now.
TEST_F(X11Clipboard, ATakeBackRightAfterALossKeepsWhatItOffers) {
  std::string error;
  std::vector<uint8_t> got;
  int32_t lost = 0;
  for (int32_t round = 0; round < 1500; ++round) {
    for (uint32_t primary : {0u, uint32_t(zclip::kPrimary)}) {
      ASSERT_TRUE(b->Put(zclip::kUnicodeText | primary, {'b', 0, 0, 0}, error)) << error;
      ASSERT_TRUE(a->Put(zclip::kUnicodeText | primary, {'a', 0, 0, 0}, error)) << error;
      if (b->Get(zclip::kUnicodeText | primary, got, error) != ZClipboardBackend::Read::kOk ||
          got != std::vector<uint8_t>{'a', 0, 0, 0})
        ++lost;
    }
  }
  EXPECT_EQ(lost, 0) << "reads that found nothing offered";
}

// Text comes as the type of the answer says, whatever was asked for; data that is no
// text pastes nothing, by INCR too.
TEST_F(X11Clipboard, TextIsReadAsItsTypeSaysAndOtherDataIsNoText) {
  const std::vector<uint8_t> latin{'G', 'r', 0xFC, 0xDF, 'e', ' ', 'c', 'a', 'f', 0xE9};
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e caf\xC3\xA9 \xE2\x82\xAC";
  std::vector<uint8_t> compound = latin;
  const uint8_t euroInUtf8[] = {0x20, 0x1B, '%', 'G', 0xE2, 0x82, 0xAC, 0x1B, '%', '@'};
  compound.insert(compound.end(), std::begin(euroInUtf8), std::end(euroInUtf8));
  const std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const struct {
    const char* type;
    std::vector<uint8_t> data;
    const char* pasted;  // null: nothing to paste
  } cases[] = {
      {"STRING", latin, "Gr\xC3\xBC\xC3\x9F" "e caf\xC3\xA9"},
      {"UTF8_STRING", std::vector<uint8_t>(utf8.begin(), utf8.end()), utf8.c_str()},
      {"text/plain;charset=utf-8", std::vector<uint8_t>(utf8.begin(), utf8.end()), utf8.c_str()},
      // Plain text without a character set is Latin-1; compound text as Xlib reads it
      // (here Latin-1, then UTF-8 in its escapes).
      {"text/plain", latin, "Gr\xC3\xBC\xC3\x9F" "e caf\xC3\xA9"},
      {"COMPOUND_TEXT", compound, utf8.c_str()},
      {"image/png", png, nullptr},
  };
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, b.get()};
  for (const auto& c : cases) {
    for (const auto& [chunk, only] : {std::pair(size_t(0), false), std::pair(size_t(4), false),
                                      std::pair(size_t(0), true), std::pair(size_t(4), true)}) {
      SCOPED_TRACE(std::string(c.type) + (chunk ? " by INCR" : "") + (only ? ", the only target" : ""));
      TypedOwner owner(c.type, c.data, chunk, 0, only);
      ASSERT_TRUE(owner.ok());
      if (c.pasted) {
        EXPECT_EQ(ClipboardGetText().ToUtf8(), c.pasted);
      } else {
        EXPECT_EQ(Thrown([] { ClipboardGetText(); }), "No data present in clipboard. ");
      }
      // The 8-bit form of the same answer.
      std::vector<uint8_t> got;
      std::string error;
      const auto read = b->Get(zclip::kText, got, error);
      if (c.pasted) {
        ASSERT_EQ(read, ZClipboardBackend::Read::kOk) << error;
        const bool latinOnly = std::string(c.type) == "STRING" || std::string(c.type) == "text/plain";
        const std::string want = latinOnly ? std::string("Gr\xFC\xDF" "e caf\xE9") : std::string("Gr\xFC\xDF" "e caf\xE9 ?");
        EXPECT_EQ(std::string(got.begin(), got.end()), want + '\0');
      } else {
        EXPECT_EQ(read, ZClipboardBackend::Read::kNoData);
      }
    }
  }
}

// A paste from a slow owner stops as soon as the field is full; one that never ends
// is given up at the total deadline, however steadily its pieces come.
TEST_F(X11Clipboard, ASlowOwnerIsReadOnlyUpToWhatFitsAndWithinTheTotalDeadline) {
  const size_t piece = 4096;
  {
    TypedOwner owner("UTF8_STRING", std::vector<uint8_t>(100 * piece, 'x'), piece, 10);
    ASSERT_TRUE(owner.ok());
    ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, b.get()};
    EXPECT_EQ(ClipboardGetText(65536).Length(), 65536);
    EXPECT_LE(b->LastReadBytes(), 65536 + piece);
  }
  {
    // Characters of three bytes: the field's characters bound the read, not its bytes.
    std::string euros;
    for (int i = 0; i < 1000; ++i) euros += "\xE2\x82\xAC";
    TypedOwner owner("UTF8_STRING", std::vector<uint8_t>(euros.begin(), euros.end()), 300, 0);
    ASSERT_TRUE(owner.ok());
    ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, b.get()};
    EXPECT_EQ(ClipboardGetText(200).ToUtf8(), euros.substr(0, 600));
    EXPECT_LE(b->LastReadBytes(), 600u + 300u);
  }
  // Each piece well within its own deadline, the whole past the total one.
  b = With({.readTimeoutMs = 2000, .totalTimeoutMs = 800});
  TypedOwner owner("UTF8_STRING", std::vector<uint8_t>(200 * piece, 'x'), piece, 50);
  ASSERT_TRUE(owner.ok());
  std::vector<uint8_t> got;
  std::string error;
  EXPECT_EQ(b->Get(zclip::kUnicodeText, got, error), ZClipboardBackend::Read::kFailed);
  EXPECT_EQ(error, "the clipboard's owner took too long");
  EXPECT_LT(owner.pieces(), 100);
}

// While a paste waits for a slow owner, a window uncovered meanwhile shows its pixels
// again, not what covered it.
TEST_F(X11Clipboard, AWindowUncoveredDuringASlowPasteIsRepainted) {
  std::string why;
  auto backend = ZX11Backend::Open(nullptr, why);
  ASSERT_TRUE(backend) << why;
  const ZRect rect{40, 40, 40 + 199, 40 + 149};
  ZBackendWindowSpec spec;
  spec.title = ZString::FromUtf8("paste");
  spec.rect = rect;
  ZBackendWindow w = backend->CreateWindow(spec);
  backend->Show(w);
  ASSERT_TRUE(backend->WaitMapped(w, 3000));
  ZBitmap red(200, 150);
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 200; ++x) red.PixelWord(x, y) = 0xFFFF0000u;
  backend->Present(w, red, {0, 0, 199, 149});
  ASSERT_TRUE(backend->HasShm());

  // The owner holds its second piece back until the window was seen repainted (or
  // the other side gave up): the paste waits all that time.
  b = With({.readTimeoutMs = 60000, .totalTimeoutMs = 120000});
  TypedOwner owner("UTF8_STRING", std::vector<uint8_t>(60 * 1024, 'x'), 1024, 0);
  ASSERT_TRUE(owner.ok());
  owner.held = true;
  std::atomic<bool> reading{true};
  std::atomic<bool> covered{false}, repaintedWhileReading{false};
  const Window ours = Window(backend->XWindow(w));
  std::thread other([&] {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, ours, root, 10, 10, &x, &y, &child);
    auto pixel = [&] {
      XImage* img = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
      const uint32_t p = img ? uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFFu : 0;
      if (img) XDestroyImage(img);
      return p;
    };
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x00FF00;
    Window cover = XCreateWindow(d, root, x - 10, y - 10, 100, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, cover);
    XSync(d, False);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (reading && pixel() != 0x00FF00 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    covered = reading && pixel() == 0x00FF00;
    XUnmapWindow(d, cover);
    XSync(d, False);
    while (covered && reading && !repaintedWhileReading && std::chrono::steady_clock::now() < giveUp) {
      repaintedWhileReading = pixel() == 0xFF0000;
      if (!repaintedWhileReading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    owner.held = false;
    XDestroyWindow(d, cover);
    XCloseDisplay(d);
  });
  std::vector<uint8_t> got;
  std::string error;
  const auto read = b->Get(zclip::kUnicodeText, got, error);
  reading = false;
  other.join();
  EXPECT_EQ(read, ZClipboardBackend::Read::kOk) << error;
  EXPECT_EQ(got.size(), 60u * 1024 * 2 + 2);
  ASSERT_TRUE(covered) << "the paste ended before the window was covered";
  EXPECT_TRUE(repaintedWhileReading);
}

// At exit what we offer goes to a running clipboard manager; one that never says it
// is done holds the exit up no longer than the hand-over's bound.
TEST_F(X11Clipboard, WhatWeOfferGoesToAClipboardManagerAtExit) {
  {
    ClipboardManager manager(true);
    ASSERT_TRUE(manager.ok());
    // A bound far above what the exchange takes: it ends when the manager says so.
    a = With({.handOverTimeoutMs = 60000});
    {
      ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, a.get()};
      ClipboardSetText(ZString::FromUtf8("kept caf\xC3\xA9"));
    }
    EXPECT_TRUE(a->HandOver());
    EXPECT_EQ(manager.Saved(), "kept caf\xC3\xA9");
    a.reset();
  }
  ClipboardManager silent(false);
  ASSERT_TRUE(silent.ok());
  a = With({.handOverTimeoutMs = 300});
  {
    ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, a.get()};
    ClipboardSetText(ZString::FromUtf8("gone"));
  }
  a.reset();  // returns: the bound holds
  EXPECT_TRUE(silent.Asked());
}

// A paste from an owner too slow for the whole deadline says so, ends at that deadline
// (no read of another format after it), and lets the owner's transfer go: no piece is
// asked for after it.
TEST_F(X11Clipboard, ATooSlowPasteEndsAtOneDeadlineAndLetsItsTransferGo) {
  b = With({.readTimeoutMs = 2000, .totalTimeoutMs = 600});
  TypedOwner owner("UTF8_STRING", std::vector<uint8_t>(400 * 1024, 'x'), 1024, 40);
  ASSERT_TRUE(owner.ok());
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, b.get()};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Thrown([] { ClipboardGetText(); }),
            "Error accessing system clipboard. The clipboard's owner took too long.");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_LT(took.count(), 1100) << "one deadline for the paste, not one per format";
  const int sent = owner.pieces();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(owner.pieces(), sent + 1) << "the abandoned transfer still runs";
}

// While a paste waits for a slow owner the window takes its input: a click made during
// the paste is handled before the paste ends, and the paste then fills the field.
TEST_F(X11Clipboard, AClickDuringASlowPasteIsHandledBeforeItEnds) {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZFlatTestStyle style;
  ZDialogControlsScope controls;
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, b.get()};
  const size_t piece = 1024, pieces = 16;
  TypedOwner owner("UTF8_STRING", std::vector<uint8_t>(pieces * piece, 'x'), piece, 30);
  ASSERT_TRUE(owner.ok());
  auto* w = bed.WindowFromDefinition<ZRecordingWindow>(R"(<w id="w"><vertical><edit id="e"/></vertical></w>)", "w",
                                                        {100, 100}, {16, 16}, false, &style);
  w->minClientSize = {300, 40};
  w->modeless = true;
  w->Show();
  w->RelayoutWindow();
  ZRecordingWindow* other = bed.NewWindow("other", {500, 100}, {100, 100});
  other->modeless = true;
  other->Show();
  auto* edit = static_cast<ZEdit*>(bed.Find("w/e"));
  edit->SetFocus();
  bed.DrainPending();
  int32_t lengthAtClick = -1, piecesAtClick = -1;
  other->answer = [&](ZInputEvent& e) {
    if (e.type == zinput::kLeftDown && lengthAtClick < 0) {
      lengthAtClick = edit->Text().Length();
      piecesAtClick = owner.pieces();
    }
    return 1;
  };
  // Ctrl+V, then the click, queued together: the click comes while the paste waits.
  bed.backend->modifiers = zinput::kCtrl;
  bed.backend->InjectKey(bed.ws->GetWindowHandle(w), zmsg::kKeyDown, zkey::kV);
  bed.backend->InjectKey(bed.ws->GetWindowHandle(w), zmsg::kKeyUp, zkey::kV);
  bed.backend->InjectMouse(bed.ws->GetWindowHandle(other), zmsg::kLeftDown, 50, 50, zinput::kLeftButton);
  bed.backend->InjectMouse(bed.ws->GetWindowHandle(other), zmsg::kLeftUp, 50, 50, 0);
  bed.DrainPending();
  bed.backend->modifiers = 0;
  EXPECT_EQ(lengthAtClick, 0) << "the click waited for the paste";
  EXPECT_LT(piecesAtClick, int32_t(pieces));
  EXPECT_EQ(edit->Text().Length(), int32_t(pieces * piece));
  bed.Delete(other);
  bed.Delete(w);
}

// The owner's silence in the error box: a sentence of its own after the message.
TEST_F(X11Clipboard, AnOwnerThatNeverAnswersIsSaidInASentence) {
  b = With(Timeout(200));
  BadOwner owner(BadOwner::kSilent);
  ASSERT_TRUE(owner.ok());
  ZSlot<ZClipboardBackend>::Override use{g_clipboardSlot, b.get()};
  EXPECT_EQ(Thrown([] { ClipboardGetText(); }),
            "Error accessing system clipboard. The clipboard's owner did not answer.");
}

}  // namespace
