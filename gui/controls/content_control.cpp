/*
 * Holds the content a control shows, tells the layout how large it is and paints it clipped to the
 * part that is visible. Size questions go through a small cache: a recording style stands between
 * the measuring drawer and the real style, and a kept size is reused while the content and the
 * recorded answers stay the same. Turned text is rendered into a mask which then becomes the
 * content, so GetContentSize and PaintContentIn bring that mask up to date before they fetch what
 * to show. The content lock covers swapping and fetching the content; measuring and painting then
 * work on a reference of their own.
 */
#include "gui/controls/content_control.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/data_item.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/font.h"
#include "gui/content/content.h"
#include "gui/content/rich_text.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"

namespace kv::gui_internal {

// The measure of a content is a function of the content and of what the style
// answers the measuring drawer. The last measure is kept with every style answer it
// asked for; it holds while the content is the same (it is held, so a change makes
// a copy) and the style gives the same answers again (a font also by what moves its
// glyphs, an image by its size).
class RecordingStyle : public ZDrawerStyle {
 public:
  enum Kind : uint8_t { kMask, kBitmap, kFont, kMetric, kFactor, kScaleX, kScaleY };
  // One question to the style and a digest of its answer. Values that a kind does not use stay
  // zero, so all eight can be compared for every kind.
  struct Answer {
    Kind kind;
    int32_t index;
    ZPaintedControl* control;
    uint8_t state;
    const void* object;
    int64_t values[8];
    // Control and state are left out: Matches repeats the question with the recorded ones, so they
    // are equal already.
    bool operator==(const Answer& o) const {
      if (kind != o.kind || index != o.index || object != o.object) return false;
      for (int i = 0; i < 8; ++i)
        if (values[i] != o.values[i]) return false;
      return true;
    }
  };

  explicit RecordingStyle(ZDrawerStyle* real) : real_(real) {}

  // Used both to record and to check, so the two digests are built alike. It is static and takes
  // the style to ask, so a check needs no recorder.
  static Answer Ask(ZDrawerStyle* style, Kind kind, int32_t index, ZPaintedControl* control, uint8_t state) {
    Answer a{kind, index, control, state, nullptr, {}};
    switch (kind) {
      case kMask:
      case kBitmap: {
        // The cast gives both branches a common base type; a mask pointer and a bitmap pointer
        // have none of their own.
        const ZRasterImage* image = kind == kMask ? static_cast<const ZRasterImage*>(style->GetMask(index, control, state))
                                                  : style->GetBitmap(index, control, state);
        a.object = image;
        if (image) a.values[0] = image->Width(), a.values[1] = image->Height();
        break;
      }
      case kFont: {
        const ZFont* f = style->GetFont(index, control, state);
        a.object = f;
        if (f) {
          a.values[0] = f->spaceBetweenChars;
          a.values[1] = f->verticalShift;
          a.values[2] = f->verticalSpace;
          a.values[3] = f->upperCase;
          // A font without a face leaves the last four values at zero; the address in the object
          // field still tells it from no font.
          if (const ZFontFace* face = f->face) {
            a.values[4] = reinterpret_cast<intptr_t>(face);
            // Height and width are rounded to 1/64 and packed into one number: a height of 12
            // gives 768 in the low half, a width of 6 gives 384 in the high half.
            a.values[5] = std::llround(face->height * 64) ^ (int64_t(std::llround(face->width * 64)) << 32);
            a.values[6] = face->lineHeight ^ (int64_t(face->ascender) << 32);
            a.values[7] = face->descender ^ (int64_t(face->bold) << 40) ^ (int64_t(face->italic) << 41) ^
                          (int64_t(reinterpret_cast<intptr_t>(face->ftFace)) << 1);
          }
        }
        break;
      }
      case kMetric:
        a.values[0] = style->GetMetric(index);
        break;
      case kFactor:
        // Kept as an integer so that it can be compared exactly: a factor of 1.25 becomes
        // 1250000000.
        a.values[0] = std::llround(style->GetScaleFactor() * 1e9);
        break;
      case kScaleX:
        // For the two scale kinds the index carries the length that was to be scaled.
        a.values[0] = style->ScaleX(index);
        break;
      case kScaleY:
        a.values[0] = style->ScaleY(index);
        break;
    }
    return a;
  }

