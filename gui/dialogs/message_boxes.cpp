#include "gui/dialogs/message_boxes.h"
#include "gui/dialogs/message_boxes_p.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "gui/content/content.h"
#include "gui/controls/button.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/object_layout.h"
#include "gui/styles/base_style.h"
#include "gui/window/gui_globals.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"
#include "gui/window/top_level_window.h"
#include "gui/window/window_p.h"
#include "gui/window/windows.h"

namespace {

constexpr int32_t kWidthLimit = 700;
// Standard icons of the buttons.
constexpr int32_t kIconClose = 26, kIconHelp = 30, kIconOk = 45, kIconCancel = 46;

void RefreshForegroundCursor() {
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* ws = windows ? windows->WindowSystem() : nullptr;
  if (!ws) return;
  if (ZControl* w = ws->GetForegroundControl()) w->RefreshCursor();
}

int32_t Scale(ZControl* window, int32_t value, bool vertical) {
  ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(window);
  return painter ? painter->ScaleValue(window, value, vertical) : value;
}

ZContentRef ButtonContent(const char* text, int32_t icon) {
  ZContentRef content;
  ZContentRef::FromText(content, ZString(text), 24);
  ZContent& c = content.MakeWritable();
  c.SetStdIcon(icon);
  c.iconPosition = 1;
  return content;
}

ZString TitleOr(const ZString& title, const char* fallback) {
  return title.Length() == 0 ? ZString(fallback) : title;
}

struct ButtonSpec {
  ZContentRef content;
  int32_t modalValue;
  uint32_t colour;  // 0: the style's
};

// Builds, runs and destroys one box; the modal result. Escape closes it as the close
// box does (the modal result kCancel).
int32_t RunBox(ZControl* parent, const ZContentRef& message, const ZString& title, int32_t bitmap,
               const ButtonSpec* specs, int32_t count, int32_t defaultButton, bool closeOnDeactivate) {
  ZContentRef picture = MakeStdBitmapContent(bitmap, 0);
  ZContentRef text = message;
  auto* box = new ZMessageWindow(parent, title, text, picture, count, defaultButton);
  struct Teardown {
    ZMessageWindow* box;
    ~Teardown() { ZControl::Destroy(box); }
  } teardown{box};
  ZNormalCursorScope cursor;
  for (int32_t i = 0; i < count; ++i) {
    ZButton* b = box->buttons[i];
    b->SetContent(specs[i].content);
    b->modalValue = specs[i].modalValue;
    if (specs[i].colour != 0) b->SetColorize(specs[i].colour);
  }
  box->flags.closeOnFocusLoss = closeOnDeactivate;
  return box->ShowModal();
}

uint32_t Colour(bool isDefault) { return isDefault ? kDefaultButtonGreen : kOtherButtonRed; }

void Notice(ZControl* parent, const ZContentRef& message, const ZString& title, int32_t bitmap, const char* fallback,
            const char* caption, int32_t icon) {
  const ButtonSpec one[] = {{ButtonContent(caption, icon), 1, 0}};
  RunBox(parent, message, TitleOr(title, fallback), bitmap, one, 1, 0, false);
}

// The message: plastic, its height following the width it is given (and back).
class MessageText : public ZStatic {
 public:
  using ZStatic::ZStatic;
  int32_t ComputePlasticSize(int32_t value, bool vertical) override {
    return GetContentExtent(vertical, value);
  }
};

// A box's button: its colour tells the default answer, so the keyboard focus is shown
// by the frame in the style's accent that the other controls' focus pictures draw.
class BoxButton final : public ZButton {
 public:
  using ZButton::ZButton;
  void PaintContent(ZDrawer& drawer) override {
    ZButton::PaintContent(drawer);
    const ZPoint s = EffectiveSize();
    if (!IsFocused()) return;
    if (ZStyleWindowPainter* painter = kv::gui_internal::PainterOf(this))
      painter->PaintFocusRing(this, drawer, {0, 0, s.x - 1, s.y - 1});
  }
};

}  // namespace

// --- the cursor scope ------------------------------------------------------------

ZNormalCursorScope::ZNormalCursorScope() : saved_(g_guiGlobals.cursorOverride) {
  g_guiGlobals.cursorOverride = -1;
  RefreshForegroundCursor();
}

ZNormalCursorScope::~ZNormalCursorScope() {
  g_guiGlobals.cursorOverride = saved_;
  RefreshForegroundCursor();
}

ZContentRef MakeStdBitmapContent(int32_t index, uint8_t flag) {
  ZContentRef content;
  ZContent& c = content.MakeWritable();
  c.SetStdBitmap(index);
  c.iconAlignment = flag;
  return content;
}

