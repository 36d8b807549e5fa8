/*
 * Plays the window system in memory: windows are records in a map, the screen of each is a bitmap,
 * and most calls leave a text line in a log that tests can search. Input comes from the Inject
 * functions, which queue messages that WaitEvent hands out in order. The mutex covers only that
 * queue and the wake flag, so Inject and Wake may be called from other threads, while the window
 * records, pointer and log have no lock. Calls with an unknown handle change no window and return
 * a neutral value, though many still log.
 */
#include "gui/window/headless/headless_backend.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/clock.h"
#include "gui/window/windows.h"

namespace {

std::string RectText(const ZRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

}  // namespace

// One monitor of 1920 x 1080 pixels at scale 1: the edges are inclusive, so 1919 is the last
// column. The second rectangle ends 40 rows higher.
ZHeadlessBackend::ZHeadlessBackend()
    : ZHeadlessBackend({ZBackendMonitor{{0, 0, 1919, 1079}, {0, 0, 1919, 1039}, 1.0, true}}) {}

ZHeadlessBackend::ZHeadlessBackend(std::vector<ZBackendMonitor> monitors) : monitors_(std::move(monitors)) {}

ZHeadlessBackend::Window* ZHeadlessBackend::Find(ZBackendWindow w) {
  auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : &it->second;
}

// A result of 0 means failure. Handles count upwards and are not reused after a window is
// destroyed.
ZBackendWindow ZHeadlessBackend::CreateWindow(const ZBackendWindowSpec& spec) {
  if (failCreate) {
    Log("create failed");
    return 0;
  }
  ZBackendWindow h = next_++;
  Window& w = windows_[h];
  w.rect = spec.rect;
  w.gl = spec.glVisual;
  w.title = spec.title;
  Log("create " + std::to_string(h) + " " + RectText(spec.rect) + (spec.glVisual ? " gl" : ""));
  return h;
}

// The active and grabbed handles are cleared so that they do not name a window that is gone.
// Messages already queued for it stay in the queue.
void ZHeadlessBackend::DestroyWindow(ZBackendWindow w) {
  Log("destroy " + std::to_string(w));
  windows_.erase(w);
  if (active_ == w) active_ = 0;
  if (grabbed == w) grabbed = 0;
}

void ZHeadlessBackend::SetTitle(ZBackendWindow w, const ZString& title) {
  if (Window* win = Find(w)) win->title = title;
  Log("title " + std::to_string(w) + " " + title.ToUtf8());
}

// Owned windows shift by the same distance as the top left corner: an owner going from left 100 to
// 150 takes an owned window from 120 to 170. A resize that keeps that corner moves none of them.
// The recursion follows owners of owners, so owner links must not form a circle, and the log shows
// the owned windows before their owner.
void ZHeadlessBackend::SetRect(ZBackendWindow w, const ZRect& rect) {
  Window* win = Find(w);
  if (!win) return;
  int32_t dx = rect.left - win->rect.left, dy = rect.top - win->rect.top;
  win->rect = rect;
  // Owned windows keep their place over the owner, as a window manager keeps them.
  if (dx != 0 || dy != 0)
    for (auto& [handle, owned] : windows_)
      if (owned.owner == w) SetRect(handle, owned.rect.Moved(dx, dy));
  Log("rect " + std::to_string(w) + " " + RectText(rect));
}

ZRect ZHeadlessBackend::GetRect(ZBackendWindow w) {
  Window* win = Find(w);
  return win ? win->rect : ZRect();
}

void ZHeadlessBackend::Show(ZBackendWindow w) {
  if (Window* win = Find(w)) win->visible = true;
  Log("show " + std::to_string(w));
}

void ZHeadlessBackend::Hide(ZBackendWindow w) {
  if (Window* win = Find(w)) win->visible = false;
  Log("hide " + std::to_string(w));
}

bool ZHeadlessBackend::IsVisible(ZBackendWindow w) {
  Window* win = Find(w);
  return win && win->visible;
}

void ZHeadlessBackend::Iconify(ZBackendWindow w) {
  if (Window* win = Find(w)) win->iconic = true;
  Log("iconify " + std::to_string(w));
}

void ZHeadlessBackend::Restore(ZBackendWindow w) {
  if (Window* win = Find(w)) win->iconic = false;
  Log("restore " + std::to_string(w));
}

bool ZHeadlessBackend::IsIconified(ZBackendWindow w) {
  Window* win = Find(w);
  return win && win->iconic;
}

// Unlike Show or Hide, an unknown handle leaves no log line here.
void ZHeadlessBackend::Activate(ZBackendWindow w) {
  if (!Find(w)) return;
  active_ = w;
  Log("activate " + std::to_string(w));
}

void ZHeadlessBackend::SetOwner(ZBackendWindow w, ZBackendWindow owner) {
  if (Window* win = Find(w)) win->owner = owner;
  Log("owner " + std::to_string(w) + " " + std::to_string(owner));
}

void ZHeadlessBackend::Reparent(ZBackendWindow w, uint64_t parent) {
  if (Window* win = Find(w)) win->parent = parent;
  Log("reparent " + std::to_string(w) + " " + std::to_string(parent));
}

uint64_t ZHeadlessBackend::CreateCursor(const ZBitmap& image, int32_t, int32_t, uint8_t) {
  if (image.IsEmpty()) return 0;
  ++cursorsMade;
  return nextCursor_++;
}

void ZHeadlessBackend::FreeCursor(uint64_t cursor) { Log("free cursor " + std::to_string(cursor)); }

void ZHeadlessBackend::SetCursor(ZBackendWindow, int32_t kind, uint64_t custom) {
  cursorKind = kind;
  cursorCustom = custom;
}

// Releasing a window that does not hold the grab leaves another window's grab in place.
void ZHeadlessBackend::Grab(ZBackendWindow w, bool on) {
  if (on)
    grabbed = w;
  else if (grabbed == w)
    grabbed = 0;
}

// Only the stored position changes; no mouse message is queued for the jump.
void ZHeadlessBackend::WarpPointer(ZPoint screen) {
  pointer_ = screen;
  Log("warp " + std::to_string(screen.x) + "," + std::to_string(screen.y));
}

void ZHeadlessBackend::TrackLeave(ZBackendWindow w) {
  if (Window* win = Find(w)) win->trackLeave = true;
}

// The monitor holding the window's centre decides, so a window across two monitors takes the scale
// of the one with its middle. With the centre outside them all, the first monitor counts.
double ZHeadlessBackend::WindowScale(ZBackendWindow w) {
  Window* win = Find(w);
  if (!win) return 1.0;
  ZPoint c{(win->rect.left + win->rect.right) / 2, (win->rect.top + win->rect.bottom) / 2};
  for (const ZBackendMonitor& m : monitors_)
    if (c.x >= m.area.left && c.x <= m.area.right && c.y >= m.area.top && c.y <= m.area.bottom) return m.scale;
  return monitors_.empty() ? 1.0 : monitors_[0].scale;
}

void ZHeadlessBackend::Present(ZBackendWindow w, const ZBitmap& backBuffer, const ZRect& part) {
  Window* win = Find(w);
  if (!win || backBuffer.IsEmpty() || backBuffer.IsCompact()) return;
  int32_t width = win->rect.Width(), height = win->rect.Height();
  if (win->screen.Width() != width || win->screen.Height() != height)
    win->screen.SetSize(width, height, ZColor(0xFF000000u));
  // The part has inclusive edges and is cut to both the window and the back buffer, which may
  // differ in size during a resize.
  int32_t right = std::min({part.right, width - 1, backBuffer.Width() - 1});
  int32_t bottom = std::min({part.bottom, height - 1, backBuffer.Height() - 1});
  const int32_t left = std::max(part.left, 0);
  // Without this check a part wholly outside would give a negative width, which turns into a huge
  // size_t in the copy. Columns 10 to 19 copy 10 pixels, 40 bytes a row.
  if (left <= right)
    for (int32_t y = std::max(part.top, 0); y <= bottom; ++y)
      std::memcpy(&win->screen.PixelWord(left, y), &backBuffer.PixelWord(left, y), size_t(right - left + 1) * 4);
  ++win->presents;
  Log("present " + std::to_string(w) + " " + RectText(part));
}

const ZBitmap& ZHeadlessBackend::Screen(ZBackendWindow w) {
  // Static, so the returned reference stays valid for an unknown handle.
  static const ZBitmap empty;
  Window* win = Find(w);
  return win ? win->screen : empty;
}

int32_t ZHeadlessBackend::PresentCount(ZBackendWindow w) {
  Window* win = Find(w);
  return win ? win->presents : 0;
}

void ZHeadlessBackend::MarkPainted(ZBackendWindow w) {
  if (Window* win = Find(w)) ++win->painted;
}

// The describe callback runs only when the window exists.
void ZHeadlessBackend::PublishControls(ZBackendWindow w, const std::function<std::string()>& describe) {
  if (Window* win = Find(w)) win->controls = describe();
}

std::string ZHeadlessBackend::PublishedControls(ZBackendWindow w) {
  Window* win = Find(w);
  return win ? win->controls : std::string();
}

int32_t ZHeadlessBackend::PaintedCount(ZBackendWindow w) {
  Window* win = Find(w);
  return win ? win->painted : 0;
}

bool ZHeadlessBackend::LogHas(const std::string& line) const {
  return std::find(log.begin(), log.end(), line) != log.end();
}

void ZHeadlessBackend::SetMonitors(std::vector<ZBackendMonitor> monitors) {
  monitors_ = std::move(monitors);
  for (const auto& [handle, window] : windows_) Inject(ZWindowMessage::Make(zmsg::kDisplayChanged, handle));
}

void ZHeadlessBackend::Inject(const ZWindowMessage& msg) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(msg);
  }
  // Notified after the lock is released, so the woken thread does not at once block on it.
  wake_.notify_all();
}

