// Toolbars, pull-down pop-ups and the window's Undo and Redo, driven by the robot.
#include <gtest/gtest.h>

#include "appkit/Application.h"
#include "appkit/Controls.h"
#include "appkit/Robot.h"
#include "appkit/Toolbar.h"
#include "appkit/Window.h"
#include "core/defaults.h"
#include "core/undo.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace appkit;

class ToolbarTest : public ::testing::Test {
 protected:
  // Saved toolbar settings are cleared as well, because a configuration left by another test would
  // replace the default items.
  void SetUp() override {
    ui::engine().reset();
    NSApp().reset();
    NSApp().finishLaunching();  // validation at the end of every pass
    core::UserDefaults::reset();
  }
  void TearDown() override {
    EXPECT_EQ(ui::engine().sessionDepth(), 0u);
    core::UserDefaults::reset();
  }
  // As a member it exists before SetUp() and until after TearDown(), so both resets of the
  // defaults happen within its lifetime.
  testsupport::PreferencesFolder prefs;
  Robot robot;
};

// A controller that is the window's delegate, the toolbar's delegate and the target of its actions.
class Owner : public NSWindowController, public NSToolbarDelegate {
 public:
  // The window is not loaded from an interface file; Shown builds it in code and attaches this
  // controller.
  Owner() : NSWindowController("none") {
    addAction("save:", [this](NSObject*) { ++saves; });
    addAction("find:", [this](NSObject*) { ++finds; });
    // The cast requires the sender to be a menu item, so only menu items may send this action. The
    // tag tells which kind was chosen.
    addAction("newThing:", [this](NSObject* s) { chosen = static_cast<NSMenuItem*>(s)->tag(); });
  }
  // Each call makes a new item and hands it over to the toolbar. An identifier it does not know
  // gives null.
  std::unique_ptr<NSToolbarItem> toolbarItemForItemIdentifier(NSToolbar&, const std::string& id,
                                                              bool) override {
    auto item = std::make_unique<NSToolbarItem>(id);
    item->setLabel(id);
    if (id == "Save") {
      item->setImage("save.png");
      item->setAction("save:");
    } else if (id == "Search") {
      auto field = std::make_unique<NSSearchField>();
      field->setIdentifier("search");
      field->setFrame({0, 0, 120, 22});
      item->setView(std::move(field));
      // The range lets the field grow from its 120 points to 300 where there is room. The menu
      // form below stands in for the field when the toolbar shows labels only.
      item->setMinSize(100, 22);
      item->setMaxSize(300, 22);
      item->setMenuFormRepresentation(std::make_unique<NSMenuItem>("Search", "find:"));
    } else if (id == "New") {
      auto pull = std::make_unique<NSPopUpButton>();
      pull->setIdentifier("new");
      pull->setPullsDown(true);
      auto menu = std::make_unique<NSMenu>();
      // In a pull-down the first item is the button's face and not a choice, so it has an image
      // and no title or action.
      menu->addItem("", "")->setImage("new.png");
      for (int tag : {0, 5}) menu->addItem("Kind " + std::to_string(tag), "newThing:")->setTag(tag);
      // The menu is moved away here, so its items must all have been added before.
      pull->takeItemsOfMenu(std::move(menu));
      pull->setFrame({0, 0, 52, 32});
      item->setView(std::move(pull));
    } else if (id != "Other") {
      return nullptr;
    }
    return item;
  }
  // "Other" is allowed but not among these, which leaves the tests an item they can insert.
  std::vector<std::string> toolbarDefaultItemIdentifiers(NSToolbar&) override {
    return {"New", "Save", NSToolbarSeparatorItemIdentifier, NSToolbarFlexibleSpaceItemIdentifier, "Search"};
  }
  std::vector<std::string> toolbarAllowedItemIdentifiers(NSToolbar&) override {
    return {"New",
            "Save",
            "Search",
            "Other",
            NSToolbarSeparatorItemIdentifier,
            NSToolbarSpaceItemIdentifier,
            NSToolbarFlexibleSpaceItemIdentifier};
  }
  // Only items that send "save:" depend on the flag; the others stay enabled.
  bool validateToolbarItem(NSToolbarItem& item) override { return item.action() != "save:" || canSave; }
  // Going offline disables items with the tag 0, here "Kind 0", and leaves "Kind 5" enabled.
  bool validateMenuItem(NSMenuItem& item) override { return item.tag() != 0 || !offline; }
  // The manager stays a member of this object; the window only gets its address.
  core::UndoManager* windowWillReturnUndoManager(NSWindow&) override { return &undo; }

  // chosen starts at -1 because 0 is a tag that can really be chosen.
  int saves = 0, finds = 0, chosen = -1;
  bool canSave = true, offline = false;
  core::UndoManager undo;
};

