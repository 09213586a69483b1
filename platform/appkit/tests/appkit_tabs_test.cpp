// Tab views with their delegate, the date-and-time picker and hidden title-bar buttons, driven by the robot.
#include <gtest/gtest.h>

#include "appkit/Application.h"
#include "appkit/DatePicker.h"
#include "appkit/Nib.h"
#include "appkit/Robot.h"
#include "appkit/TabView.h"
#include "appkit/Window.h"
#include "core/plist.h"
#include "ui/Input.h"

namespace {

using namespace appkit;

// Two tabs, a field on each pane, and a picker below.
constexpr const char* kTabs = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Windows</key><array><dict>
 <key>Name</key><string>Tabs</string><key>Title</key><string>Tabs</string>
 <key>Frame</key><string>0 0 300 200</string><key>Delegate</key><string>File's Owner</string>
 <key>Views</key><array>
  <dict><key>Kind</key><string>tab</string><key>Outlet</key><string>tabs</string>
   <key>Frame</key><string>10 10 280 140</string><key>Value</key><integer>2</integer>
   <key>Delegate</key><string>File's Owner</string>
   <key>Views</key><array>
    <dict><key>Kind</key><string>tabitem</string><key>Outlet</key><string>first</string>
     <key>Title</key><string>Local</string><key>Frame</key><string>0 24 280 116</string>
     <key>Views</key><array><dict><key>Kind</key><string>text</string><key>Outlet</key><string>a</string>
      <key>Frame</key><string>10 10 100 22</string></dict></array></dict>
    <dict><key>Kind</key><string>tabitem</string><key>Outlet</key><string>second</string>
     <key>Title</key><string>Device</string><key>Frame</key><string>0 24 280 116</string>
     <key>Views</key><array><dict><key>Kind</key><string>text</string><key>Outlet</key><string>b</string>
      <key>Frame</key><string>10 10 100 22</string></dict></array></dict>
   </array></dict>
  <dict><key>Kind</key><string>datepicker</string><key>Outlet</key><string>picker</string>
   <key>Frame</key><string>10 160 160 22</string><key>Action</key><string>picked:</string>
   <key>Target</key><string>File's Owner</string></dict>
 </array></dict></array></dict></plist>)";

// Owner of the interface above. It counts picker actions and window closings and lists the tab
// selections it is told of, so the tests compare plain fields.
class TabsController : public NSWindowController, public NSTabViewDelegate {
 public:
  TabsController() : NSWindowController("Tabs") {
    outlet("tabs", tabs);
    outlet("first", first);
    outlet("second", second);
    outlet("picker", picker);
    addAction("picked:", [this](NSObject*) { ++picks; });
  }
  // Refuses the one item whose label equals refuse; the test sets that field and clears it again
  // to let the same choice through.
  bool tabViewShouldSelectTabViewItem(NSTabView&, NSTabViewItem& item) override {
    return item.label() != refuse;
  }
  void tabViewDidSelectTabViewItem(NSTabView& tv, NSTabViewItem& item) override {
    // Joins the label with the index of the item selected at that moment. "Device@1" therefore
    // also shows that the selection had already changed when the delegate was told.
    seen.push_back(item.label() + "@" + std::to_string(tv.indexOfTabViewItem(tv.selectedTabViewItem())));
  }
  void windowWillClose(NSWindow&) override { ++closes; }

  NSTabView* tabs = nullptr;
  NSTabViewItem *first = nullptr, *second = nullptr;
  NSDatePicker* picker = nullptr;
  std::vector<std::string> seen;
  std::string refuse;
  int picks = 0, closes = 0;
};

class AppKitTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::engine().reset();
    NSApp().reset();
    std::string error;
    auto file = core::parsePropertyList(kTabs, &error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(loadNibFromValue(*file, "Tabs", c, loaded, &error)) << error;
    loaded.windows.front()->makeKeyAndOrderFront();
  }
  // A modal session left open would carry on into the next test, so each test must end at depth
  // zero.
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }
  LoadedObjects loaded;  // outlives the controller, which closes its window
  TabsController c;
  Robot robot;
};

