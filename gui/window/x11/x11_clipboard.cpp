#include "gui/window/x11/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/clock.h"
#include "gui/window/x11/x11_backend.h"

// After the project's headers: Xlib's macros would reach into them.
#include <X11/Xutil.h>

using namespace kv::gui_internal;

namespace {

::Display* D(void* p) { return static_cast<::Display*>(p); }

const char kLost[] = "the connection to the display is lost";

// UTF-16 units (little-endian, up to the first zero) as UTF-8.
std::vector<uint8_t> Utf8OfUnits(const std::vector<uint8_t>& bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    units.push_back(c);
  }
  std::string utf8 = ZString::FromUtf16(units).ToUtf8();
  return std::vector<uint8_t>(utf8.begin(), utf8.end());
}

std::vector<uint8_t> UnitsOfUtf8(const std::vector<uint8_t>& utf8) {
  std::vector<char16_t> units;
  AppendUtf16(reinterpret_cast<const char*>(utf8.data()), int32_t(std::min<size_t>(utf8.size(), INT32_MAX)), units);
  std::vector<uint8_t> out;
  out.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    out.push_back(uint8_t(u & 0xFF));
    out.push_back(uint8_t(u >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::vector<uint8_t> UpToZero(const std::vector<uint8_t>& bytes) {
  auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
  return std::vector<uint8_t>(bytes.begin(), end);
}

// Latin-1 bytes (up to the first zero) as UTF-16 units with their terminator.
std::vector<uint8_t> UnitsOfLatin1(const std::vector<uint8_t>& latin) {
  std::vector<uint8_t> out;
  out.reserve(latin.size() * 2 + 2);
  for (uint8_t b : latin) {
    if (b == 0) break;
    out.push_back(b);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// UTF-16 units (up to the first zero) in 8 bits: characters beyond Latin-1 become '?'.
std::vector<uint8_t> Latin1OfUnits(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> latin;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    if (c >= 0xDC00 && c <= 0xDFFF) continue;
    latin.push_back(c > 0xFF ? uint8_t('?') : uint8_t(c));
  }
  return latin;
}

// The UTF-16 units that UTF-8 bytes make: one per lead byte, two for a 4-byte one.
size_t UnitsInUtf8(const uint8_t* p, size_t n) {
  size_t units = 0;
  for (size_t i = 0; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) ++units;
    if (p[i] >= 0xF0) ++units;
  }
  return units;
}

}  // namespace

std::unique_ptr<ZX11Clipboard> ZX11Clipboard::Open(const char* name, std::string& why) {
  return Open(name, why, Settings());
}

std::unique_ptr<ZX11Clipboard> ZX11Clipboard::Open(const char* name, std::string& why, Settings settings) {
  InstallX11ErrorHandler();
  ::Display* d = static_cast<::Display*>(OpenX11Display(name));
  if (!d) {
    why = "cannot open the display for the clipboard";
    return nullptr;
  }
  return std::unique_ptr<ZX11Clipboard>(new ZX11Clipboard(d, settings));
}

ZX11Clipboard::ZX11Clipboard(void* display, Settings settings) : settings_(settings), display_(display) {
  ::Display* d = D(display_);
  WatchX11Connection(display_, &lost_);
  XSetWindowAttributes a{};
  a.event_mask = PropertyChangeMask;
  window_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                          CWEventMask, &a);
  clipboard_ = XInternAtom(d, "CLIPBOARD", False);
  utf8_ = XInternAtom(d, "UTF8_STRING", False);
  textPlainUtf8_ = XInternAtom(d, "text/plain;charset=utf-8", False);
  textPlain_ = XInternAtom(d, "text/plain", False);
  compound_ = XInternAtom(d, "COMPOUND_TEXT", False);
  manager_ = XInternAtom(d, "CLIPBOARD_MANAGER", False);
  saveTargets_ = XInternAtom(d, "SAVE_TARGETS", False);
  targets_ = XInternAtom(d, "TARGETS", False);
  incr_ = XInternAtom(d, "INCR", False);
  property_ = XInternAtom(d, "ZCLIPBOARD_DATA", False);
  timeProperty_ = XInternAtom(d, "ZCLIPBOARD_TIME", False);
  XFlush(d);
  if (pipe2(stop_, O_CLOEXEC | O_NONBLOCK) == 0) thread_ = std::thread([this] { Serve(); });
}

ZX11Clipboard::~ZX11Clipboard() {
  HandOver();
  if (thread_.joinable()) {
    char one = 1;
    [[maybe_unused]] ssize_t n = write(stop_[1], &one, 1);
    thread_.join();
  }
  for (int fd : stop_)
    if (fd >= 0) close(fd);
  // A connection lost while the serving thread read it takes no call more: Xlib may
  // wait in it without end, its close included. It stays held, not closed.
  if (lost_) {
    static std::mutex heldLock;
    static auto* held = new std::vector<void*>();  // never destroyed: held to the end
    std::lock_guard<std::mutex> hold(heldLock);
    held->push_back(display_);
    return;
  }
  XDestroyWindow(D(display_), window_);
  XCloseDisplay(D(display_));
}

unsigned long ZX11Clipboard::TargetOf(uint32_t format) {
  format &= ~zclip::kPrimary;
  if (format == zclip::kUnicodeText) return utf8_;
  if (format == zclip::kText) return XA_STRING;
  std::string name = "ZCLIPBOARD_FORMAT_" + std::to_string(format);
  return XInternAtom(D(display_), name.c_str(), False);
}

void ZX11Clipboard::Serve() {
  ::Display* d = D(display_);
  for (;;) {
    pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    poll(p, 2, 200);
    if ((p[1].revents & POLLIN) || lost_) return;
    // The server is gone: known here before Xlib's own handling of the loss, whose
    // return path leaves the connection's lock unbalanced on this thread.
    if (p[0].revents & (POLLHUP | POLLERR)) {
      lost_ = true;
      return;
    }
    std::lock_guard<std::recursive_mutex> hold(lock_);
    while (!lost_ && XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      Handle(&e);
    }
    DropStalledTransfers();
  }
}

void ZX11Clipboard::DropStalledTransfers() {
  if (outgoing_.empty()) return;
  ::Display* d = D(display_);
  const int64_t now = ZNowMs();
  std::set<unsigned long> dropped;
  std::erase_if(outgoing_, [&](const Outgoing& o) {
    if (now - o.lastMs <= settings_.sendTimeoutMs) return false;
    dropped.insert(o.requestor);
    return true;
  });
  for (unsigned long requestor : dropped)
    if (std::none_of(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& o) { return o.requestor == requestor; }))
      XSelectInput(d, requestor, NoEventMask);
  if (!dropped.empty()) XFlush(d);
}