struct Shown {
  // Declared before the window, so it is destroyed after it; the window and its toolbar hold
  // pointers to this object.
  Owner owner;
  NSWindow window;
  NSToolbar* toolbar = nullptr;
  explicit Shown(bool autosave = true) {
    window.setTitle("Main");
    window.setFrame({0, 0, 600, 300});
    window.setWindowController(&owner);
    window.setDelegate(&owner);
    auto t = std::make_unique<NSToolbar>("TestToolbar");
    t->setAllowsUserCustomization(true);
    t->setAutosavesConfiguration(autosave);
    // The delegate supplies the items, so it is set before the toolbar goes into the window.
    t->setDelegate(&owner);
    // The window owns the toolbar after the move below; this pointer only looks at it.
    toolbar = t.get();
    window.setToolbar(std::move(t));
    window.makeKeyAndOrderFront();
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (NSToolbarItem* i : toolbar->items()) out.push_back(i->itemIdentifier());
    return out;
  }
};

TEST_F(ToolbarTest, DefaultItemsFillTheBandAndTheSearchFieldGrowsToItsMaximumAtTheRight) {
  Shown s;
  EXPECT_EQ(s.ids(), (std::vector<std::string>{"New", "Save", NSToolbarSeparatorItemIdentifier,
                                               NSToolbarFlexibleSpaceItemIdentifier, "Search"}));
  EXPECT_EQ(s.toolbar->frame(), (ui::Rect{0, 0, 600, kToolbarHeight}));
  ui::View& search = *s.window.find("search");
  // The field was made 120 points wide and has grown to its maximum.
  EXPECT_EQ(search.frame().width, 300);
  // The right edge lies 8 points inside the 600 point window: the field spans 292 to 592.
  EXPECT_EQ(search.frame().x + search.frame().width, 600 - 8);  // the flexible space takes the rest
  EXPECT_EQ(s.toolbar->visibleItems().size(), 5u);
  // A band too narrow for every item hides those past its end.
  NSWindow narrow;
  Owner o2;
  // The New button's 52 points and the search field's minimum of 100 already make 152, more than
  // the band's 150.
  narrow.setFrame({0, 0, 150, 100});
  auto t = std::make_unique<NSToolbar>("Narrow");
  t->setDelegate(&o2);
  NSToolbar* nt = t.get();
  narrow.setToolbar(std::move(t));
  EXPECT_LT(nt->visibleItems().size(), nt->items().size());
}

TEST_F(ToolbarTest, VisibleItemsAreValidatedEachPassAndDisabledItemsSendNothing) {
  Shown s;
  robot.click("Save").drain();
  EXPECT_EQ(s.owner.saves, 1);
  s.owner.canSave = false;
  // Changing the flag does nothing by itself; the item is asked again when a pass ends, so an
  // empty step is queued to have one.
  robot.then("a pass", [] {}).drain();  // the end of a pass validates
  EXPECT_FALSE(s.toolbar->itemWithIdentifier("Save")->isEnabled());
  // The item and its button in the window are checked separately, because validation has to reach
  // both.
  EXPECT_FALSE(s.window.find("Save")->isEnabled());
  // A disabled item refuses even a direct send, not just a click, and the count stays at 1.
  EXPECT_FALSE(s.toolbar->itemWithIdentifier("Save")->sendAction());
  EXPECT_EQ(s.owner.saves, 1);
  s.owner.canSave = true;
  // Validating by hand takes effect at once, without a pass.
  s.toolbar->validateVisibleItems();
  EXPECT_TRUE(s.window.find("Save")->isEnabled());
  // The pull-down sends the chosen item's action; its face stays; a disabled item is refused.
  robot.choose("new", "Kind 5").drain();
  EXPECT_EQ(s.owner.chosen, 5);
  auto* pull = static_cast<NSPopUpButton*>(s.window.find("new"));
  // Choosing from a pull-down leaves the selection on the face at index 0.
  EXPECT_EQ(pull->indexOfSelectedItem(), 0);
  s.owner.offline = true;
  // No pass has run since the flag changed, so the refusal shows that the item is validated at the
  // moment of choosing.
  EXPECT_FALSE(pull->chooseItem("Kind 0"));
  EXPECT_FALSE(pull->chooseItem(""));  // the face is no choice
  s.owner.offline = false;
  EXPECT_TRUE(pull->chooseItem("Kind 0"));
  EXPECT_EQ(s.owner.chosen, 0);
}