// --- the window --------------------------------------------------------------------

ZMessageWindow::ZMessageWindow(ZControl* parent, const ZString& title, const ZContentRef& message,
                               const ZContentRef& bitmap, int32_t buttonCount, int32_t defaultButton)
    : ZControl(nullptr, ZString()) {
  ZControl* owner = parent && !parent->IsPlaceholder() ? parent : nullptr;
  ZTopLevel::CreateWindow(this, owner, title, 1, {0, 0}, {1, 1}, 0, 0);
  // Without an owner to inherit from (a box before any window of the program, as the
  // second start's), the program's own style: unstyled, the box would paint nothing.
  if (Style() == nullptr)
    if (ZWindows* windows = ZWindows::Get(); windows != nullptr && !windows->StyleList().empty())
      SetStyle(windows->StyleList().front());
  resizableX = resizableY = false;
  frameResizable = false;
  resizableFrameX = resizableFrameY = false;
  // A box is answered, not put away: it has no minimise button.
  flags.minimizeButton = false;
  flags.closeOnFocusLoss = false;
  flags.autoSaveState = false;
  saveWindowPos = saveWindowSize = false;

  ZContentRef shown = message;
  if (shown.IsEmpty()) ZContentRef::FromText(shown, ZString(), 24);
  ZPoint natural;
  {
    ZBitmap none;
    ZDrawerToZBitmap drawer(none, MakeStyleContext());
    natural = ::GetContentSize(shown, drawer);
  }
  const int32_t limit = Scale(this, kWidthLimit, false);

  image = new ZStatic(this, ZString("Image"), bitmap, false);

  ZContent& c = shown.MakeWritable();
  c.definitionAlignment = 0;
  // A one-line message (as FromText callers make it) wraps inside the box.
  if (c.textAlignment == 24) c.textAlignment = 8;
  info = new MessageText(this, ZString("Info"), shown, false);
  SetClientControl(info);
  info->plasticAdaptSize = true;
  info->layoutRatio = {100, 100};
  info->layoutBorder = {10, 10};
  info->minClientSize.x = 150;
  if (natural.x > limit) {
    info->plasticAdaptSize = false;
    info->autoSizeFlags = 0;
    int32_t height = 0;
    {
      ZBitmap none;
      ZDrawerToZBitmap drawer(none, info->MakeStyleContext());
      height = GetContentHeightForWidth(shown, drawer, limit, nullptr);
    }
    int32_t s = Scale(this, 1000, true);
    if (s < 2) s = 1;
    const int32_t h = int32_t(std::lround(double(height) * 1000 / s));
    info->minClientSize = {kWidthLimit, h + 20};
  }

  auto* row = new ZSideLayout(this, ZSideLayout::kBottom);
  for (int32_t i = 0; i < buttonCount && i < kMaxButtons; ++i) {
    ZContentRef empty;
    ZContentRef::FromText(empty, ZString(), 24);
    std::string id = "Button" + std::to_string(i);
    auto* b = new BoxButton(this, ZString::FromUtf8(id.c_str()), empty);
    b->modalValue = 1;
    b->minClientSize.y = 24;
    row->AddControlAndResetPlacement(b);
    buttons[i] = b;
  }
  if (defaultButton >= 0 && defaultButton < buttonCount && defaultButton < kMaxButtons) {
    buttons[defaultButton]->RegisterDialogButton();
    buttons[defaultButton]->SetFocus();
    buttonLayout = new ZSideLayout(this, ZSideLayout::kBottom);
    auto* left = new ZSideLayout(this, ZSideLayout::kLeft);
    left->AddControlAndResetPlacement(image);
  }
  help.showHelp = false;
  help.showsHelp = false;
  help.helpKeys = false;
}

// --- the family ----------------------------------------------------------------------

void ShowErrorMessage(ZControl* parent, const ZContentRef& message, const ZString& title) {
  Notice(parent, message, title, zstdbitmap::kExclamation, "Error", "Close", kIconClose);
}

void ShowInformation(ZControl* parent, const ZContentRef& message, const ZString& title) {
  Notice(parent, message, title, zstdbitmap::kNotice, "Information", "Close", kIconClose);
}

void ShowInformationOk(ZControl* parent, const ZContentRef& message, const ZString& title) {
  Notice(parent, message, title, zstdbitmap::kNotice, "Information", "Ok", kIconOk);
}