void ZX11Clipboard::Answer(void* raw) {
  ::Display* d = D(display_);
  XSelectionRequestEvent& r = static_cast<XEvent*>(raw)->xselectionrequest;
  // Old clients name no property: the target serves as one.
  ::Atom property = r.property == None ? r.target : r.property;
  bool served = false;
  const auto& held = r.selection == XA_PRIMARY ? ownedPrimary_ : owned_;
  if ((r.selection == clipboard_ || r.selection == XA_PRIMARY) && !held.empty()) {
    if (r.target == targets_) {
      std::vector<::Atom> list{::Atom(targets_)};
      for (auto& [target, bytes] : held) list.push_back(::Atom(target));
      XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), int(list.size()));
      served = true;
    } else if (auto it = held.find(r.target); it != held.end()) {
      const std::vector<uint8_t>& bytes = *it->second;
      if (bytes.size() > settings_.incrChunk) {
        // Too large for one property: the requestor deletes, we write the next piece.
        XSelectInput(d, r.requestor, PropertyChangeMask);
        long size = long(bytes.size());
        XChangeProperty(d, r.requestor, property, incr_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size),
                        1);
        // A request again on the same property ends the transfer there before.
        std::erase_if(outgoing_,
                      [&](const Outgoing& o) { return o.requestor == r.requestor && o.property == property; });
        Outgoing out;
        out.requestor = r.requestor;
        out.property = property;
        out.type = r.target;
        out.data = it->second;
        out.lastMs = ZNowMs();
        outgoing_.push_back(std::move(out));
      } else {
        XChangeProperty(d, r.requestor, property, r.target, 8, PropModeReplace, bytes.data(), int(bytes.size()));
      }
      served = true;
    }
  }
  XEvent n{};
  n.xselection.type = SelectionNotify;
  n.xselection.requestor = r.requestor;
  n.xselection.selection = r.selection;
  n.xselection.target = r.target;
  n.xselection.property = served ? property : None;
  n.xselection.time = r.time;
  XSendEvent(d, r.requestor, False, NoEventMask, &n);
  XFlush(d);
}