  // Like the other recorded getters, it notes the question and then passes on the real style's own
  // answer, so a measure comes out the same with or without the recorder.
  ZAlphaMask* GetMask(int32_t index, ZPaintedControl* control, uint8_t state) override {
    Record(kMask, index, control, state);
    return real_->GetMask(index, control, state);
  }
  ZBitmap* GetBitmap(int32_t index, ZPaintedControl* control, uint8_t state) override {
    Record(kBitmap, index, control, state);
    return real_->GetBitmap(index, control, state);
  }
  ZFont* GetFont(int32_t index, ZPaintedControl* control, uint8_t state) override {
    Record(kFont, index, control, state);
    return real_->GetFont(index, control, state);
  }
  // Colours never change a size.
  ZColor& GetColor(ZColor& out, int32_t index, ZPaintedControl* control, uint8_t state) override {
    return real_->GetColor(out, index, control, state);
  }
  ZColor& AdjustColor(ZColor& out, const ZColor& colour, ZPaintedControl* control, uint8_t state) override {
    return real_->AdjustColor(out, colour, control, state);
  }
  int32_t GetMetric(int32_t index) override {
    Record(kMetric, index, nullptr, 0);
    return real_->GetMetric(index);
  }
  double GetScaleFactor() override {
    Record(kFactor, 0, nullptr, 0);
    return real_->GetScaleFactor();
  }
  int32_t ScaleX(int32_t length) override {
    Record(kScaleX, length, nullptr, 0);
    return real_->ScaleX(length);
  }
  int32_t ScaleY(int32_t length) override {
    Record(kScaleY, length, nullptr, 0);
    return real_->ScaleY(length);
  }

  std::vector<Answer> answers;

 private:
  // Stores each question once, however often a measure asks it, which keeps the later check short.
  // The real style is asked, not this object, so recording does not record itself.
  void Record(Kind kind, int32_t index, ZPaintedControl* control, uint8_t state) {
    for (const Answer& a : answers)
      if (a.kind == kind && a.index == index && a.control == control && a.state == state) return;
    answers.push_back(Ask(real_, kind, index, control, state));
  }
  ZDrawerStyle* real_;
};

// One kept measure: the query (0 the content size, 1 its minimal size, 2 the width
// at a height, 3 the height at a width, with the given extent), what it answered and
// the style answers it rested on.
struct MeasuredEntry {
  // Holding the reference also keeps the address from being used again for another content, so
  // comparing addresses is enough.
  ZContentRef content;
  ZDrawerStyle* style = nullptr;
  uint8_t state = 0;
  // What a font index of -1 stands for; the style is asked for the index it resolves to.
  int32_t controlFontIndex = 0;
  // No caller asks query -1, so an entry that was never filled or has been cleared cannot match.
  int32_t query = -1, given = 0;
  std::vector<RecordingStyle::Answer> answers;
  ZPoint size;

  static int32_t ControlFontIndex(const ZStyleContext& context) {
    return context.control ? context.control->GetStyleFontIndex() : 0;
  }

  // The plain comparisons come first, as they are cheap and settle most changes; only then is the
  // style asked every recorded question again. One different answer, for example a new scale
  // factor, makes the entry useless.
  bool Matches(const ZContentRef& shown, const ZStyleContext& context, int32_t q, int32_t g) const {
    if (q != query || g != given || shown.Get() != content.Get() || context.style != style ||
        context.state != state || ControlFontIndex(context) != controlFontIndex)
      return false;
    for (const RecordingStyle::Answer& a : answers)
      if (!(RecordingStyle::Ask(style, a.kind, a.index, a.control, a.state) == a)) return false;
    return true;
  }
};

// Two slots, so that a query for one extent does not push out the content size. Within a slot only
// the last query survives: a height asked for width 200 and then for 180 is measured twice.
struct MeasuredContentSize {
  // The content size and the last extent query.
  MeasuredEntry entries[2];

