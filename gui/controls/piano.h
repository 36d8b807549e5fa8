// ZPiano: a piano keyboard of up to 128 keys (MIDI notes) that marks keys in up to
// four layers or picks one key. It fits the control's width or scrolls, by repeater
// buttons (scroll kind 1) or a zoomer below it (kinds 2 and 3; kind 3 shows the
// zoom buttons).
//
//   auto* piano = new ZPiano(panel, "Piano", 2);
//   piano->keyCount = 24;
//   piano->marks[0] = layer;          // one byte per key, kept by the caller
//   piano->clickEvent.Connect(this, &Panel::OnKey);
//
// Pitfalls:
//  - The mark, enabled and name arrays belong to the caller and must hold one entry
//    per key (per octave for the names).
//  - The key rectangles are those of the last paint; hit tests use them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/binding.h"
#include "core/event.h"
#include "gui/window/control.h"

class ZRepeaterButton;
class ZZoomer;

class ZPiano : public ZControl {
 public:
  // Flag bits.
  static constexpr uint8_t kFitToWidth = 0x01, kOctaveLabels = 0x02, kKeepSelectedInView = 0x04,
                           kMayShrink = 0x08;
  static constexpr int32_t kOctaveWidth = 112;

  ZPiano(ZControl* parent, const ZString& id, int32_t scrollKind);

  ZZoomer* Zoomer() const { return zoomer_; }
  int32_t SelectedKey() const { return selectedKey_.Get(); }
  int32_t Zoom() const { return zoom_.Get(); }
  int32_t ScrollPosition() const { return scrollPosition_.Get(); }
  int32_t HoveredKey() const { return hovered_; }
  bool IsFit() const { return (pianoFlags & kFitToWidth) != 0; }
  const std::vector<ZRect>& UpperRects() const { return upper_; }
  const std::vector<ZRect>& LowerRects() const { return lower_; }

  void SetSelectedKey(const ZBinding<int32_t>& key, bool scrollIntoView);
  void SetScrollPosition(int32_t position);
  void ScrollKeyIntoView(int32_t key);
  // The first key whose upper or lower rectangle holds the point (control pixels), else -1.
  int32_t HitTest(ZPoint point) const;
  // 0 unmarked, 1..4 the key's mark layer.
  int32_t KeyLayer(int32_t key) const;

  void GetContentSize(int32_t& width, int32_t& height) override;
  int32_t GetResizability() override { return 1; }
  void UpdatePlacement() override;
  void PaintContent(ZDrawer& drawer) override;
  void GetHelpText(ZDataItem& node) override;
  bool HasOwnHelp() override { return true; }
  int32_t OnEvent(ZInputEvent& event) override;
  // Called before painting and before each refresh check.
  virtual void BeforePaint() {}
  virtual void ComputeStateSignature(std::vector<int32_t>& out);
  // The refresh tick: repaints only when the state changed since the last tick.
  void OnRefreshTick(ZEventArgs24* args);

  // Posted on every left press unless the mode is 0; {0, piano, 0}.
  ZEvent<ZEventArgs24> clickEvent;
  uint8_t* marks[4] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t markColour4 = 0xFFFFFFFFu;
  uint8_t* enabledKeys = nullptr;
  const char* const* octaveNames = nullptr;
  // 0 display only, 1..4 the active mark layer.
  int32_t mode = 1;
  uint8_t pianoFlags = 0;
  int32_t firstOctave = -1;
  int32_t keyCount = 128;
  int32_t keyAreaHeight = 0;

 private:
  int32_t ScaleX(int32_t v) const;
  int32_t ScaleY(int32_t v) const;
  int32_t TotalWidth() const;
  int32_t ClientWidth() const;
  // The zoomer's position rounded to whole pixels and stored back, else the own one.
  int32_t CurrentPosition();
  void ApplyZoomRange();
  void OnZoomIn(ZEventArgs24* args);
  void OnZoomOut(ZEventArgs24* args);
  void OnZoomerChanged(ZEventArgs24* args);
  void OnScrollLeft(ZEventArgs32* args);
  void OnScrollRight(ZEventArgs32* args);
  void PostChange();

  int32_t hovered_ = -1;
  ZZoomer* zoomer_ = nullptr;
  ZRepeaterButton* leftButton_ = nullptr;
  ZRepeaterButton* rightButton_ = nullptr;
  ZBinding<int32_t> scrollPosition_{0};
  ZBinding<int32_t> selectedKey_{0};
  ZBinding<int32_t> zoom_{1};
  std::vector<ZRect> upper_;
  std::vector<ZRect> lower_;
  std::vector<int32_t> painted_;
  std::vector<int32_t> signature_;
};