void ZX11Clipboard::Handle(void* raw) {
  XEvent& e = *static_cast<XEvent*>(raw);
  ::Display* d = D(display_);
  switch (e.type) {
    case SelectionRequest:
      Answer(&e);
      break;
    case SelectionClear:
      // The notice of a loss can come after the selection was taken back: what is
      // offered then stays.
      if (XGetSelectionOwner(d, e.xselectionclear.selection) == window_) break;
      if (e.xselectionclear.selection == clipboard_) owned_.clear();
      if (e.xselectionclear.selection == XA_PRIMARY) ownedPrimary_.clear();
      break;
    case PropertyNotify: {
      // A late write to the property of a read left unfinished: a whole answer goes; an
      // INCR transfer (its start or a piece) stays, so that its owner sends no more.
      if (auto it = abandoned_.find(e.xproperty.atom);
          e.xproperty.window == window_ && it != abandoned_.end() && e.xproperty.state == PropertyNewValue) {
        if (!it->second) {
          ::Atom type = None;
          int format = 0;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          XGetWindowProperty(d, window_, e.xproperty.atom, 0, 0, False, AnyPropertyType, &type, &format, &count,
                             &after, &data);
          if (data) XFree(data);
          if (type == incr_)
            it->second = true;
          else
            XDeleteProperty(d, window_, e.xproperty.atom);
          XFlush(d);
        }
        break;
      }
      if (e.xproperty.state != PropertyDelete) break;
      for (size_t i = 0; i < outgoing_.size(); ++i) {
        Outgoing& o = outgoing_[i];
        if (o.requestor != e.xproperty.window || o.property != e.xproperty.atom) continue;
        size_t n = std::min(settings_.incrChunk, o.data->size() - o.offset);
        // The last piece is empty: it tells the requestor the transfer is over.
        XChangeProperty(d, o.requestor, o.property, o.type, 8, PropModeReplace, o.data->data() + o.offset, int(n));
        o.offset += n;
        o.lastMs = ZNowMs();
        if (n == 0) {
          XSelectInput(d, o.requestor, NoEventMask);
          outgoing_.erase(outgoing_.begin() + long(i));
        }
        XFlush(d);
        break;
      }
      break;
    }
    default:
      break;
  }
}

bool ZX11Clipboard::Put(uint32_t format, const std::vector<uint8_t>& bytes, std::string& error) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (lost_) {
    error = kLost;
    return false;
  }
  ::Display* d = D(display_);
  const ::Atom selection = (format & zclip::kPrimary) ? XA_PRIMARY : clipboard_;
  auto& held = selection == XA_PRIMARY ? ownedPrimary_ : owned_;
  format &= ~zclip::kPrimary;
  held.clear();
  if (format == zclip::kUnicodeText || format == zclip::kText) {
    std::vector<uint8_t> utf8 = format == zclip::kUnicodeText ? Utf8OfUnits(bytes) : std::vector<uint8_t>();
    std::vector<uint8_t> latin;
    if (format == zclip::kText) {
      latin = UpToZero(bytes);
      std::vector<uint8_t> units;
      for (uint8_t b : latin) {
        units.push_back(b);
        units.push_back(0);
      }
      utf8 = Utf8OfUnits(units);
    } else {
      latin = Latin1OfUnits(bytes);
    }
    held[utf8_] = std::make_shared<const std::vector<uint8_t>>(std::move(utf8));
    held[XA_STRING] = std::make_shared<const std::vector<uint8_t>>(std::move(latin));
  } else {
    held[TargetOf(format)] = std::make_shared<const std::vector<uint8_t>>(bytes);
  }
  XSetSelectionOwner(d, selection, window_, CurrentTime);
  XSync(d, False);
  std::string x = TakeX11Error();
  if (XGetSelectionOwner(d, selection) != window_) {
    held.clear();
    error = x.empty() ? "another program kept the clipboard" : x;
    return false;
  }
  return true;
}