  // False for what may change without a new content: callbacks, painters, icons by
  // pointer and a rich text's own images.
  static bool Cacheable(const ZContent& c) {
    if (c.textCallback != nullptr || c.Has(ZContent::kCustomPainted) || c.PaintCallback() || c.Painter()) return false;
    if (c.Has(ZContent::kIconSet) && c.Icon() != ZContent::kStdIcon && c.Icon() != ZContent::kStdBitmap) return false;
    if (c.Has(ZContent::kRichText)) {
      // A content flagged as rich text but without a document is measured anew each time.
      const ZRichText* doc = RichTextOf(c);
      if (!doc) return false;
      for (const ZRichText::ImageEntry& e : doc->images)
        if (e.bitmap || e.mask) return false;
    }
    return true;
  }

  // Every layout measures every control again; most show the same content in the same
  // style as the last time.
  template <typename Measure>
  static ZPoint Cached(std::unique_ptr<MeasuredContentSize>& kept, int32_t slot, const ZContentRef& shown,
                       const ZStyleContext& context, int32_t query, int32_t given, Measure&& measure) {
    if (!context.style || !Cacheable(*shown.Get())) {
      // Clearing the slot lets go of the content it held, which this call would otherwise keep
      // alive for nothing.
      if (kept) kept->entries[slot] = MeasuredEntry();
      ZBitmap none;
      ZDrawerToZBitmap drawer(none, context);
      return measure(drawer);
    }
    if (kept && kept->entries[slot].Matches(shown, context, query, given)) return kept->entries[slot].size;
    // The recorder lives only for this call. It goes into a copy of the context, and the entry
    // below stores the real style, never the recorder's address.
    RecordingStyle recorder(context.style);
    ZStyleContext recorded = context;
    recorded.style = &recorder;
    ZBitmap none;
    ZDrawerToZBitmap drawer(none, recorded);
    const ZPoint size = measure(drawer);
    // The entry is touched only after the measure has returned, so an exception leaves the
    // previous one whole.
    if (!kept) kept = std::make_unique<MeasuredContentSize>();
    MeasuredEntry& e = kept->entries[slot];
    e.content = shown;
    e.style = context.style;
    e.state = context.state;
    e.controlFontIndex = MeasuredEntry::ControlFontIndex(context);
    e.query = query;
    e.given = given;
    e.answers = std::move(recorder.answers);
    e.size = size;
    return size;
  }
};

}  // namespace kv::gui_internal

using kv::gui_internal::MeasuredContentSize;

ZContentControl::ZContentControl(ZControl* parent, const ZString& id, const ZContentRef& content)
    : ZControl(parent, id), content_(content) {}

// The guard is released at the end of the body, before the members go, so the lock still exists
// when it is unlocked.
ZContentControl::~ZContentControl() {
  ZLockGuard hold(contentLock_);
  measured_.reset();
  otherMeasured_.clear();
  content_ = ZContentRef();
}

// May be called from any thread. The new content is in place before the update is queued or the
// control invalidated, so a repaint that follows finds it.
void ZContentControl::SetContent(const ZContentRef& content) {
  ZLockGuard hold(contentLock_);
  content_ = content;
  OnContentChanged(content_);
  ZWindows* windows = ZWindows::Get();
  // Without a window system there is no GUI thread to compare with, and the control is updated
  // directly.
  ZNativeWindowSystemCore* ws = windows ? windows->WindowSystem() : nullptr;
  // Invalidating touches the window's dirty state, which only its own thread may.
  if (ws && ZCurrentThreadId() != ws->GuiThreadId()) {
    windows->QueueCrossThreadUpdate(this);
  } else {
    MeasureChanged();
    Invalidate();
  }
}

// Returns a reference by value: the caller's content stays alive after the lock is released, even
// if SetContent replaces the member meanwhile.
ZContentRef ZContentControl::GetPaintContent(ZDrawer* drawer, ZPoint size) {
  (void)drawer, (void)size;
  ZLockGuard hold(contentLock_);
  return content_;
}

// MakeWritable copies a content that others hold too, so reading a definition here does not change
// theirs.
void ZContentControl::ReadContent(ZContentRef& content, ZDataItem& node) {
  ReadContentDefinition(content.MakeWritable(), node);
}