bool AskQuestion(ZControl* parent, const ZContentRef& message, bool yesIsDefault, const ZString& title,
                 bool closeOnDeactivate, bool* closed) {
  const ButtonSpec specs[] = {{ButtonContent("Yes", kIconOk), zmodal::kYes, Colour(yesIsDefault)},
                              {ButtonContent("No", kIconCancel), zmodal::kNo, Colour(!yesIsDefault)}};
  const int32_t result = RunBox(parent, message, TitleOr(title, "Question"), zstdbitmap::kQuestion, specs, 2,
                                yesIsDefault ? 0 : 1, closeOnDeactivate);
  if (closed) *closed = result != zmodal::kYes && result != zmodal::kNo;
  return result == zmodal::kYes;
}

int32_t AskYesNoIgnore(ZControl* parent, const ZContentRef& message, int32_t defaultButton, const ZString& title) {
  const bool yesRed = defaultButton == 0;
  const ButtonSpec specs[] = {{ButtonContent("Yes", kIconOk), zmodal::kYes, yesRed ? kOtherButtonRed : kDefaultButtonGreen},
                              {ButtonContent("No", kIconCancel), zmodal::kNo, yesRed ? kDefaultButtonGreen : kOtherButtonRed},
                              {ButtonContent("Ignore", kIconHelp), zmodal::kOk, 0}};
  const int32_t index = defaultButton == 0 || defaultButton == 1 ? defaultButton : 2;
  const int32_t result =
      RunBox(parent, message, TitleOr(title, "Question"), zstdbitmap::kQuestion, specs, 3, index, false);
  static const int32_t kAnswers[3] = {1, 0, -1};
  switch (result) {
    case zmodal::kYes: return 1;
    case zmodal::kNo: return 0;
    case zmodal::kOk: return -1;
    // The close box and a failed show take the default button, never a silent "Yes".
    default: return kAnswers[index];
  }
}

int32_t AskYesNoCancel(ZControl* parent, const ZContentRef& message, uint32_t defaultButton, const ZString& title) {
  // 0 "No", 1 "Yes", 2 "Cancel"; a larger value is taken as an index (no default).
  const int32_t index = defaultButton == 0 ? 1 : defaultButton == 1 ? 0 : int32_t(std::min<uint32_t>(defaultButton, 99));
  const ButtonSpec specs[] = {{ButtonContent("Yes", kIconOk), zmodal::kYes, Colour(index == 0)},
                              {ButtonContent("No", kIconCancel), zmodal::kNo, Colour(index == 1)},
                              {ButtonContent("Cancel", kIconCancel), zmodal::kCancel, Colour(index == 2)}};
  return RunBox(parent, message, TitleOr(title, "Question"), zstdbitmap::kQuestion, specs, 3, index, false);
}

int32_t AskChoice(ZControl* parent, const ZContentRef& message, const ZContentRef& first, const ZContentRef& second,
                  int32_t defaultButton, const ZString& title) {
  const ButtonSpec specs[] = {{first, 1, Colour(defaultButton == 0)}, {second, 2, Colour(defaultButton == 1)}};
  return RunBox(parent, message, TitleOr(title, "Question"), zstdbitmap::kQuestion, specs, 2, defaultButton,
                false);
}

int32_t AskChoiceOfThree(ZControl* parent, const ZContentRef& message, const ZContentRef& first,
                         const ZContentRef& second, const ZContentRef& third, int32_t defaultButton,
                         const ZString& title) {
  const ButtonSpec specs[] = {{first, 1, Colour(defaultButton == 0)},
                              {second, 2, Colour(defaultButton == 1)},
                              {third, 3, Colour(defaultButton == 2)}};
  return RunBox(parent, message, TitleOr(title, "Question"), zstdbitmap::kQuestion, specs, 3, defaultButton,
                false);
}

namespace kv::gui_internal {

int32_t AskButtons(ZControl* parent, const ZContentRef& message, const ZString& title, const ZContentRef* buttons,
                   int32_t count, int32_t defaultIndex) {
  // Results above the standard ones, so that a button never reads as the cancel
  // of Escape, the close box or a failed show.
  constexpr int32_t kFirst = 11;
  count = std::clamp(count, 0, 3);
  ButtonSpec specs[3];
  for (int32_t i = 0; i < count; ++i) specs[i] = {buttons[i], kFirst + i, Colour(i == defaultIndex)};
  const int32_t result = RunBox(parent, message, TitleOr(title, "Question"), zstdbitmap::kQuestion, specs, count,
                                defaultIndex, false);
  return result >= kFirst && result < kFirst + count ? result - kFirst : -1;
}

}  // namespace kv::gui_internal