template <typename Wanted>
bool ZX11Clipboard::WaitFor(void* raw, int64_t deadline, Wanted wanted) {
  ::Display* d = D(display_);
  XEvent& e = *static_cast<XEvent*>(raw);
  for (;;) {
    while (!lost_ && XPending(d)) {
      XNextEvent(d, &e);
      if (wanted(e)) return true;
      // Requests to us keep being answered while we wait.
      Handle(&e);
    }
    int64_t left = deadline - ZNowMs();
    if (left <= 0 || lost_) return false;
    // A read waits on the GUI thread: the windows uncovered meanwhile get their
    // pixels back, and the windows take their input.
    RepaintExposedWhileBusy();
    // Only a read: the exit's hand-over runs no windows.
    if (reading_) ClipboardWaitTurn();
    if (lost_) return false;
    if (XPending(d)) continue;
    left = deadline - ZNowMs();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, int(std::min<int64_t>(left, 20)));
  }
}

unsigned long ZX11Clipboard::ServerTime(int64_t deadline) {
  ::Display* d = D(display_);
  // Appending nothing changes nothing but tells the time of the change.
  XChangeProperty(d, window_, timeProperty_, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  XFlush(d);
  XEvent e;
  const bool told = WaitFor(&e, deadline, [&](const XEvent& x) {
    return x.type == PropertyNotify && x.xproperty.window == window_ && x.xproperty.atom == timeProperty_;
  });
  return told ? e.xproperty.time : CurrentTime;
}

void ZX11Clipboard::Abandon(bool incr) {
  ::Display* d = D(display_);
  abandoned_[property_] = incr;
  // A piece of a transfer stays: deleting it asks its owner for the next.
  if (!incr) XDeleteProperty(d, window_, property_);
  const std::string name = "ZCLIPBOARD_DATA_" + std::to_string(++propertiesMade_);
  property_ = XInternAtom(d, name.c_str(), False);
  XFlush(d);
}

bool ZX11Clipboard::HandOver() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (lost_ || handedOver_ || owned_.empty() || reading_) return false;
  handedOver_ = true;
  ::Display* d = D(display_);
  if (XGetSelectionOwner(d, clipboard_) != window_ || XGetSelectionOwner(d, manager_) == None) return false;
  // The targets to keep: the manager asks for each of them while we wait.
  std::vector<::Atom> list;
  for (auto& [target, bytes] : owned_) list.push_back(::Atom(target));
  const unsigned long time = ServerTime(ZNowMs() + settings_.readTimeoutMs);
  XChangeProperty(d, window_, property_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list.data()),
                  int(list.size()));
  XConvertSelection(d, manager_, saveTargets_, property_, window_, time);
  XFlush(d);
  XEvent e;
  // Bounded: a manager that never says it is done must not hold up the exit.
  const bool done = WaitFor(&e, ZNowMs() + settings_.handOverTimeoutMs, [&](const XEvent& x) {
    return x.type == SelectionNotify && x.xselection.requestor == window_ && x.xselection.selection == manager_ &&
           x.xselection.target == saveTargets_;
  });
  if (!done) {
    Abandon(false);
    return false;
  }
  XDeleteProperty(d, window_, property_);
  XFlush(d);
  return e.xselection.property != None;
}

size_t ZX11Clipboard::LastReadBytes() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return lastReadBytes_;
}