void ZHeadlessBackend::InjectMouse(ZBackendWindow w, int32_t message, int32_t x, int32_t y, uint8_t mods) {
  // The pointer moves now, not when the message is taken. With several messages queued it already
  // stands at the last one. For a window at (100, 100), x = 200 puts it at screen x 300.
  if (Window* win = Find(w)) pointer_ = {win->rect.left + x, win->rect.top + y};
  ZWindowMessage m = ZWindowMessage::Make(message, w, mods);
  m.x = x;
  m.y = y;
  Inject(m);
}

void ZHeadlessBackend::InjectClick(ZBackendWindow w, int32_t x, int32_t y) {
  InjectMouse(w, zmsg::kLeftDown, x, y, 0x01);
  InjectMouse(w, zmsg::kLeftUp, x, y, 0);
}

void ZHeadlessBackend::InjectKey(ZBackendWindow w, int32_t message, int32_t code) {
  Inject(ZWindowMessage::Make(message, w, code));
}

// A timeout of 0 only polls, a negative one waits until a message or Wake comes, a positive one
// waits at most that many milliseconds. False means no message was there, after a timeout or a
// bare Wake.
bool ZHeadlessBackend::WaitEvent(ZWindowMessage& out, int64_t timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  auto ready = [&] { return !events_.empty() || woken_; };
  if (!ready() && timeoutMs != 0 && onIdle) {
    // The mutex is not recursive and onIdle may call Inject or Wake, which lock it. The condition
    // is tested again afterwards, since the callback may have queued something.
    hold.unlock();
    onIdle();
    hold.lock();
  }
  if (!ready() && timeoutMs != 0) {
    if (timeoutMs < 0) {
      wake_.wait(hold, ready);
    } else if (g_clockSlot.Get()) {
      // A replaced clock: the wait is a sleep on it (instant on a fake clock).
      hold.unlock();
      // The lock is free during the sleep, so messages can still be queued. They do not cut the
      // sleep short but are found after it.
      ZSleepMs(timeoutMs);
      hold.lock();
    } else {
      wake_.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready);
    }
  }
  // One call uses up the wake, even when it also returns a message, so several Wake calls in a row
  // count as one.
  woken_ = false;
  if (events_.empty()) return false;
  out = events_.front();
  events_.pop_front();
  return true;
}

// The flag stays set until the next WaitEvent, so a Wake that comes before the wait is not lost.
void ZHeadlessBackend::Wake() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    woken_ = true;
  }
  wake_.notify_all();
}

namespace {

class HeadlessBackendFactory final : public ZWindowBackendFactory {
 public:
  std::unique_ptr<ZWindowBackend> CreateBackend() override { return std::make_unique<ZHeadlessBackend>(); }
};

}  // namespace

void RegisterHeadlessBackend() {
  // Static because the slot keeps the bare pointer after this function returns. Registering again
  // sets the same object.
  static HeadlessBackendFactory factory;
  g_fallbackBackendFactorySlot.Set(&factory);
}