// The file's Value of 2 counts tabs from one, so the second item is the selected one and the first
// pane starts hidden.
TEST_F(AppKitTabs, FileSelectsTheItemAndOnlyItsPaneIsReachable) {
  ASSERT_TRUE(c.tabs && c.tabs->delegate() == &c);
  EXPECT_EQ(c.tabs->selectedTabViewItem(), c.second);
  EXPECT_TRUE(c.first->isHidden());
  EXPECT_FALSE(c.second->isHidden());
  robot.type("b", "x").drain();
  EXPECT_TRUE(c.seen.empty());  // the file's choice is no selection by a person

  // A press on the first tab of the strip, then a choice by label; each tells the delegate once.
  double x, y;
  // The point is taken before the steps run, and the step reads x and y by reference when the
  // robot drains.
  ASSERT_TRUE(c.tabs->pointForTab(0, &x, &y));
  robot.then("press the first tab", [&] {
    ui::InputEvent down;
    down.type = ui::InputEvent::Type::PointerDown;
    down.window = loaded.windows.front().get();
    down.x = x;
    down.y = y;
    ui::deliver(down);
    down.type = ui::InputEvent::Type::PointerUp;
    ui::deliver(down);
  });
  // Device is chosen twice, yet the list holds it once: choosing the tab that is already selected
  // tells the delegate nothing.
  robot.type("a", "y").choose("tabs", "Device").choose("tabs", "Device").drain();
  EXPECT_EQ(c.seen, (std::vector<std::string>{"Local@0", "Device@1"}));
  // The control's value counts from one, while the indexes in the list count from zero.
  EXPECT_EQ(c.tabs->intValue(), 2);
}

TEST_F(AppKitTabs, DelegateMayRefuseAndFocusLeavesAHiddenPane) {
  // Puts the focus into the second pane, which the later switch to Local hides.
  robot.type("b", "x").drain();
  c.refuse = "Local";
  robot.choose("tabs", "Local").drain();
  EXPECT_EQ(c.tabs->selectedTabViewItem(), c.second);
  EXPECT_TRUE(c.seen.empty());
  c.refuse.clear();
  robot.choose("tabs", "Local").drain();
  // The focused field went out of sight with its pane, so the window gives up the focus instead of
  // sending keys to a hidden view.
  EXPECT_EQ(loaded.windows.front()->firstResponder(), nullptr);
  EXPECT_FALSE(c.tabs->chooseItem("Nowhere"));
}

TEST_F(AppKitTabs, PickerStepsByMinutesAndShowsLocalTime) {
  // The shown text is local time, so the zone is fixed to get the same text on each machine; tzset
  // makes the C library take up the change.
  setenv("TZ", "UTC", 1);
  tzset();
  // 86400 seconds are one whole day after the start of 1970, and the fraction 0.7 is dropped.
  c.picker->setDateValue(core::Date::withSeconds(86400.7));
  EXPECT_EQ(c.picker->dateValue().secondsSince1970, 86400);
  EXPECT_EQ(c.picker->shownText(), "1970-01-02 00:00");
  // Up, up and down leave one minute more, 86400 + 60 = 86460, while each of the three keys sends
  // the action.
  robot.click("picker").press(ui::Key::Up).press(ui::Key::Up).press(ui::Key::Down).drain();
  EXPECT_EQ(c.picker->dateValue().secondsSince1970, 86460);
  EXPECT_EQ(c.picks, 3);
  c.picker->setEnabled(false);
  EXPECT_FALSE(c.picker->keyDown(ui::Key::Up, 0));
  // A value that is no date leaves the last good one in place.
  c.picker->setObjectValue(core::Value("not a date"));
  EXPECT_EQ(c.picker->dateValue().secondsSince1970, 86460);
}

TEST_F(AppKitTabs, HiddenCloseButtonIgnoresTheCloseCommand) {
  NSWindow* w = loaded.windows.front().get();
  w->standardWindowButton(NSWindowButton::NSWindowCloseButton)->setHidden(true);
  w->performClose();
  EXPECT_TRUE(w->isVisible());
  // The hidden button stops the command before the delegate is reached, so nothing is counted.
  EXPECT_EQ(c.closes, 0);
  w->standardWindowButton(NSWindowButton::NSWindowCloseButton)->setHidden(false);
  w->performClose();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(c.closes, 1);
}

}  // namespace
