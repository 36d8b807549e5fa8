/*
 * Holds the text, icon and painting settings of a piece of content, and a counted handle that
 * shares them between users. ZContent owns its callbacks and document, and its painter only while
 * kPainterOwned is set; copies clone what is owned. ZContentRef copies just add a reference, and
 * MakeWritable gives a handle a block of its own before a change if others share it. The From
 * functions replace the result's content through Build and then fill the new block.
 */
#include "core/content_ref.h"

#include <utility>

namespace {
std::unique_ptr<ZContentPart> CloneOf(const std::unique_ptr<ZContentPart>& part) {
  return std::unique_ptr<ZContentPart>(part ? part->Clone() : nullptr);
}
}  // namespace

// The flags come along, so a copy with kPainterOwned set must get its own painter clone, or two
// destructors would delete the same one. iconBitmap_ is copied, not cloned.
ZContent::ZContent(const ZContent& other)
    : flags(other.flags),
      textAlignment(other.textAlignment),
      textAlpha(other.textAlpha),
      textColourIndex(other.textColourIndex),
      textColour(other.textColour),
      textCallback(other.textCallback),
      fontIndex(other.fontIndex),
      iconAlignment(other.iconAlignment),
      iconAlpha(other.iconAlpha),
      iconColourIndex(other.iconColourIndex),
      iconPosition(other.iconPosition),
      spacing(other.spacing),
      borderX(other.borderX),
      borderY(other.borderY),
      definitionAlignment(other.definitionAlignment),
      madeFromCaption(other.madeFromCaption),
      text_(other.text_),
      iconKind_(other.iconKind_),
      iconIndex_(other.iconIndex_),
      iconBitmap_(other.iconBitmap_),
      iconCallback_(CloneOf(other.iconCallback_)),
      paintCallback_(CloneOf(other.paintCallback_)),
      keptBitmap_(other.keptBitmap_) {
  // A painter that is not owned is shared; a failed clone leaves nothing behind.
  std::unique_ptr<ZContentPart> painter(other.painter_ && other.Has(kPainterOwned) ? other.painter_->Clone()
                                                                                 : nullptr);
  // Both clones stay in unique_ptrs until neither can fail any more: the destructor does not run
  // for a constructor that throws, so a raw member set earlier would leak.
  std::unique_ptr<ZContentPart> document(other.document_ ? other.document_->Clone() : nullptr);
  painter_ = other.Has(kPainterOwned) ? painter.release() : other.painter_;
  document_ = document.release();
}

ZContent& ZContent::operator=(const ZContent& other) {
  if (this != &other) {
    // The copy comes first, so a clone that throws leaves this object as it was. DropParts must
    // then run before flags is overwritten, since it reads kPainterOwned for the old painter.
    ZContent copy(other);
    DropParts();
    flags = copy.flags;
    textAlignment = copy.textAlignment;
    textAlpha = copy.textAlpha;
    textColourIndex = copy.textColourIndex;
    textColour = copy.textColour;
    textCallback = copy.textCallback;
    fontIndex = copy.fontIndex;
    iconAlignment = copy.iconAlignment;
    iconAlpha = copy.iconAlpha;
    iconColourIndex = copy.iconColourIndex;
    iconPosition = copy.iconPosition;
    spacing = copy.spacing;
    borderX = copy.borderX;
    borderY = copy.borderY;
    definitionAlignment = copy.definitionAlignment;
    madeFromCaption = copy.madeFromCaption;
    text_ = copy.text_;
    iconKind_ = copy.iconKind_;
    iconIndex_ = copy.iconIndex_;
    iconBitmap_ = copy.iconBitmap_;
    iconCallback_ = std::move(copy.iconCallback_);
    paintCallback_ = std::move(copy.paintCallback_);
    // Taking the pointers out leaves null in copy, whose destructor would otherwise delete the
    // parts just moved here.
    painter_ = std::exchange(copy.painter_, nullptr);
    document_ = std::exchange(copy.document_, nullptr);
    copy.flags = 0;
    keptBitmap_ = std::move(copy.keptBitmap_);
  }
  return *this;
}