void ZContentControl::SetPlainCaptionLayout() {
  layoutRatio.x = 100;
  layoutPlacement = 0;
  // 25 is 0x19: the two centring bits 0x01 and 0x08 together with 0x10.
  content_.MakeWritable().textAlignment = 25;
}

void ZContentControl::SetVerticalText(const ZString& text, bool bottomToTop) {
  ZLockGuard hold(contentLock_);
  verticalText_ = text;
  MeasureChanged();
  // Emptying the mask is what forces a new rendering. The check in UpdateVerticalTextMask looks at
  // the mask's size and the font face, not at the text or its direction.
  textMask_.Clear();
  bottomToTop_ = bottomToTop;
}

void ZContentControl::PrepareForLayout() {
  ZControl::PrepareForLayout();
  ZLockGuard hold(contentLock_);
  // Rendered anew after each layout, since a font can change in ways that its face address, the
  // only thing compared, does not show.
  textMask_.Clear();
}

// The caller must hold the content lock, as this replaces the content. It does nothing while the
// mask is filled and the font face is the same.
void ZContentControl::UpdateVerticalTextMask() {
  if (verticalText_.IsEmpty()) return;
  ZFont* font = GetFont();
  const void* stamp = font ? static_cast<const void*>(font->face) : nullptr;
  if (textMask_.Width() > 0 && textMask_.Height() > 0 && stamp == fontStamp_) return;
  textMask_.Clear();
  // Without a font the mask stays empty, so the next call tries again.
  if (font) ZFont::RenderTextMask(*font, verticalText_, &textMask_, bottomToTop_);
  fontStamp_ = stamp;
  // A new content rather than a write into the old one: other holders keep theirs, and a measure
  // kept for the old address cannot match.
  ZContentRef turned;
  ZContent& c = turned.MakeWritable();
  c.SetMaskBitmap(&textMask_);
  c.iconColourIndex = 1;
  c.iconAlignment = 0;
  content_ = turned;
}

void ZContentControl::ReadAttributes(ZDataItem& node) {
  ZControl::ReadAttributes(node);
  ReadContent(content_, node);
}

// Runs the function on a drawer with an empty bitmap, past the cache. The drawer is gone when this
// returns, so the function must not keep it.
template <typename Fn>
void ZContentControl::WithMeasuringDrawer(Fn&& fn) {
  ZBitmap none;
  ZDrawerToZBitmap drawer(none, MakeStyleContext());
  fn(drawer);
}

// Writes only the sides that size themselves: with just the height automatic, the caller's width
// stays as it was. With no content both stay.
void ZContentControl::GetContentSize(int32_t& width, int32_t& height) {
  if ((autoSizeFlags & (kAutoWidth | kAutoHeight)) == 0) return;
  {
    // The lock ends with this block, because GetPaintContent takes it again itself.
    ZLockGuard hold(contentLock_);
    UpdateVerticalTextMask();
  }
  ZContentRef shown = GetPaintContent(nullptr, {0, 0});
  if (!shown.Get()) return;
  // Plastic controls ask for the minimal size under a query number of their own, so switching the
  // flag never returns the other kind of size.
  const ZPoint size = MeasuredContentSize::Cached(
      measured_, 0, shown, MakeStyleContext(), plastic ? 1 : 0, 0, [&](ZDrawer& d) {
        return plastic ? ZPoint{GetContentMinimalWidth(shown, d), GetContentMinimalHeight(shown, d)}
                       : ::GetContentSize(shown, d);
      });
  if (autoSizeFlags & kAutoWidth) width = size.x;
  if (autoSizeFlags & kAutoHeight) height = size.y;
}

// Gives the width needed at a given height, or the height at a given width, and 0 without content.
// The cache keeps points, so the one number travels in x.
int32_t ZContentControl::GetContentExtent(bool width, int32_t given) {
  ZContentRef shown = GetPaintContent(nullptr, {0, 0});
  if (!shown.Get()) return 0;
  return MeasuredContentSize::Cached(measured_, 1, shown, MakeStyleContext(), width ? 2 : 3, given, [&](ZDrawer& d) {
           return ZPoint{width ? GetContentWidthForHeight(shown, d, given)
                               : GetContentHeightForWidth(shown, d, given, nullptr),
                         0};
         }).x;
}