namespace {

const char kTooLong[] = "the clipboard's owner took too long";

// COMPOUND_TEXT as UTF-8, as Xlib converts it (its first string); 8 bits as Latin-1
// where Xlib gives nothing.
std::vector<uint8_t> Utf8OfCompound(::Display* d, unsigned long encoding, const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> bytes = UpToZero(raw);
  if (bytes.empty()) return bytes;
  XTextProperty p{};
  p.value = bytes.data();
  p.encoding = encoding;
  p.format = 8;
  p.nitems = bytes.size();
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(d, &p, &list, &count) >= Success && list && count > 0 && list[0]) {
    std::vector<uint8_t> utf8(reinterpret_cast<uint8_t*>(list[0]),
                              reinterpret_cast<uint8_t*>(list[0]) + std::strlen(list[0]));
    XFreeStringList(list);
    return utf8;
  }
  if (list) XFreeStringList(list);
  std::vector<uint8_t> units = UnitsOfLatin1(bytes);
  return Utf8OfUnits(units);
}

}  // namespace

ZClipboardBackend::Read ZX11Clipboard::Get(uint32_t format, std::vector<uint8_t>& bytes, std::string& error,
                                           size_t maxBytes) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (lost_) {
    error = kLost;
    return Read::kFailed;
  }
  // Asked for by a window's input while this thread's read waits.
  if (reading_) {
    error = "another paste is under way";
    return Read::kFailed;
  }
  ::Display* d = D(display_);
  // The same reading serves both selections.
  const ::Atom selection = (format & zclip::kPrimary) ? XA_PRIMARY : clipboard_;
  const auto& held = selection == XA_PRIMARY ? ownedPrimary_ : owned_;
  format &= ~zclip::kPrimary;
  const unsigned long target = TargetOf(format);
  std::vector<uint8_t> raw;
  const bool text = format == zclip::kUnicodeText || format == zclip::kText;
  // UTF-8 takes at most three bytes for what UTF-16 holds in two.
  const size_t rawLimit =
      format == zclip::kUnicodeText ? (maxBytes < SIZE_MAX / 2 ? maxBytes / 2 * 3 + 4 : SIZE_MAX) : maxBytes;
  // What the caller keeps, in the units it gets them in: a read stops as soon as it has
  // them, however many bytes each took.
  const size_t wanted = format == zclip::kUnicodeText ? maxBytes / 2 : maxBytes;
  // The type the owner wrote its answer in: text comes as its type says.
  unsigned long type = target;
  auto isUtf8 = [&](unsigned long t) { return t == utf8_ || t == textPlainUtf8_; };
  // Plain text without a character set is Latin-1, as desktop toolkits read it.
  auto isLatin1 = [&](unsigned long t) { return t == XA_STRING || t == textPlain_; };
  auto isText = [&](unsigned long t) { return isUtf8(t) || isLatin1(t) || t == compound_; };
  lastReadBytes_ = 0;
  if (XGetSelectionOwner(d, selection) == window_) {
    auto it = held.find(target);
    if (it == held.end()) return Read::kNoData;
    raw.assign(it->second->begin(), it->second->begin() + std::min(it->second->size(), rawLimit));
  } else {
    if (XGetSelectionOwner(d, selection) == None) return Read::kNoData;
    reading_ = true;
    struct EndRead {
      bool& reading;
      ~EndRead() { reading = false; }
    } endRead{reading_};
    // One deadline for the whole paste, its reads of other formats included.
    const int64_t started = ZClipboardPaste::StartedAt();
    const int64_t end = (started >= 0 ? started : ZNowMs()) + settings_.totalTimeoutMs;
    auto fail = [&](bool incr, const char* why) {
      Abandon(incr);
      error = lost_ ? kLost : ZNowMs() >= end ? kTooLong : why;
      return Read::kFailed;
    };
    if (ZNowMs() >= end) {
      error = kTooLong;
      return Read::kFailed;
    }
    // The owner echoes the time: a late answer to a read before, also one that names no
    // property, is told apart by it.
    const unsigned long time = ServerTime(std::min(end, ZNowMs() + settings_.readTimeoutMs));
    // Text from the first text target the owner answers, the form asked for first.
    std::vector<unsigned long> targets{target};
    if (format == zclip::kUnicodeText) targets = {utf8_, textPlainUtf8_, compound_, XA_STRING, textPlain_};
    if (format == zclip::kText) targets = {XA_STRING, utf8_, textPlainUtf8_, compound_, textPlain_};
    XEvent e;
    bool answered = false;
    for (unsigned long asked : targets) {
      XDeleteProperty(d, window_, property_);
      XConvertSelection(d, selection, asked, property_, window_, time);
      XFlush(d);
      if (!WaitFor(&e, std::min(end, ZNowMs() + settings_.readTimeoutMs), [&](const XEvent& x) {
            const XSelectionEvent& n = x.xselection;
            return x.type == SelectionNotify && n.requestor == window_ && n.selection == selection &&
                   n.target == asked && (n.time == time || n.time == CurrentTime) &&
                   (n.property == None || n.property == property_);
          }))
        return fail(false, "the clipboard's owner did not answer");
      if (e.xselection.property != None) {
        answered = true;
        type = asked;
        break;
      }
    }
    if (!answered) return Read::kNoData;
    size_t units = 0;  // of `wanted`'s kind, in raw so far
    auto take = [&](bool& incr, std::vector<uint8_t>& into) -> bool {
      ::Atom got = 0;
      int fmt = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      // In units of 32 bits; the property goes only when read whole.
      const size_t room = rawLimit - std::min(rawLimit, into.size());
      const long length = long(std::min<size_t>(room / 4 + 1, 0x1FFFFFFF));
      if (XGetWindowProperty(d, window_, property_, 0, length, True, AnyPropertyType, &got, &fmt, &count, &after,
                             &data) != Success) {
        error = TakeX11Error();
        return false;
      }
      incr = got == incr_;
      if (data && !incr) {
        size_t unit = fmt == 32 ? sizeof(long) : size_t(fmt / 8);
        const size_t n = std::min(count * unit, room);
        // The type of the first piece with data is the transfer's.
        if (n != 0 && into.empty()) type = got;
        into.insert(into.end(), data, data + n);
        units += text && isUtf8(type) ? UnitsInUtf8(data, n) : n;
        lastReadBytes_ += n;
      }
      if (data) XFree(data);
      if (after != 0 && !incr) XDeleteProperty(d, window_, property_);
      return true;
    };
    bool incr = false;
    if (!take(incr, raw)) return Read::kFailed;
    if (incr) {
      // Pieces follow, each written after we delete the one before; an empty one ends.
      raw.clear();
      units = 0;
      for (;;) {
        if (raw.size() >= rawLimit || units >= wanted || (text && !raw.empty() && !isText(type))) {
          // The rest is not asked for.
          Abandon(true);
          break;
        }
        if (!WaitFor(&e, std::min(end, ZNowMs() + settings_.readTimeoutMs), [&](const XEvent& x) {
              return x.type == PropertyNotify && x.xproperty.window == window_ && x.xproperty.atom == property_ &&
                     x.xproperty.state == PropertyNewValue;
            }))
          return fail(true, "the clipboard's owner stopped sending");
        size_t before = raw.size();
        bool again = false;
        if (!take(again, raw)) {
          Abandon(true);
          return Read::kFailed;
        }
        if (raw.size() == before) break;
      }
    }
  }
  if (!text) {
    bytes = std::move(raw);
    return Read::kOk;
  }
  // An image or any data that is no text: nothing to paste.
  if (!isText(type)) return Read::kNoData;
  if (type == compound_) {
    raw = Utf8OfCompound(d, compound_, raw);
    type = utf8_;
  }
  if (format == zclip::kUnicodeText) {
    bytes = isLatin1(type) ? UnitsOfLatin1(raw) : UnitsOfUtf8(raw);
  } else {
    bytes = isLatin1(type) ? UpToZero(raw) : Latin1OfUnits(UnitsOfUtf8(raw));
    bytes.push_back(0);
  }
  if (bytes.size() > maxBytes) bytes.resize(format == zclip::kUnicodeText ? maxBytes & ~size_t(1) : maxBytes);
  return Read::kOk;
}