ZContent::~ZContent() { DropParts(); }

// Sets each pointer to null after use, so it can run again, as when the destructor follows Clear.
// It leaves flags to the caller.
void ZContent::DropParts() {
  if (painter_ && Has(kPainterOwned)) delete painter_;
  painter_ = nullptr;
  delete document_;
  document_ = nullptr;
  iconCallback_.reset();
  paintCallback_.reset();
  keptBitmap_.reset();
}

void ZContent::Clear() {
  // Goes before the flags are zeroed, or an owned painter would be taken for a shared one and not
  // deleted.
  DropParts();
  flags = 0;
  text_.Clear();
  textAlignment = 8;
  textAlpha = 255;
  textColourIndex = 0;
  textCallback = nullptr;
  fontIndex = -1;
  iconAlignment = 0;
  iconAlpha = 255;
  iconColourIndex = 1;
  iconKind_ = kBitmapIcon;
  iconIndex_ = 0;
  iconBitmap_ = nullptr;
  iconPosition = 1;
  spacing = 0;
  madeFromCaption = false;
}

void ZContent::SetText(const ZString& text) {
  flags |= kTextSet;
  // The caller may pass this content's own text. The callback is dropped because
  // ZContentRef::GetText prefers it to the stored text.
  if (&text != &text_) text_ = text;
  textCallback = nullptr;
}

void ZContent::SetIconBitmap(void* bitmap) {
  iconKind_ = kBitmapIcon;
  iconBitmap_ = bitmap;
  iconCallback_.reset();
  flags |= kIconSet;
}

void ZContent::SetMaskBitmap(void* bitmap) {
  // SetIconBitmap sets the kind to kBitmapIcon, so the mask kind has to be set after it.
  SetIconBitmap(bitmap);
  iconKind_ = kMaskIcon;
}

void ZContent::SetStdIcon(int32_t index) {
  iconKind_ = kStdIcon;
  iconIndex_ = index;
  iconBitmap_ = nullptr;
  iconCallback_.reset();
  flags |= kIconSet;
}

void ZContent::SetStdBitmap(int32_t index) {
  SetStdIcon(index);
  iconKind_ = kStdBitmap;
}

void ZContent::SetIconCallback(ZContentPart* callback) {
  // Takes ownership of the callback and deletes the one held before.
  iconCallback_.reset(callback);
  iconKind_ = kCallbackIcon;
  iconBitmap_ = nullptr;
  flags |= kIconSet;
}

void ZContent::SetPaintCallback(ZContentPart* callback) {
  paintCallback_.reset(callback);
  flags |= kCustomPainted;
}

void ZContent::SetPainter(ZContentPart* painter, bool owned) {
  // Setting the same painter again does not delete it, so a call can change just its ownership:
  // with owned false the bit goes off and the caller is responsible for it from then on.
  if (painter_ && Has(kPainterOwned) && painter_ != painter) delete painter_;
  painter_ = painter;
  flags = uint16_t((flags & ~kPainterOwned) | kCustomPainted | (owned ? kPainterOwned : 0));
}

void ZContent::SetRichTextDocument(ZContentPart* document) {
  // Owns the document from the start, so it is freed if Clear throws. Clear also zeroes the flags,
  // so kRichText must be set after it, and settings made earlier are lost.
  std::unique_ptr<ZContentPart> keep(document);
  Clear();
  flags |= kRichText;
  document_ = keep.release();
}

void ZContent::SetBorders(int32_t x, int32_t y) {
  // Borders are kept in 16 bits, so values must lie in -32768 to 32767.
  borderX = static_cast<int16_t>(x);
  borderY = static_cast<int16_t>(y);
  flags |= kOwnBorderX | kOwnBorderY;
}

ZContentRef::ZContentRef(const ZContentRef& other) : shared_(other.shared_) {
  // Relaxed order is enough: other already holds a reference, so the count cannot reach zero
  // meanwhile.
  if (shared_) shared_->refCount.fetch_add(1, std::memory_order_relaxed);
}

