// The window's frame: the caption's header buttons, the two nested containers, the
// tab set with its three pages, the Close button and the status strip's panel.
#include <memory>

#include "core/content_ref.h"
#include "core/lock.h"
#include "gui/content/name_tables.h"
#include "gui/controls/button.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/tab_set.h"
#include "gui/factory/object_layout.h"
#include "gui/window/header_button.h"
#include "gui/window/style.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/helpers/run_context.h"
#include "manager/window/manager_window.h"
#include "manager/window/manager_window_p.h"
#include "text/formatter.h"

using kv::window_internal::EventHandler;

namespace {

constexpr uint8_t kTextOneLine = 24;

ZContentRef TextContent(const ZString& text, uint8_t alignment = kTextOneLine) {
  ZContentRef content;
  ZContentRef::FromText(content, text, alignment);
  return content;
}

ZContentRef IconContent(const char* name) {
  ZContentRef content;
  ZContentRef::FromIcon(content, StdIconNames().Find(ZString(name)), 0);
  return content;
}

ZHeaderButton* NewHeaderButton(const char* name, const ZContentRef& content, const char* help, uint8_t order,
                               std::function<void()> click) {
  auto* button = new ZHeaderButton();
  button->name = ZString(name);
  button->icon = content;
  button->help = ZString(help);
  // The caption sorts its buttons by this byte, keeping equal ones in adding order.
  button->kind = order;
  button->onClick = std::move(click);
  return button;
}

}  // namespace

ManagerTabPages* ManagerWindow::Pages() const {
  return tabs != nullptr ? tabs->Pages() : nullptr;
}

void ManagerWindow::ConnectHandler(ZEvent<ZEventArgs32>& event, std::function<void(ZEventArgs32*)> fn) {
  handlers_.push_back(std::make_unique<EventHandler>(std::move(fn)));
  event.Connect(handlers_.back().get(), &EventHandler::Run32);
}

void ManagerWindow::ConnectHandler(ZEvent<ZEventArgs24>& event, std::function<void(ZEventArgs24*)> fn) {
  handlers_.push_back(std::make_unique<EventHandler>(std::move(fn)));
  event.Connect(handlers_.back().get(), &EventHandler::Run24);
}

void ManagerWindow::BuildControls() {
  BuildTopBar();
  BuildTabs();
  BuildPluginPage();
  BuildAddonsPage();
  // The addons page (Pages()->addonsPage), the status strip (statusPanel) and the
  // settings page (Pages()->settingsPage) are filled here, in this order.
  BuildSettingsPage();
  BuildOfflinePanels();
}

void ManagerWindow::BuildTopBar() {
  frame_->AddHeaderButton(NewHeaderButton(
      "ScaleDown", IconContent("zoomout"),
      "<name><img icon=zoomout> Scale down</name> button makes the whole window smaller.", 0,
      [this] { OnScaleDown(); }));
  frame_->AddHeaderButton(NewHeaderButton(
      "ScaleUp", IconContent("zoomin"),
      "<name><img icon=zoomin> Scale up</name> button makes the whole window larger.", 0, [this] { OnScaleUp(); }));
  frame_->AddHeaderButton(NewHeaderButton(
      "Tour", TextContent(ZString("Tour")),
      "<name>Tour</name> button walks you through the main parts of the window, one at a time.", 20,
      [this] { frame_->StartTour(); }));
  rootContainer = new ZPanel(frame_, ZString("RootContainer"), false);
  frame_->SetClientControl(rootContainer);
  viewHost = new ZPanel(rootContainer, ZString("ViewHost"), false);
  rootContainer->SetClientControl(viewHost);
}

void ManagerWindow::BuildTabs() {
  tabs = new ManagerTabbedPanel(viewHost, ZString("KivernoTabs"));
  viewHost->SetClientControl(tabs);
  BuildSimpleViewPanel(false);
  ManagerTabPages* pages = tabs->Pages();
  pages->pluginPage = tabs->AddPage(ZString("Plugins"), ZString("Plugin installation"));
  pages->addonsPage = tabs->AddPage(ZString("Quenvar & Rabbeck Addons"), ZString("QNVRabbeckInstallation"));
  pages->settingsPage = tabs->AddPage(ZString("Settings"), ZString("Settings"));

  closeButton = new ZButton(frame_, ZString("Close"), TextContent(ZString("Close")));
  closeButton->minClientSize.y = 18;
  closeButton->layoutBorder.y = 8;
  ZString help;
  const ZString name(runContext_.applicationName);
  AssignFromFormatter(help, ZFormatter("<name>Close</name> button closes {0} and stops any download and "
                                       "installation in progress. Addon downloads resume automatically the next "
                                       "time you run {1}.")
                                .ArgString(name)
                                .ArgString(name));
  closeButton->SetHelp(help);
  (new ZSideLayout(frame_, ZSideLayout::kBottom))->AddControlAndResetPlacement(closeButton);
  ConnectHandler(closeButton->buttonClickEvent, [this](ZEventArgs32*) { OnCloseClicked(); });

  statusPanel = new ZPanel(frame_, ZString(), true);
  (new ZSideLayout(frame_, ZSideLayout::kBottom))->AddControlAndResetPlacement(statusPanel);
}

// ---- handlers -----------------------------------------------------------------------------------

void ManagerWindow::OnCloseClicked() {
  if (!frame_->QueryClose()) return;
  {
    // A running transfer or MD5 check stops at its next block.
    ZLockGuard hold(runContext_.status.lock);
    runContext_.status.abortRequested = true;
  }
  Close();
}

void ManagerWindow::OnScaleDown() {
  if (updateScale) updateScale(-0.1);
}

void ManagerWindow::OnScaleUp() {
  constexpr uint8_t kAll = zinput::kCtrl | zinput::kShift | zinput::kAlt;
  if ((frame_->GetKeyModifiers() & kAll) != kAll) {
    if (updateScale) updateScale(0.1);
    return;
  }
  // At most one such window: the one opened before goes first.
  if (styleWindow_ != nullptr) {
    ZControl* old = styleWindow_;
    styleWindow_ = nullptr;
    old->CloseIfOpen();
    ZControl::Destroy(old);
  }
  if (ZStyle* style = frame_->Style()) styleWindow_ = style->CreateConfigurationWindow(frame_);
  if (styleWindow_ == nullptr) return;
  ZControl* opened = styleWindow_;
  // Closed and deleted by its own hand, it is no longer this window's to delete.
  ConnectHandler(opened->destroyEvent, [this, opened](ZEventArgs24*) {
    if (styleWindow_ == opened) styleWindow_ = nullptr;
  });
  opened->Show();
}
