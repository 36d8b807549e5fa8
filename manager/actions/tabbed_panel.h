// ManagerTabbedPanel: the main window's body, a tab set over a page container that
// shows the page of the selected tab. The panel's own change event repeats the tab
// set's, so a listener on the panel hears every tab change.
//
//   auto* tabs = new ManagerTabbedPanel(viewHost, ZString("KivernoTabs"));
//   ZPanel* page = tabs->AddPage(ZString("Plugins"), ZString("Plugin installation"));
//   tabs->Pages()->pluginPage = page;
//
// Pitfalls:
//  - The container measures itself by its largest page, hidden pages included, so
//    the window does not change size when the user switches tabs.
//  - Pages belong to the container; the tab set only shows and hides them.
#pragma once

#include "core/string.h"
#include "gui/controls/static_controls.h"

class ManagerTabbedPanel;
class ZDocWriter;
class ZTabSet;

class ManagerTabPages : public ZPanel {
 public:
  // id: the tabbed panel's id followed by "Panel".
  ManagerTabPages(ManagerTabbedPanel* owner, const ZString& id);
  ManagerTabbedPanel* Owner() const { return owner_; }
  // Selects each page in turn (the last stays selected) and documents it as a part of
  // the window's page.
  void DocumentPages(ZDocWriter& writer);
  void OnDocumentation(ZDocWriter& writer) override { DocumentPages(writer); }

  // The main window's three pages, filled by whoever builds each (null until then).
  ZPanel* pluginPage = nullptr;
  ZPanel* addonsPage = nullptr;
  ZPanel* settingsPage = nullptr;

 private:
  ManagerTabbedPanel* owner_;
};

class ManagerTabbedPanel : public ZPanel {
 public:
  ManagerTabbedPanel(ZControl* parent, const ZString& id);

  // A tab with the caption (centred, one line) over a new plain page of the container.
  ZPanel* AddPage(const ZString& caption, const ZString& pageId);
  ZTabSet* TabSet() const { return tabSet_; }
  ManagerTabPages* Pages() const { return pages_; }

 private:
  ZTabSet* tabSet_ = nullptr;
  ManagerTabPages* pages_ = nullptr;
};
