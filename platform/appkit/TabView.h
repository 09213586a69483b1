// Tab views of the AppKit façade: tab items holding one pane of views each, and the tab view's delegate.
#pragma once

#include <string>
#include <vector>

#include "appkit/Controls.h"

namespace appkit {

class NSTabView;

// One tab: its label is the title, its views the pane shown while it is selected.
class NSTabViewItem : public NSView {
 public:
  NSTabViewItem() : NSView("tabitem") {}
  const std::string& label() const { return title(); }
  void setLabel(std::string l) { setTitle(std::move(l)); }
  // The tab view holding the item, or null.
  NSTabView* tabView() const;
};

// What a tab view asks and tells its delegate (all optional).
class NSTabViewDelegate {
 public:
  virtual ~NSTabViewDelegate() = default;
  virtual bool tabViewShouldSelectTabViewItem(NSTabView&, NSTabViewItem&) { return true; }
  virtual void tabViewDidSelectTabViewItem(NSTabView&, NSTabViewItem&) {}
};

// Tabs along the top and the selected item's pane below; the value is the selected index plus 1.
class NSTabView : public NSControl {
 public:
  // The strip of tabs along the top that a press chooses from.
  static constexpr double kTabStripHeight = 24;

  NSTabView() : NSControl("tab") {}
  NSTabViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(NSTabViewDelegate* d) { m_delegate = d; }

  std::vector<NSTabViewItem*> tabViewItems() const;
  int numberOfTabViewItems() const { return static_cast<int>(tabViewItems().size()); }
  NSTabViewItem* tabViewItemAtIndex(int i) const;
  // The index of the item, or -1.
  int indexOfTabViewItem(const NSTabViewItem* item) const;
  NSTabViewItem* selectedTabViewItem() const { return tabViewItemAtIndex(intValue() - 1); }
  // Selects the item as a person's choice does: asks the delegate, shows the pane, tells the delegate.
  void selectTabViewItemAtIndex(int i);
  void selectTabViewItem(NSTabViewItem* item) { selectTabViewItemAtIndex(indexOfTabViewItem(item)); }
  // Shows the selected item's pane and hides the others (the first item when none is selected).
  void tile();

  // A press on the strip chooses the tab under it.
  bool mouseDown(const ui::InputEvent& e) override;
  bool mouseUp(const ui::InputEvent&) override { return true; }
  // Chooses a tab by its label.
  bool chooseItem(const std::string& label) override;
  // Where a person presses to choose the tab, in window coordinates; false when there is none.
  bool pointForTab(int index, double* x, double* y) const;

 private:
  NSTabViewDelegate* m_delegate = nullptr;
};

}  // namespace appkit
