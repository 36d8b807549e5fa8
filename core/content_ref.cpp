#include "core/content_ref.h"

void ZContent::Clear() {
  text_.Clear();
  iconKind_ = kNoIcon;
  stdIcon_ = -1;
  iconBitmap_ = nullptr;
  fontIndex = -1;
  definitionAlignment = 5;
  textAlignment = 8;
  iconAlignment = 0;
}

void ZContent::SetStdIcon(int32_t index) {
  iconKind_ = kStdIcon;
  stdIcon_ = index;
  iconBitmap_ = nullptr;
}

void ZContent::SetIconBitmap(void* bitmap) {
  iconKind_ = kBitmapIcon;
  iconBitmap_ = bitmap;
  stdIcon_ = -1;
}

ZContentRef::ZContentRef(const ZContentRef& other) : shared_(other.shared_) {
  if (shared_) shared_->refCount.fetch_add(1, std::memory_order_relaxed);
}

ZContentRef& ZContentRef::operator=(const ZContentRef& other) {
  if (other.shared_ != shared_) {
    Block* keep = other.shared_;
    if (keep) keep->refCount.fetch_add(1, std::memory_order_relaxed);
    Release();
    shared_ = keep;
  }
  return *this;
}

void ZContentRef::Release() noexcept {
  if (shared_ && shared_->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete shared_;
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

ZContent& ZContentRef::MakeWritable() {
  if (!shared_) {
    Build(*this);
  } else if (shared_->refCount.load(std::memory_order_acquire) > 1) {
    auto* copy = new Block();
    copy->content = shared_->content;
    copy->refCount.exchange(1, std::memory_order_acq_rel);
    Release();
    shared_ = copy;
  }
  return shared_->content;
}

ZContentRef& ZContentRef::FromText(ZContentRef& result, const ZString& text, uint8_t textAlignment) {
  // The text may live in the content that Build releases.
  ZString keep = text;
  Build(result).shared_->content.SetText(keep);
  result.MakeWritable().textAlignment = textAlignment;
  return result;
}

ZContentRef& ZContentRef::FromLiteral(ZContentRef& result, const char* literal, uint8_t textAlignment) {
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
  ZContent& c = Build(result).MakeWritable();
  c.SetText(ZString(literal ? literal : ""));
  c.SetStdIcon(stdIcon);
  c.textAlignment = textAlignment;
  return result;
}