ZContentRef& ZContentRef::operator=(const ZContentRef& other) {
  if (other.shared_ != shared_) {
    // The pointer and its new reference are taken before Release, which may destroy content that
    // other itself depends on. Handles to the same block, and self-assignment, skip all this.
    Block* keep = other.shared_;
    if (keep) keep->refCount.fetch_add(1, std::memory_order_relaxed);
    Release();
    shared_ = keep;
  }
  return *this;
}

void ZContentRef::DestroyContent(Block* block) noexcept { delete block; }

void ZContentRef::Release() noexcept {
  // fetch_sub returns the count before the decrement, so 1 means this was the last handle.
  // Acquire-release order makes the other threads' earlier writes visible before the delete.
  if (shared_ && shared_->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) DestroyContent(shared_);
  shared_ = nullptr;
}

ZContentRef& ZContentRef::Build(ZContentRef& result) {
  // A failed construction leaves the result empty rather than half built.
  result.Release();
  auto* block = new Block();
  block->refCount.exchange(1, std::memory_order_acq_rel);
  result.shared_ = block;
  return result;
}

// Copy on write: an empty handle gets new content, a count of 1 is used in place, and a higher
// count leads to a copy. With a count of 2, the old block drops to 1 and the copy starts at 1.
ZContent& ZContentRef::MakeWritable() {
  if (!shared_) {
    Build(*this);
  } else if (shared_->refCount.load(std::memory_order_acquire) > 1) {
    // Copied before the release, so a copy that throws leaves the handle on its old content.
    auto* copy = new Block{{0}, shared_->content};
    copy->refCount.exchange(1, std::memory_order_acq_rel);
    Release();
    shared_ = copy;
  }
  return shared_->content;
}

void ZContentRef::SetText(const ZString& text) {
  // The text may belong to the block that MakeWritable lets go of, so it is copied first.
  ZString keep = text;
  ZContent& c = MakeWritable();
  // ZContent::SetText clears the callback; it is put back, so GetText goes on asking the callback
  // while one is set.
  ZContentTextCallback callback = c.textCallback;
  c.SetText(keep);
  c.textCallback = callback;
}

ZString ZContentRef::GetText() const {
  // The handle must not be empty: unlike MakeWritable, this builds nothing.
  const ZContent& c = shared_->content;
  if (c.textCallback) {
    ZString out;
    c.textCallback(out, *this);
    return out;
  }
  return c.Text();
}

ZContentRef& ZContentRef::FromText(ZContentRef& result, const ZString& text, uint8_t textAlignment) {
  // The text may live in the content that Build releases.
  ZString keep = text;
  Build(result).shared_->content.SetText(keep);
  // The block was just built and has one user, so MakeWritable returns it without copying.
  result.MakeWritable().textAlignment = textAlignment;
  return result;
}

ZContentRef& ZContentRef::FromLiteral(ZContentRef& result, const char* literal, uint8_t textAlignment) {
  // A null literal is treated as an empty text.
  return FromText(result, ZString(literal ? literal : ""), textAlignment);
}

ZContentRef& ZContentRef::FromIcon(ZContentRef& result, int32_t stdIcon, uint8_t iconAlignment) {
  Build(result).shared_->content.SetStdIcon(stdIcon);
  result.MakeWritable().iconAlignment = iconAlignment;
  return result;
}

ZContentRef& ZContentRef::FromBitmap(ZContentRef& result, void* bitmap, uint8_t iconAlignment) {
  Build(result).shared_->content.SetIconBitmap(bitmap);
  result.MakeWritable().iconAlignment = iconAlignment;
  return result;
}

ZContentRef& ZContentRef::FromTextAndIcon(ZContentRef& result, const char* literal, int32_t stdIcon,
                                          uint8_t textAlignment) {
  // The reference stays valid through the calls below, since they change the content and not the
  // handle.
  ZContent& c = Build(result).MakeWritable();
  c.SetText(ZString(literal ? literal : ""));
  c.SetStdIcon(stdIcon);
  c.textAlignment = textAlignment;
  return result;
}
