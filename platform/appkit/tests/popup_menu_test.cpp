// A pop-up's menu as a person opens it on a display: a click lists the items over the window, a click on
// an enabled item chooses it, a click beside the list or on a disabled item only closes it.
#include <gtest/gtest.h>

#include "appkit/Application.h"
#include "appkit/PopUpMenu.h"
#include "appkit/Robot.h"
#include "appkit/Window.h"
#include "ui/Backend.h"
#include "ui/Engine.h"

using namespace appkit;

namespace {

// A display host that shows nothing: pop-ups open their menus only where a display is.
void useTestDisplay() {
  auto none = [](ui::Window&) {};
  ui::registerBackend(
      ui::Backend{"test-display", none, none, none, none, none, none, none, [](ui::Window&, bool) {}});
  ui::useDisplay("test-display");
}

class PopUpMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::engine().reset();
    NSApp().reset();
    window.setName("W");
    window.setTitle("W");
    window.setFrame({0, 0, 300, 300});
    popup = static_cast<NSPopUpButton*>(window.contentView().addSubview(std::make_unique<NSPopUpButton>()));
    popup->setIdentifier("popup");
    popup->setFrame({20, 20, 150, 26});
    for (const char* t : {"One", "Two", "Three"}) popup->addItemWithTitle(t);
    popup->popUpMenu().setAutoenablesItems(false);
    popup->popUpMenu().itemAt(1)->setEnabled(false);
    window.makeKeyAndOrderFront();
  }
  void TearDown() override { ui::useDisplay(""); }
  // A press and release at a point of the window, as a person's click.
  void clickAt(double x, double y) { robot.drag("W", {x, y}, {x, y}, 0).drain(); }
  PopUpMenuView* menu() { return dynamic_cast<PopUpMenuView*>(window.contentView().find("popUpMenu")); }

  NSWindow window;
  NSPopUpButton* popup = nullptr;
  Robot robot;
};

}  // namespace

TEST_F(PopUpMenu, WithoutADisplayAClickOpensNothing) {
  clickAt(60, 30);
  EXPECT_FALSE(menu());
}

TEST_F(PopUpMenu, AClickOnAnItemChoosesItAndOthersOnlyClose) {
  useTestDisplay();
  clickAt(60, 30);
  ASSERT_TRUE(menu());
  EXPECT_FALSE(menu()->isHidden());
  const ui::Rect list = menu()->list();
  EXPECT_EQ(list.y, 46);  // below the pop-up
  const double row = PopUpMenuView::kRowHeight, top = list.y + PopUpMenuView::kPadding;
  clickAt(60, top + 2.5 * row);  // "Three"
  EXPECT_TRUE(menu()->isHidden());
  EXPECT_EQ(popup->titleOfSelectedItem(), "Three");
  clickAt(60, 30);
  clickAt(60, top + 1.5 * row);  // "Two" is disabled
  EXPECT_TRUE(menu()->isHidden());
  EXPECT_EQ(popup->titleOfSelectedItem(), "Three");
  clickAt(60, 30);
  clickAt(280, 280);  // beside the list
  EXPECT_TRUE(menu()->isHidden());
  EXPECT_EQ(popup->titleOfSelectedItem(), "Three");
  EXPECT_EQ(window.contentView().subviews().size(), 2u);  // one menu view, reused
}