TEST_F(ToolbarTest, ChangesAreSavedUnderTheIdentifierAndComeBackInTheNextToolbar) {
  {
    // The inner scope destroys the first toolbar, so what the second one shows can only come from
    // the saved defaults.
    Shown s;
    EXPECT_FALSE(s.toolbar->insertItemWithItemIdentifier("Unknown", 0));  // not allowed
    EXPECT_FALSE(s.toolbar->insertItemWithItemIdentifier("Save", 0));     // already there
    // The list becomes New, Other, Save and the rest; removing index 0 then leaves Other in front.
    ASSERT_TRUE(s.toolbar->insertItemWithItemIdentifier("Other", 1));
    s.toolbar->removeItemAtIndex(0);
    s.toolbar->setDisplayMode(NSToolbar::DisplayMode::LabelOnly);
  }
  // The key is a fixed prefix followed by the toolbar's identifier, so toolbars with the same
  // identifier share one configuration.
  core::Value saved = core::UserDefaults::standard()->objectForKey("NSToolbar Configuration TestToolbar");
  ASSERT_TRUE(saved.dict());
  // Label-only mode is stored as the number 3.
  EXPECT_EQ(saved.dict()->find("TB Display Mode")->intValue(), 3);
  Shown again;
  EXPECT_EQ(again.ids(), (std::vector<std::string>{"Other", "Save", NSToolbarSeparatorItemIdentifier,
                                                   NSToolbarFlexibleSpaceItemIdentifier, "Search"}));
  EXPECT_EQ(again.toolbar->displayMode(), NSToolbar::DisplayMode::LabelOnly);
  // Labels only: the search item is its menu form, a labelled button sending the menu form's action.
  robot.click("Search").drain();
  EXPECT_EQ(again.owner.finds, 1);
  EXPECT_EQ(again.window.find("Save")->title(), "Save");
  // A stored list naming items this toolbar does not have keeps the others.
  core::Dict bad;
  // "Gone" is unknown to the delegate and the second "Save" repeats an item already placed, so a
  // single Save remains.
  core::Array list{core::Value(std::string("Gone")), core::Value(std::string("Save")),
                   core::Value(std::string("Save"))};
  bad.set("TB Item Identifiers", core::Value(list));
  // No display mode has this number, so the toolbar falls back to the default mode.
  bad.set("TB Display Mode", core::Value(77));
  ASSERT_TRUE(again.toolbar->setConfigurationFromDictionary(bad));
  EXPECT_EQ(again.ids(), (std::vector<std::string>{"Save"}));
  EXPECT_EQ(again.toolbar->displayMode(), NSToolbar::DisplayMode::Default);
  // A dictionary without the configuration's keys is refused.
  EXPECT_FALSE(again.toolbar->setConfigurationFromDictionary(core::Dict()));
}

TEST_F(ToolbarTest, TheCustomizationSheetAddsItemsSetsTheModeAndPutsTheDefaultsBack) {
  Shown s;
  s.toolbar->runCustomizationPalette();
  ASSERT_TRUE(s.toolbar->customizationPaletteIsRunning());
  // The first argument picks the sheet by its title, the second the control in it. A click on an
  // allowed item adds it at the end of the toolbar.
  robot.click("Customize Toolbar", "Other").drain();
  EXPECT_EQ(s.ids().back(), "Other");
  robot.choose("displayMode", "Icon & Text").drain();
  EXPECT_EQ(s.toolbar->displayMode(), NSToolbar::DisplayMode::IconAndLabel);
  robot.click("Customize Toolbar", "useDefault").drain();
  // Back to the five default items, so the added "Other" is gone.
  EXPECT_EQ(s.ids().size(), 5u);
  robot.click("Customize Toolbar", "done").drain();
  EXPECT_FALSE(s.toolbar->customizationPaletteIsRunning());
}

TEST_F(ToolbarTest, UndoAndRedoActOnTheDelegatesManagerAndWaitForAnOpenGroup) {
  Shown s;
  int value = 0;
  // Each change registers its own inverse with the old value. During an undo the same function
  // therefore registers the redo: setTo(1) records setTo(0), and running that records setTo(1). It
  // is a std::function so that the inner lambda can refer to it by name.
  std::function<void(int)> setTo = [&](int v) {
    const int old = value;
    value = v;
    s.owner.undo.prepareWithInvocationTarget(&value, [&setTo, old] { setTo(old); });
  };
  setTo(1);
  // No pass runs here to close the group that holds the change, so it is closed by hand; while a
  // group is open, Undo stays disabled.
  s.owner.undo.endEventGroup();
  NSMenuItem undo("Undo", "undo:"), redo("Redo", "redo:");
  EXPECT_TRUE(s.window.validateMenuItem(undo));
  EXPECT_FALSE(s.window.validateMenuItem(redo));
  s.owner.undo.beginUndoGrouping();
  EXPECT_FALSE(s.window.validateMenuItem(undo));  // an explicit group is open
  s.owner.undo.endUndoGrouping();
  // With no target given, the action reaches the window through the responder chain, and the
  // window uses its delegate's manager.
  ASSERT_TRUE(NSApp().sendAction("undo:", nullptr, &undo));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(s.window.validateMenuItem(redo));
  NSWindow bare;
  EXPECT_FALSE(bare.validateMenuItem(undo));  // no delegate, no undo manager
}

}  // namespace