ZPoint ZContentControl::MeasureOtherContent(size_t slot, const ZContentRef& other) {
  if (!other.Get()) return {0, 0};
  // Slots appear on demand: asking for slot 2 first makes three, and the first two stay null until
  // they are used.
  if (otherMeasured_.size() <= slot) otherMeasured_.resize(slot + 1);
  return MeasuredContentSize::Cached(otherMeasured_[slot], 0, other, MakeStyleContext(), 0, 0,
                                     [&](ZDrawer& d) { return ::GetContentSize(other, d); });
}

// Keeps the alpha and picks one of three results by the largest channel: black turns white, 128
// and above turns black, and anything between is scaled until that channel is 255. For example
// (100, 50, 20) becomes (255, 127, 51).
ZColor BrightenBackground(ZColor c) {
  const int32_t m = std::max({c.R(), c.G(), c.B()});
  // This case also keeps the divisions below from dividing by zero.
  if (m == 0) return ZColor((c.value & 0xFF000000u) | 0x00FFFFFFu);
  if (m >= 128) return ZColor(c.value & 0xFF000000u);
  c.SetR(uint8_t(c.R() * 255 / m));
  c.SetG(uint8_t(c.G() * 255 / m));
  c.SetB(uint8_t(c.B() * 255 / m));
  return c;
}

// Control types 0 and 1 get at most a plain fill; higher types are framed by the base class.
bool ZContentControl::PaintFrame(ZDrawer& drawer) {
  if (ControlType() > 1) return ZControl::PaintFrame(drawer);
  if (!ownBackground) return true;
  ZColor shape;
  drawer.GetStyleColor(shape, 1);
  ZPoint s = EffectiveSize();
  // Rectangles include their right and bottom edges, hence the - 1.
  drawer.FillRectangle({0, 0, s.x - 1, s.y - 1}, BrightenBackground(shape), zmode::kAlphaBlend);
  return true;
}

void ZContentControl::PaintContent(ZDrawer& drawer) {
  // The whole control, at least the part of it that shows.
  const ZRect& v = placement.visibleRect;
  const ZPoint s = placement.size;
  // The box covers the control and whatever shows beyond it. At size 100 x 20 with x 10 to 59
  // visible it still spans 0 to 99, so scrolling does not shift the alignment; with 0 to 119
  // visible it grows to 119.
  const ZRect whole{std::min(0, v.left), std::min(0, v.top), std::max(s.x - 1, v.right), std::max(s.y - 1, v.bottom)};
  PaintContentIn(drawer, whole, v);
}

// The box decides where the content is placed, while the visible part and the drawer's clip only
// limit what gets painted.
void ZContentControl::PaintContentIn(ZDrawer& drawer, const ZRect& box, const ZRect& visible) {
  ZRect clip = drawer.GetClipRect();
  // The overlap of all three: box 0 to 99, visible 10 to 59 and clip 40 to 200 leave 40 to 59. If
  // nothing is left, the method returns before it has changed the clip.
  ZRect area{std::max({box.left, visible.left, clip.left}), std::max({box.top, visible.top, clip.top}),
             std::min({box.right, visible.right, clip.right}), std::min({box.bottom, visible.bottom, clip.bottom})};
  if (area.IsEmpty()) return;
  drawer.SetClipRect(area);
  ZRect narrowed = drawer.GetClipRect();
  if (!narrowed.IsEmpty()) {
    {
      ZLockGuard hold(contentLock_);
      UpdateVerticalTextMask();
    }
    ZContentRef shown = GetPaintContent(&drawer, {box.right - box.left + 1, box.bottom - box.top + 1});
    if (shown.Get()) {
      try {
        ::PaintContent(shown, drawer, box, -1, contentAlpha);
      } catch (...) {
        // The caller goes on using the drawer, so its clip is put back on this way out too.
        drawer.SetClipRect(clip);
        throw;
      }
    }
  }
  drawer.SetClipRect(clip);
}
