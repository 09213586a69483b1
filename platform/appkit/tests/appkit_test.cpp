// The AppKit façade: responder chain and validation, fields with formatters, interface files,
// tables, alerts and termination, driven by the robot.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sstream>

#include <algorithm>
#include <cmath>

#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/ArrayController.h"
#include "appkit/Controls.h"
#include "appkit/Nib.h"
#include "appkit/Robot.h"
#include "appkit/TableView.h"
#include "appkit/Window.h"
#include "core/bundle.h"
#include "core/defaults.h"
#include "core/plist.h"
#include "testsupport/TestSupport.h"
#include "ui/Pasteboard.h"

namespace {

using namespace appkit;

// Exercises the façade from interface files to drawn cells: files are loaded into controllers,
// pointer and key events are sent in, and the results are read back from controls, tables and
// delegates. The fixture resets the engine and the application before each test, as both are
// shared, and checks afterwards that no modal session is left open. Many tests load kForm through
// FormController, whose actions and data-source methods work on plain fields. Robot calls queue
// steps that run in drain or inside a modal loop, so expectations stand after those.
class AppKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::engine().reset();
    NSApp().reset();
  }
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }
  Robot robot;
};

// Reads an interface written inline in a test.
core::Value interface(const std::string& windowsXml, const std::string& menusXml = {}) {
  // The Menus key is written only when menu XML is given, so an interface without menus has no
  // such key at all.
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Windows</key><array>)" +
                    windowsXml + "</array>" +
                    (menusXml.empty() ? "" : "<key>Menus</key><array>" + menusXml + "</array>") +
                    "</dict></plist>";
  std::string error;
  auto v = core::parsePropertyList(xml, &error);
  EXPECT_TRUE(v) << error;
  // EXPECT_TRUE does not leave the function, so a failed parse must still return something: an
  // empty value, never a dereferenced empty result.
  return v ? *v : core::Value();
}

// A field that refuses edits longer than three bytes.
class ThreeBytes : public NSFormatter {
 public:
  std::optional<std::string> stringForObjectValue(const core::Value& v) const override {
    return v.stringValue();
  }
  // Each finished text is accepted; the limit lies in isPartialStringValid alone, which is asked
  // while the text is being edited.
  bool getObjectValue(core::Value* out, const std::string& s, std::string*) const override {
    *out = core::Value(s);
    return true;
  }
  bool isPartialStringValid(const std::string& partial, std::string*, std::string*) const override {
    // size counts bytes, not characters, so "éa" already fills the limit: two bytes for the first
    // letter and one for the second.
    return partial.size() <= 3;
  }
};

// A controller with a form: a field, a table, OK and Cancel.
class FormController : public NSWindowController, public NSTableViewDataSource, public NSTableViewDelegate {
 public:
  FormController() : NSWindowController("Form") {
    // The names must match the Outlet entries of the file. A registered outlet that the file lacks
    // makes the load fail, while an entry nobody registered, such as kForm's btnCancel, is
    // allowed.
    outlet("nameField", nameField);
    outlet("table", table);
    outlet("btnOK", btnOK);
    addAction("done:", [this](NSObject* sender) {
      // Kept before the modal session is stopped, so a test can see afterwards which control sent
      // the action.
      doneBy = sender;
      NSApp().stopModalWithCode(1);
    });
    addAction("cancel:", [](NSObject*) { NSApp().stopModalWithCode(0); });
    addAction("open:", [this](NSObject*) { opened = table->clickedRow(); });
  }
  // window() is called in the middle of the load and must return the window that nibLoaded has
  // just set. The flag thus also shows that the window is connected before awaking.
  void awakeFromNib() override { awokeWithOutlets = nameField && table && btnOK && window() != nullptr; }
  int numberOfRowsInTableView(NSTableView&) override { return static_cast<int>(rows.size()); }
  core::Value tableView(NSTableView&, NSTableColumn* c, int row) override {
    // Each cell names its column and its row's text, so row 1 of the column Name reads "Name:b"
    // and a mix-up of either shows.
    return core::Value(c->columnIdentifier() + ":" + rows[static_cast<size_t>(row)]);
  }
  void tableViewSelectionDidChange(NSTableView&) override { ++selectionChanges; }

  NSTextField* nameField = nullptr;
  NSTableView* table = nullptr;
  NSButton* btnOK = nullptr;
  NSObject* doneBy = nullptr;
  bool awokeWithOutlets = false;
  // opened starts at -2 because -1 is a real result: the action ran but no row had been clicked.
  int opened = -2, selectionChanges = 0;
  std::vector<std::string> rows{"a", "b", "c"};
};

// Later tests work out their points from these frames, so a changed frame means changed points
// there. The table begins at y 60, its header takes 24 and each row 17, so row 0 starts at 84 and
// row 1 covers 101 to 118. OK covers x 200 to 280 and y 160 to 188.
const char* kForm = R"(
<dict><key>Name</key><string>Form</string><key>Title</key><string>Edit</string>
<key>Frame</key><string>0 0 300 200</string><key>Views</key><array>
 <dict><key>Kind</key><string>text</string><key>Outlet</key><string>nameField</string>
  <key>Frame</key><string>20 28 200 22</string><key>FocusOrder</key><integer>1</integer></dict>
 <dict><key>Kind</key><string>table</string><key>Outlet</key><string>table</string>
  <key>Frame</key><string>20 60 260 90</string><key>RowHeight</key><integer>17</integer>
  <key>DataSource</key><string>File's Owner</string><key>Delegate</key><string>File's Owner</string>
  <key>DoubleAction</key><string>open:</string><key>Target</key><string>File's Owner</string>
  <key>Views</key><array>
   <dict><key>Kind</key><string>column</string><key>Identifier</key><string>Name</string></dict>
  </array></dict>
 <dict><key>Kind</key><string>button</string><key>Outlet</key><string>btnOK</string><key>Frame</key><string>200 160 80 28</string><key>Title</key><string>OK</string>
  <key>Role</key><string>default</string><key>Action</key><string>done:</string><key>Target</key><string>File's Owner</string></dict>
 <dict><key>Kind</key><string>button</string><key>Outlet</key><string>btnCancel</string><key>Frame</key><string>110 160 80 28</string><key>Title</key><string>Cancel</string>
  <key>Role</key><string>cancel</string><key>Action</key><string>cancel:</string><key>Target</key><string>File's Owner</string></dict>
</array></dict>)";

// Puts the interface file into a bundle folder of its own, made the main bundle, and loads it.
void load(FormController& c, const core::Value& file) {
  // Static, so one folder serves all calls of the run, and each call writes its own interface over
  // Form.ui.
  static const testsupport::TempFolder bundle("appkit-test");
  const std::string& folder = bundle.path;
  std::string error;
  // A failed assertion here leaves only this helper; the calling test carries on with its next
  // line.
  ASSERT_TRUE(core::writePropertyList(folder + "/Form.ui", file, 0644, &error)) << error;
  // Must come before window(), because a controller without a bundle of its own looks for its file
  // in the main one.
  core::Bundle::setMain(core::Bundle::open(folder));
  ASSERT_NE(c.window(), nullptr) << c.loadError();
}

TEST_F(AppKitTest, InterfaceFileConnectsOutletsAndActionsBeforeAwaking) {
  FormController c;
  load(c, interface(kForm));
  ASSERT_TRUE(c.awokeWithOutlets);
  NSWindow* w = c.window();
  EXPECT_EQ(w->title(), "Edit");
  EXPECT_EQ(c.nameField->frame(), (ui::Rect{20, 28, 200, 22}));
  // "File's Owner" in the file stands for the controller that was passed to the load, so the
  // button's target is that same object.
  EXPECT_EQ(c.btnOK->target(), &c);
  ASSERT_EQ(c.table->tableColumns().size(), 1u);
  EXPECT_EQ(c.table->objectValueAt(c.table->tableColumns()[0], 1).stringValue(), "Name:b");

  // Queued before the modal loop begins and delivered inside it. Return presses the button with
  // the default role, whose done: stops the loop with 1.
  robot.press(ui::Key::Return);
  // 99 is neither of the two answers, so a code that was never assigned would show.
  int code = 99;
  robot.run([&] { code = NSApp().runModalForWindow(w); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(c.doneBy, c.btnOK);
  // Escape finds the button with the cancel role in the same way, and cancel: stops the second
  // session with 0.
  robot.press(ui::Key::Escape);
  robot.run([&] { code = NSApp().runModalForWindow(w); });
  EXPECT_EQ(code, 0);
}

TEST_F(AppKitTest, InterfaceFileThatDoesNotFitItsOwnerIsRefused) {
  // Each row breaks one rule of the file format. The rows with a faulty view lack btnOK as well,
  // yet their own fault is the one expected in the message, so a bad view is reported although
  // outlets are also missing.
  struct Case {
    std::string views;
    std::string message;
  } cases[] = {
      {"", "outlet \"btnOK\" is not in the file"},
      {R"(<dict><key>Kind</key><string>dial</string></dict>)", "view kind \"dial\" is unknown"},
      {R"(<dict><key>Kind</key><string>label</string><key>Outlet</key><string>table</string></dict>)",
       "outlet \"table\" is of another type"},
      {R"(<dict><key>Kind</key><string>button</string><key>Target</key><string>nobody</string></dict>)",
       "no object \"nobody\" to connect"},
      {R"(<dict><key>Kind</key><string>text</string><key>Frame</key><string>1 2</string></dict>)",
       "bad frame"},
      {R"(<dict><key>Kind</key><string>label</string><key>FontWeight</key><string>heavy</string></dict>)",
       "FontWeight \"heavy\" is not known"},
      {R"(<dict><key>Kind</key><string>label</string><key>TextColor</key><string>#12345</string></dict>)",
       "TextColor \"#12345\" is not a colour"},
  };
  for (const Case& k : cases) {
    // Declared before the controller and therefore destroyed after it: the controller's destructor
    // still closes its window, which this object owns.
    LoadedObjects out;
    FormController c;
    std::string error;
    std::string xml =
        "<dict><key>Name</key><string>Form</string><key>Views</key><array>" + k.views + "</array></dict>";
    EXPECT_FALSE(loadNibFromValue(interface(xml), "Form", c, out, &error));
    // The message is searched for, not compared whole, so the loader may put other words around
    // it.
    EXPECT_NE(error.find(k.message), std::string::npos) << error;
    EXPECT_FALSE(c.awokeWithOutlets);
  }
}

// The look keys reach the views, the window and the menu items; a file without them keeps the defaults.
TEST_F(AppKitTest, InterfaceFileLookReachesViewsWindowsAndMenus) {
  // Gives each view a different group of keys, so a value that lands on the wrong view fails the
  // comparison of the right one.
  const char* looks = R"(
<dict><key>Name</key><string>Form</string><key>Frame</key><string>0 0 300 200</string>
<key>MinSize</key><string>200 100</string><key>Resizable</key><true/><key>Views</key><array>
 <dict><key>Kind</key><string>text</string><key>Outlet</key><string>nameField</string>
  <key>Font</key><string>Times-Roman</string><key>FontSize</key><real>12</real><key>FontWeight</key><string>bold</string>
  <key>Alignment</key><string>right</string><key>TextColor</key><string>#3584e4</string></dict>
 <dict><key>Kind</key><string>table</string><key>Outlet</key><string>table</string>
  <key>Striped</key><true/><key>RowHeight</key><real>24</real><key>ColumnResizing</key><string>uniform</string></dict>
 <dict><key>Kind</key><string>button</string><key>Outlet</key><string>btnOK</string>
  <key>ControlSize</key><string>small</string></dict>
</array></dict>)";
  const char* menu = R"(<dict><key>Name</key><string>Edit</string><key>Items</key><array>
 <dict><key>Title</key><string>Copy</string><key>Outlet</key><string>copy</string><key>KeyEquivalent</key><string>c</string></dict>
 <dict><key>Title</key><string>Paste as Text</string><key>KeyEquivalent</key><string>v</string>
  <key>KeyModifiers</key><string>cmd shift</string></dict></array></dict>)";
  LoadedObjects out;
  FormController c;
  std::string error;
  ASSERT_TRUE(loadNibFromValue(interface(looks, menu), "Form", c, out, &error)) << error;
  const ui::Look& field = c.nameField->look();
  EXPECT_EQ(field.fontFamily, "Times-Roman");
  EXPECT_EQ(field.fontSize, 12);
  EXPECT_TRUE(field.bold);
  EXPECT_EQ(field.alignment, "right");
  // Each pair of hex digits becomes one channel divided by 255: 35 is red, 84 green and e4 blue.
  // Alpha is 1, and the last member marks the colour as set.
  EXPECT_EQ(field.textColor, (ui::Colour{0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0, 1, true}));
  EXPECT_TRUE(c.table->look().striped);
  EXPECT_EQ(c.table->look().rowHeight, 24);
  EXPECT_EQ(c.table->look().columnResizing, "uniform");
  EXPECT_EQ(c.btnOK->look().controlSize, "small");
  EXPECT_EQ(c.btnOK->look().fontSize, 0) << "the size follows the control size";
  // The first two numbers are MinSize and the final true is Resizable; the zeros between them are
  // values the file does not give.
  EXPECT_EQ(out.windows[0]->windowLook(), (ui::WindowLook{200, 100, 0, 0, true}));
  ASSERT_EQ(out.menus.size(), 1u);
  EXPECT_EQ(out.menus[0]->itemAt(0)->keyEquivalent(), "c");
  // The Copy item names no modifiers in the file, so a key equivalent alone means Command.
  EXPECT_EQ(out.menus[0]->itemAt(0)->keyEquivalentModifiers(), "cmd");
  EXPECT_EQ(out.menus[0]->itemAt(1)->keyEquivalentModifiers(), "cmd shift");

  LoadedObjects plain;
  FormController d;
  ASSERT_TRUE(loadNibFromValue(interface(kForm), "Form", d, plain, &error)) << error;
  // kForm gives a RowHeight to its table but no look key to the field, so the field's look must
  // equal a default-built one.
  EXPECT_EQ(d.nameField->look(), ui::Look{});
  EXPECT_EQ(plain.windows[0]->windowLook(), ui::WindowLook{});
}

TEST_F(AppKitTest, TypingGoesThroughTheFormatterAndARefusalKeepsTheText) {
  FormController c;
  load(c, interface(kForm));
  c.window()->makeKeyAndOrderFront();
  c.nameField->setFormatter(std::make_unique<ThreeBytes>());
  // The formatter is asked at each character: "a", "ab" and "abc" pass, then "d" would make four
  // bytes and is refused alone.
  robot.type("nameField", "abcd").drain();
  EXPECT_EQ(c.nameField->stringValue(), "abc");
  robot.paste("nameField", "xy").drain();  // focus is kept, the caret is at the end: refused whole
  EXPECT_EQ(c.nameField->stringValue(), "abc");
  robot.press(ui::Key::Delete).type("nameField", "é").drain();  // "ab" + two bytes: refused
  EXPECT_EQ(c.nameField->stringValue(), "ab");
  // With "ab" selected the two bytes of the next letter replace it, so the formatter sees two
  // bytes instead of four.
  c.nameField->selectText();
  robot.type("nameField", "é").drain();  // replaces the selected text
  EXPECT_EQ(c.nameField->stringValue(), "é");
  c.nameField->selectText();
  // Replacing the selection would still leave four bytes, so the paste is refused and the old text
  // stays.
  robot.paste("nameField", "1234").drain();
  EXPECT_EQ(c.nameField->stringValue(), "é");
}

TEST_F(AppKitTest, NumberFieldShowsTheFormattersTextOnceEditingEnds) {
  FormController c;
  load(c, interface(kForm));
  c.window()->makeKeyAndOrderFront();
  auto numbers = std::make_unique<NSNumberFormatter>();
  numbers->setFormat("#,##0");
  c.nameField->setFormatter(std::move(numbers));
  robot.type("nameField", "12345").drain();
  // During the edit the text stays as typed; a grouping comma put in now would move characters
  // under the caret.
  EXPECT_EQ(c.nameField->stringValue(), "12345");
  robot.select("table", 0).drain();  // focus moves on: the edit ends
  EXPECT_EQ(c.nameField->stringValue(), "12,345");
  // The object value is the number itself, so it can be read without taking the comma out again.
  EXPECT_EQ(c.nameField->objectValue().intValue(), 12345);
}

TEST_F(AppKitTest, TableSelectionDoubleClickKeysAndReload) {
  FormController c;
  load(c, interface(kForm));
  c.window()->makeKeyAndOrderFront();
  robot.select("table", 1).drain();
  EXPECT_EQ(c.table->selectedRow(), 1);
  // The first Down goes from row 1 to 2 and the second stays there, as 2 is the last of three
  // rows.
  robot.press(ui::Key::Down).press(ui::Key::Down).drain();
  EXPECT_EQ(c.table->selectedRow(), 2);
  // A double click sends the table's DoubleAction, open:, which notes the clicked row.
  robot.doubleClick("table", 0).drain();
  EXPECT_EQ(c.opened, 0);
  robot.select("table", 7).drain();  // below the last row
  EXPECT_EQ(c.table->selectedRow(), -1);
  c.table->selectRow(2);
  // The selected row is taken from the data without telling the table, so its selection points
  // past the end until reloadData.
  c.rows.pop_back();
  // Counted after selectRow, so any notice that selection sent is left out and the reload alone
  // must add one.
  int before = c.selectionChanges;
  c.table->reloadData();
  EXPECT_EQ(c.table->selectedRow(), -1);
  EXPECT_EQ(c.selectionChanges, before + 1);
  robot.then("nothing", [] {}).drain();
  const auto& ops = c.window()->recorder().ops();
  // A drawn cell is named by table, row and column, so the search finds the text of row 1 under
  // Name wherever it stands in the list.
  EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [](const ui::DrawOp& op) {
    return op.view == "table[1].Name" && op.text == "Name:b";
  }));
}

// A two-level tree: "Device" with two children, then "PC-Fax" with none.
class Tree : public NSOutlineViewDataSource {
 public:
  struct Node {
    std::string name;
    // A vector of the type still being defined; the standard library allows this for std::vector
    // since C++17.
    std::vector<Node> children;
  };
  Node root{"", {{"Device", {{"Fax Group", {}}, {"Server", {}}}}, {"PC-Fax", {}}}};
  static const Node& of(const void* item, const Node& root) {
    // A null item means the invisible root, so the same lookup serves the top rows and their
    // children.
    return item ? *static_cast<const Node*>(item) : root;
  }
  int outlineViewNumberOfChildren(const void* item) override {
    return static_cast<int>(of(item, root).children.size());
  }
  const void* outlineViewChild(int i, const void* item) override {
    // The node's own address is the item. It holds only while the vectors are unchanged: adding or
    // removing children could move the nodes an outline still refers to.
    return &of(item, root).children[static_cast<size_t>(i)];
  }
  bool outlineViewIsItemExpandable(const void* item) override { return !of(item, root).children.empty(); }
  core::Value outlineViewObjectValue(NSTableColumn*, const void* item) override {
    return of(item, root).name;
  }
};

TEST_F(AppKitTest, OutlineRowsFollowExpansion) {
  // Declared before the outline so that it outlives it; the outline keeps the data source and item
  // pointers into the tree.
  Tree tree;
  NSOutlineView outline;
  outline.setOutlineDataSource(&tree);
  EXPECT_EQ(outline.numberOfRows(), 2);
  const void* device = outline.itemAtRow(0);
  // Fax Group and Server come in below Device and push PC-Fax from row 1 to row 3, which makes
  // four rows.
  outline.expandItem(device);
  ASSERT_EQ(outline.numberOfRows(), 4);
  // This data source ignores the column, so a null one is enough.
  EXPECT_EQ(outline.objectValueAt(nullptr, 2).stringValue(), "Server");
  // Levels count from zero at the top, so a child of Device is at 1.
  EXPECT_EQ(outline.levelForRow(2), 1);
  EXPECT_EQ(outline.rowForItem(outline.itemAtRow(3)), 3);
  // Once Device is collapsed there are rows 0 and 1, so index 3 no longer exists and nothing stays
  // selected.
  outline.selectRow(3);
  outline.collapseItem(device);
  EXPECT_EQ(outline.numberOfRows(), 2);
  EXPECT_EQ(outline.selectedRow(), -1);  // the selected row is gone
}

TEST_F(AppKitTest, ContextMenuSelectsTheRowAndIsValidated) {
  FormController c;
  load(c, interface(kForm));
  c.window()->makeKeyAndOrderFront();
  auto menu = std::make_unique<NSMenu>("context");
  menu->addItem("Open", "open:")->setTarget(&c);
  // No target is given, so its action is looked for along the responder chain, where nobody has
  // nowhere: and validation disables the item.
  menu->addItem("Nowhere", "nowhere:");
  c.table->setMenu(std::move(menu));
  // Opening the menu over row 2 selects that row first, so the chosen command acts on what was
  // pointed at.
  robot.contextMenu("table", 2, "Open").drain();
  EXPECT_EQ(c.table->selectedRow(), 2);
  EXPECT_EQ(c.opened, -1);  // open: ran (no click, so no clicked row)
  c.table->menu()->update();
  EXPECT_FALSE(c.table->menu()->itemWithTitle("Nowhere")->isEnabled());
}

// A view that implements copy: and a controller and delegate with their own actions.
class CopyView : public NSView {
 public:
  CopyView() {
    setIdentifier("box");
    addAction("copy:", [this](NSObject*) { ++copies; });
  }
  int copies = 0;
};

// Is a responder besides the application's delegate, so about: can be found here when no view,
// window or controller takes it.
class Delegate : public NSResponder, public NSApplicationDelegate {
 public:
  Delegate() {
    addAction("about:", [this](NSObject*) { ++abouts; });
  }
  TerminateReply applicationShouldTerminate(NSApplication&) override { return reply; }
  bool applicationShouldTerminateAfterLastWindowClosed(NSApplication&) override { return true; }
  void applicationWillTerminate(NSApplication&) override { ++willTerminate; }
  int abouts = 0, willTerminate = 0;
  // Read at each request to terminate, so a test can refuse first and agree later.
  TerminateReply reply = TerminateReply::Now;
};

class Saver : public NSWindowController {
 public:
  // No file of this name is loaded, since window() is never called: the test attaches the
  // controller to a window it built itself.
  Saver() : NSWindowController("none") {
    addAction("save:", [this](NSObject*) { ++saves; });
  }
  // Judges save: alone and lets other actions through, so its answer cannot disable them by
  // mistake.
  bool validateMenuItem(NSMenuItem& item) override { return item.action() != "save:" || canSave; }
  int saves = 0;
  bool canSave = true;
};

TEST_F(AppKitTest, NilTargetedActionsFollowTheResponderChainAndUnreachedItemsAreDisabled) {
  NSWindow w;
  w.setTitle("Main");
  Saver saver;
  // Puts the controller into the window's responder chain, which is how save: reaches it from the
  // menu.
  w.setWindowController(&saver);
  auto* box = static_cast<CopyView*>(w.contentView().addSubview(std::make_unique<CopyView>()));
  auto field = std::make_unique<NSTextField>();
  field->setIdentifier("field");
  // The field sits inside the view that copies, so a search starting at the focused field passes
  // through that view.
  NSTextField* f = static_cast<NSTextField*>(box->addSubview(std::move(field)));
  w.makeKeyAndOrderFront();
  w.makeFirstResponder(f);
  Delegate d;
  NSApp().setDelegate(&d);
  NSMenu menu("MainMenu");
  auto edit = std::make_unique<NSMenu>("Edit");
  // None of these four items has a target. They are answered by the box, the controller, the
  // application's delegate and nobody, in this order.
  edit->addItem("Copy", "copy:");
  edit->addItem("Save", "save:");
  edit->addItem("About", "about:");
  edit->addItem("Nothing", "nothing:");
  menu.addItem("Edit", {})->setSubmenu(std::move(edit));
  NSApp().setMainMenu(&menu);

  EXPECT_TRUE(robot.isMenuEnabled("Edit/Copy"));
  EXPECT_TRUE(robot.isMenuEnabled("Edit/Save"));
  EXPECT_TRUE(robot.isMenuEnabled("Edit/About"));
  EXPECT_FALSE(robot.isMenuEnabled("Edit/Nothing"));
  // Validation is asked again at each query, so a changed flag shows without rebuilding the menu.
  saver.canSave = false;
  EXPECT_FALSE(robot.isMenuEnabled("Edit/Save"));
  saver.canSave = true;
  robot.chooseMenu("Edit/Copy").chooseMenu("Edit/Save").chooseMenu("Edit/About").drain();
  EXPECT_EQ(box->copies, 1);
  EXPECT_EQ(saver.saves, 1);
  EXPECT_EQ(d.abouts, 1);
  // Focus outside the view that copies: the action finds nobody.
  w.makeFirstResponder(nullptr);
  EXPECT_FALSE(robot.isMenuEnabled("Edit/Copy"));
  // The menu is a local variable, so the application must let go of it before it is destroyed.
  NSApp().setMainMenu(nullptr);
}

TEST_F(AppKitTest, TerminationAsksTheDelegateAndFollowsTheLastWindow) {
  Delegate d;
  NSApp().setDelegate(&d);
  // A refusal leaves the application running, and applicationWillTerminate is not sent; the count
  // of 1 at the end relies on that.
  d.reply = TerminateReply::Cancel;
  NSApp().terminate();
  EXPECT_FALSE(NSApp().isTerminated());
  d.reply = TerminateReply::Now;
  NSWindow a, b;
  a.makeKeyAndOrderFront();
  b.makeKeyAndOrderFront();
  a.close();
  // Whether the last window has closed is settled by queued work, so the engine must run before
  // the result is read. Window b is still open here.
  ui::engine().runUntilIdle();
  EXPECT_FALSE(NSApp().isTerminated());
  // Closed, and another window shown by the same work (a selector, then the main window): not the last.
  b.close();
  a.makeKeyAndOrderFront();
  ui::engine().runUntilIdle();
  EXPECT_FALSE(NSApp().isTerminated());
  // No window is shown again this time, so the same queued check now ends the application.
  a.close();
  ui::engine().runUntilIdle();
  EXPECT_TRUE(NSApp().isTerminated());
  EXPECT_EQ(d.willTerminate, 1);
}

TEST_F(AppKitTest, AlertsAndSheetsAnswerByPosition) {
  // The answers wait in order for the next four alerts, three by value and the last by button
  // title. The values 1, 0 and -1 stand for the first, second and third button of a panel.
  robot.answer(1).answer(0).answer(-1).answer("Two");
  EXPECT_EQ(runAlertPanel("m", "i"), 1);
  EXPECT_EQ(runAlertPanel("m", "i", "Yes", "Cancel"), 0);
  EXPECT_EQ(runAlertPanel("m", "i", "Save", "Cancel", "Don't Save"), -1);
  // Used twice, first as a modal alert and then as a sheet, so its buttons must survive the first
  // showing.
  NSAlert a;
  a.setMessageText("%@ %d");  // texts are never formats
  a.addButtonWithTitle("One");
  a.addButtonWithTitle("Two");
  EXPECT_EQ(a.runModal(), NSAlertSecondButtonReturn);
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message, "%@ %d");
  NSWindow w;
  w.setTitle("Main");
  w.makeKeyAndOrderFront();
  int got = 0;
  // The call returns with the sheet still open; the callback runs when the queued answer is
  // delivered in drain, which is why got is read after that.
  a.beginSheetModalForWindow(&w, [&](int r) { got = r; });
  robot.answer("One").drain();
  EXPECT_EQ(got, NSAlertFirstButtonReturn);
}

}  // namespace

namespace {

// A slider whose knob follows a drag that starts on it; a press beside the knob does nothing.
class Slider : public NSView {
 public:
  Slider() : NSView("slider") {
    setIdentifier("slider");
    setFrame({20, 10, 100, 16});
    // With a width of 100 and a maximum of 100 one point is one unit, so the value 30 puts the
    // knob at x 20 + 30 = 50.
    setMaxValue(100);
  }
  double knobX() const { return frameInWindow().x + doubleValue(); }
  bool mouseDown(const ui::InputEvent& e) override {
    // The knob can be gripped up to 4 points to either side, so at 50 it takes presses from 46 to
    // 54.
    m_held = std::abs(e.x - knobX()) <= 4;
    log.push_back(m_held ? "grab" : "miss");
    return m_held;
  }
  bool mouseDragged(const ui::InputEvent& e) override {
    // Follows the pointer from the frame's left edge and stops at the ends, so a drag far to the
    // right gives the maximum.
    if (m_held) setDoubleValue(std::clamp(e.x - frameInWindow().x, 0.0, maxValue()));
    return m_held;
  }
  bool mouseUp(const ui::InputEvent&) override {
    // The log entry depends on m_held, so it must be written before the flag is cleared on the
    // next line.
    log.push_back(m_held ? "release " + std::to_string(intValue()) : "up");
    m_held = false;
    return true;
  }
  std::vector<std::string> log;

 private:
  bool m_held = false;
};

ui::InputEvent pointerAt(ui::InputEvent::Type t, ui::Window* w, double x, double y) {
  ui::InputEvent e;
  e.type = t;
  e.window = w;
  e.x = x;
  e.y = y;
  return e;
}

// Pointer events at points of a form: which hooks and actions they reach, and what keeps a
// person (and so the robot) from reaching a view there.
TEST_F(AppKitTest, PointerEventsReachTheTopmostReachableViewUnderThePoint) {
  using T = ui::InputEvent::Type;
  // OK covers x 200 to 280 and y 160 to 188. Its left and top edges belong to it and its right and
  // bottom ones do not, so (200, 160) presses it and (280, 188) misses. A release at y 195 is
  // outside and sends no action, though the press was inside.
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> path;  // press, drags, release
    const char* setUp;                            // "", "disable", "hide", "sheet"
    int done;                                     // OK button actions
    // Row 0 is selected beforehand. Height 109.5 lies in row 1; the header at 72 leaves row 0
    // selected; 143.5 is past the third row, which ends at 135, yet inside the table, and clears
    // the selection.
    int selectedRow;                              // table selection after (-2: not looked at)
    // The drag ends at y 30, below the slider's frame, and still reaches it because the press
    // began there. The value becomes 90 - 20 = 70. A press at 80 is 30 points from the knob and is
    // only logged as a miss.
    std::vector<std::string> sliderLog;
    double sliderValue;
    const char* why;  // the robot's refusal at the OK button's place
  } cases[] = {
      {"inside the button", {{240, 174}, {240, 174}}, "", 1, -2, {}, 30, ""},
      {"on its top-left edge", {{200, 160}, {200, 160}}, "", 1, -2, {}, 30, ""},
      {"just past its bottom-right edge", {{280, 188}, {280, 188}}, "", 0, -2, {}, 30, ""},
      {"released outside the button", {{240, 174}, {240, 195}}, "", 0, -2, {}, 30, ""},
      {"on a disabled button", {{240, 174}, {240, 174}}, "disable", 0, -2, {}, 30, "is disabled or hidden"},
      {"on a hidden button", {{240, 174}, {240, 174}}, "hide", 0, -2, {}, 30, "is disabled or hidden"},
      {"on a button covered by a sheet", {{240, 174}, {240, 174}}, "sheet", 0, -2, {}, 30, ""},
      // The table's rows start below its 24-point column header, where they are drawn.
      {"on a table row", {{100, 84 + 17 * 1.5}, {100, 84 + 17 * 1.5}}, "", 0, 1, {}, 30, ""},
      {"on the table's header", {{100, 72}, {100, 72}}, "", 0, 0, {}, 30, ""},
      {"below the table's last row", {{100, 84 + 17 * 3.5}, {100, 84 + 17 * 3.5}}, "", 0, -1, {}, 30, ""},
      {"a drag from the slider's knob",
       {{50, 18}, {60, 18}, {90, 30}, {90, 30}},
       "",
       0,
       -2,
       {"grab", "release 70"},
       70,
       ""},
      {"a drag beside the knob", {{80, 18}, {90, 18}, {90, 18}}, "", 0, -2, {"miss", "up"}, 30, ""},
  };
  for (const Case& c : cases) {
    // SetUp ran once for the whole test, so each case clears the windows and sheets of the one
    // before.
    ui::engine().reset();
    FormController form;
    load(form, interface(kForm));
    NSWindow* w = form.window();
    auto* slider = static_cast<Slider*>(w->contentView().addSubview(std::make_unique<Slider>()));
    slider->setDoubleValue(30);
    w->makeKeyAndOrderFront();
    // Gives the cases a known selection, so "unchanged" and "cleared" can be told apart.
    form.table->selectRow(0);
    int done = 0;
    form.addAction("done:", [&](NSObject*) { ++done; });
    std::string setUp = c.setUp;
    if (setUp == "disable") form.btnOK->setEnabled(false);
    if (setUp == "hide") form.btnOK->setHidden(true);
    if (setUp == "sheet") ui::engine().beginSheet({"Saved.", "", {"OK"}}, w, [](int) {});
    for (size_t i = 0; i < c.path.size(); ++i) {
      // The first point is the press and the last the release; points between them are drags, so a
      // path of two has no drag.
      T type = i == 0 ? T::PointerDown : i + 1 == c.path.size() ? T::PointerUp : T::PointerDragged;
      ui::deliver(pointerAt(type, w, c.path[i].first, c.path[i].second));
    }
    EXPECT_EQ(done, c.done) << c.what;
    if (c.selectedRow != -2) {
      EXPECT_EQ(form.table->selectedRow(), c.selectedRow) << c.what;
    }
    EXPECT_EQ(slider->log, c.sliderLog) << c.what;
    EXPECT_EQ(slider->doubleValue(), c.sliderValue) << c.what;
    // The reason column is not compared for the sheet case, where the window as a whole is
    // blocked.
    if (setUp != "sheet") {
      std::string why = ui::whyUnreachable(*form.btnOK, 240, 174);
      // A search for empty text succeeds in any string, so this check says nothing for a reachable
      // button; the next one requires both texts to be empty or neither.
      EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
      EXPECT_EQ(why.empty(), std::string(c.why).empty()) << c.what << ": " << why;
    }
    if (setUp == "sheet") {
      // The sheet is answered before its window goes out of scope, and the answer must also take
      // it off the window.
      robot.answer(1).drain();
      EXPECT_FALSE(ui::engine().hasSheet(w));
    }
  }
}

// What keeps the robot from a view it names: the same things that keep a person from it.
TEST_F(AppKitTest, TheRobotReachesAViewOnlyWhereAPersonCould) {
  FormController c;
  load(c, interface(kForm));
  NSWindow* w = c.window();
  w->makeKeyAndOrderFront();
  c.btnOK->setFrame({280, 160, 80, 28});  // mostly past the window's right edge: its centre is outside
  EXPECT_NE(ui::whyUnreachable(*c.btnOK, 320, 174).find("\"btnOK\" is outside its window"),
            std::string::npos);
  auto cover = std::make_unique<NSView>("box");
  cover->setIdentifier("cover");
  // Spans the window's width from y 150 to 200 and is added last, so it lies over both buttons but
  // not over the name field, which ends at y 50.
  cover->setFrame({0, 150, 300, 50});
  w->contentView().addSubview(std::move(cover));
  EXPECT_EQ(ui::whyUnreachable(*w->find("btnCancel"), 150, 174), "\"btnCancel\" is covered by \"cover\"");
  // An empty reason means the view can be reached: the field's centre is free.
  EXPECT_EQ(ui::whyUnreachable(*c.nameField, 120, 39), "");
}

}  // namespace

namespace {

// Editing in a field by keys and shortcuts, step by step: "<" ">" arrows (a leading "S" holds
// shift), "home" "end", "bs" deletes backward, "del" forward, "^a" "^c" "^x" "^v" the shortcuts,
// and "t:..." types the text.
TEST_F(AppKitTest, FieldEditingMovesTheCaretByWholeCharactersThroughTheFormatter) {
  struct Case {
    const char* what;
    const char* start;
    std::vector<std::string> steps;
    // The limit applies to the result, not to the pasted part: "ab" and "cd" are short enough
    // alone but make four bytes together.
    bool threeBytes;        // the field takes at most three bytes
    const char* clipboard;  // the pasteboard before
    const char* text;       // after
    // Counted in UTF-8 bytes, not characters. "héllo" has six, so End gives 6, two steps left give
    // 4, and the typed X leaves the caret at 5.
    size_t caret;           // the selection after: location and length
    // Also in bytes: one emoji selected with shift-left counts as 4, from byte 1 to byte 5.
    size_t selected;
    const char* clipboardAfter;
  } cases[] = {
      {"caret moves, then typing inserts", "héllo", {"end", "<", "<", "t:X"}, false, "", "hélXlo", 5, 0, ""},
      {"a selection is replaced by typing",
       "abcdef",
       {"home", ">", "S>", "S>", "t:Z"},
       false,
       "",
       "aZdef",
       2,
       0,
       ""},
      {"the caret steps over a 4-byte character",
       "a😀b",
       {"home", ">", ">", "t:|"},
       false,
       "",
       "a😀|b",
       6,
       0,
       ""},
      {"shift-left selects the whole 4-byte character",
       "a😀b",
       {"end", "<", "S<"},
       false,
       "",
       "a😀b",
       1,
       4,
       ""},
      {"backspace takes the whole 4-byte character", "a😀b", {"end", "<", "bs"}, false, "", "ab", 1, 0, ""},
      {"forward delete takes the whole 4-byte character", "😀x", {"home", "del"}, false, "", "x", 0, 0, ""},
      {"a selection collapses to its end on right", "abc", {"^a", ">", "t:!"}, false, "", "abc!", 4, 0, ""},
      {"select all, cut, paste twice", "abc", {"^a", "^x", "^v", "^v"}, false, "", "abcabc", 6, 0, "abc"},
      {"copy a selection, paste it at the end",
       "hello",
       {"home", "S>", "S>", "^c", "end", "^v"},
       false,
       "",
       "hellohe",
       7,
       0,
       "he"},
      {"a paste the formatter refuses leaves the text", "ab", {"end", "^v"}, true, "cd", "ab", 2, 0, "cd"},
      {"a paste takes the first line only", "", {"^v"}, false, "one\ntwo", "one", 3, 0, "one\ntwo"},
      {"shift-home from the end selects all", "abc", {"end", "S<", "Shome"}, false, "", "abc", 0, 3, ""},
  };
  for (const Case& c : cases) {
    ui::engine().reset();
    // Each case starts from its own pasteboard text, so nothing copied by the case before can be
    // pasted here.
    ui::generalPasteboard().setString(c.clipboard);
    FormController form;
    load(form, interface(kForm));
    form.window()->makeKeyAndOrderFront();
    if (c.threeBytes) form.nameField->setFormatter(std::make_unique<ThreeBytes>());
    form.nameField->setStringValue(c.start);
    robot.type("nameField", "");  // clicked: focused with its text selected
    for (const std::string& step : c.steps) {
      // "S<" becomes shift and "<", and "Shome" becomes shift and "home". The typed texts begin
      // with "t:", so a capital S inside them is not taken for shift.
      bool shift = step.size() > 1 && step[0] == 'S';
      std::string key = shift ? step.substr(1) : step;
      unsigned mods = shift ? unsigned{ui::kShift} : 0u;
      if (key == "<") robot.press(ui::Key::Left, mods);
      if (key == ">") robot.press(ui::Key::Right, mods);
      if (key == "home") robot.press(ui::Key::Home, mods);
      if (key == "end") robot.press(ui::Key::End, mods);
      if (key == "bs") robot.press(ui::Key::Delete);
      if (key == "del") robot.press(ui::Key::ForwardDelete);
      if (key[0] == '^') robot.shortcut(key.substr(1));
      // Searching backwards from position 0 can match only at the start, so this is a test for the
      // prefix; what follows the two characters is typed.
      if (key.rfind("t:", 0) == 0) robot.type("nameField", key.substr(2));
    }
    // The steps have only been queued so far and run here in one go, so the focus and selection
    // carry over from step to step.
    robot.drain();
    EXPECT_EQ(form.nameField->stringValue(), c.text) << c.what;
    EXPECT_EQ(form.nameField->selection(), (Range{c.caret, c.selected})) << c.what;
    EXPECT_EQ(ui::generalPasteboard().string(), c.clipboardAfter) << c.what;
  }
}

}  // namespace

namespace {

// A list that gives its dragged rows as lines and takes dropped lines in at the row.
class Names : public NSTableViewDataSource {
 public:
  explicit Names(std::vector<std::string> rows, bool takesDrops = true)
      : rows(std::move(rows)), takes(takesDrops) {}
  int numberOfRowsInTableView(NSTableView&) override { return static_cast<int>(rows.size()); }
  core::Value tableView(NSTableView&, NSTableColumn*, int row) override {
    return core::Value(rows[static_cast<size_t>(row)]);
  }
  bool tableViewWriteRows(NSTableView&, const std::set<int>& which, ui::Pasteboard& pb) override {
    std::string lines;
    // A std::set runs in ascending order, so the lines follow the table's order whatever the order
    // of selection.
    for (int r : which) lines += rows[static_cast<size_t>(r)] + "\n";
    pb.setString(lines);
    return true;
  }
  bool tableViewAcceptDrop(NSTableView&, const ui::Pasteboard& pb, int row) override {
    // Refused before the list is touched, so a declined drop leaves no trace.
    if (!takes) return false;
    // A negative row means the drop was on no row, and the text goes to the end; otherwise it goes
    // in front of the row at that index.
    auto at = row < 0 ? rows.end() : rows.begin() + row;
    // Takes the first line and leaves the rest. Without a line break find gives npos, and substr
    // then returns the whole text.
    rows.insert(at, pb.string().substr(0, pb.string().find('\n')));
    return true;
  }
  std::vector<std::string> rows;
  bool takes;
};

// Rows dragged from one table to another: the drop target's data source takes them where they
// were dropped; a refused drop, or a drag within the same table, changes nothing.
TEST_F(AppKitTest, RowsDragFromOneTableToAnother) {
  // The accepted drop puts Office behind the two rows already there; the refused one must leave
  // them as they were.
  struct Case {
    int row;
    bool takes;
    std::vector<std::string> after;
  } cases[] = {
      {1, true, {"Fax Group", "Server", "Office"}},
      {0, false, {"Fax Group", "Server"}},
  };
  for (const Case& c : cases) {
    NSWindow w;
    w.setTitle("Groups");
    w.setFrame({0, 0, 420, 200});
    Names left({"Home", "Office"}), right({"Fax Group", "Server"}, c.takes);
    // The content view takes ownership of the table, so the raw pointer returned stays good only
    // as long as the window.
    auto addTable = [&](const char* id, double x, Names* names) {
      auto t = std::make_unique<NSTableView>();
      t->setIdentifier(id);
      t->setFrame({x, 20, 180, 120});
      t->setDataSource(names);
      return static_cast<NSTableView*>(w.contentView().addSubview(std::move(t)));
    };
    NSTableView* from = addTable("left", 20, &left);
    addTable("right", 220, &right);
    w.makeKeyAndOrderFront();
    robot.dragRow("left", c.row, "right").drain();
    EXPECT_EQ(right.rows, c.after) << c.row;
    // A drop copies the row: neither data source takes it out of the list it came from.
    EXPECT_EQ(left.rows, (std::vector<std::string>{"Home", "Office"}));
    EXPECT_FALSE(from->isDragging()) << "the release ends the drag";
  }
}

// Two lists that move rows by a typed drag: the source declares the type with itself as owner and
// names its rows; the drop side takes only the other list's rows of that type.
class TypedList : public NSTableViewDataSource {
 public:
  static constexpr const char* kType = "TestRowsType";
  TypedList(std::vector<std::string> rows, TypedList* other = nullptr)
      : rows(std::move(rows)), other(other) {}
  int numberOfRowsInTableView(NSTableView&) override { return static_cast<int>(rows.size()); }
  core::Value tableView(NSTableView&, NSTableColumn*, int row) override {
    return core::Value(rows[static_cast<size_t>(row)]);
  }
  bool tableViewWriteRows(NSTableView&, const std::set<int>& which, ui::Pasteboard& pb) override {
    // The list's address comes first and the row numbers follow, separated by spaces, so dragging
    // rows 1, 3 and 4 writes the address and then "1 3 4".
    std::string data = std::to_string(reinterpret_cast<std::uintptr_t>(this));
    for (int r : which) data += " " + std::to_string(r);
    // The type is declared with this list as its owner before the data is set; the drop side tells
    // by the owner whose rows they are.
    pb.declareTypes({kType}, this);
    return pb.setData(data, kType);
  }
  bool tableViewAcceptDrop(NSTableView&, const ui::Pasteboard& pb, int) override {
    std::optional<std::string> data = pb.dataForType(kType);
    // A list's own rows have itself as owner, not the other list, so a drop within one table is
    // refused here, as is a pasteboard without this type.
    if (!data || pb.owner() != other) return false;
    std::istringstream in(*data);
    // Read to get past the address at the front; without it the loop below would take the address
    // for a row number.
    std::uintptr_t from;
    in >> from;
    // Looks the names up in the source list by index and stops when no further number can be read.
    for (int r; in >> r;) dropped.push_back(other->rows[static_cast<size_t>(r)]);
    return true;
  }
  std::vector<std::string> rows, dropped;
  TypedList* other;
};

// A typed drag carries the selected rows; a table that registered the type sees drops of its own rows
// (which its data source refuses here), and one that registered another type refuses the drag itself.
TEST_F(AppKitTest, TypedDragsCarryTheSelectedRowsToTablesRegisteredForTheirType) {
  // The cases differ in the target and in the type the right table registers. Rows 1, 3 and 4 are
  // "b", "d" and "e"; the other two cases must add nothing to either list.
  struct Case {
    std::string to, registered;
    std::vector<std::string> right, left;
  } cases[] = {
      {"right", TypedList::kType, {"b", "d", "e"}, {}},
      {"right", "OtherType", {}, {}},
      {"left", TypedList::kType, {}, {}},
  };
  for (const Case& c : cases) {
    NSWindow w;
    w.setTitle("Lists");
    w.setFrame({0, 0, 420, 200});
    TypedList left({"a", "b", "c", "d", "e"}), right({});
    // Each list must know the other, so they are linked after both exist.
    left.other = &right;
    right.other = &left;
    auto addTable = [&](const char* id, double x, TypedList* list, const std::string& type) {
      auto t = std::make_unique<NSTableView>();
      t->setIdentifier(id);
      t->setFrame({x, 20, 180, 120});
      t->setDataSource(list);
      t->setAllowsMultipleSelection(true);
      // The left table registers the lists' type in each case, so in the last one the refusal
      // comes from its data source and not from the table.
      t->registerForDraggedTypes({type});
      return static_cast<NSTableView*>(w.contentView().addSubview(std::move(t)));
    };
    NSTableView* from = addTable("left", 20, &left, TypedList::kType);
    addTable("right", 220, &right, c.registered);
    w.makeKeyAndOrderFront();
    robot.dragRows("left", {1, 3, 4}, c.to).drain();
    EXPECT_EQ(right.dropped, c.right) << c.to << " " << c.registered;
    EXPECT_EQ(left.dropped, c.left) << "a list's own rows are offered to it and refused";
    EXPECT_EQ(from->selectedRowIndexes(), (std::set<int>{1, 3, 4})) << "the drag keeps the selection";
    EXPECT_FALSE(from->isDragging());
  }
}

// Columns carry the interface file's sort prototypes; a descriptor sorts stably, reversed too.
TEST_F(AppKitTest, SortDescriptorPrototypesComeFromTheInterfaceFileAndSortStably) {
  FormController c;
  std::string form = kForm;
  // Adds the sort keys to the one column of kForm. If its identifier line is ever written
  // differently, find returns npos and replace throws std::out_of_range instead of testing an
  // unchanged form.
  form.replace(
      form.find("<key>Identifier</key><string>Name</string>"),
      std::string("<key>Identifier</key><string>Name</string>").size(),
      "<key>Identifier</key><string>Name</string><key>SortKey</key><string>n</string>"
      "<key>SortAscending</key><false/><key>SortSelector</key><string>localizedStandardCompare:</string>");
  load(c, interface(form));
  const auto& proto = c.table->tableColumnWithIdentifier("Name")->sortDescriptorPrototype();
  ASSERT_TRUE(proto);
  EXPECT_EQ(*proto, NSSortDescriptor("n", false, "localizedStandardCompare:"));
  using Item = std::pair<std::string, int>;
  // The number is the starting position; it tells the two equal "a10" entries apart, which is what
  // shows whether a sort is stable.
  std::vector<Item> items{{"a10", 0}, {"a2", 1}, {"a10", 2}, {"B", 3}};
  auto value = [](const Item& i, const std::string&) { return std::optional<std::string>(i.first); };
  std::vector<Item> up = items;
  // The prototype is descending, so its reverse sorts upwards: "B" before "a", and "a2" before
  // "a10" because digits compare as a number.
  proto->reversedSortDescriptor().sortStable(up, value);
  EXPECT_EQ(up, (std::vector<Item>{{"B", 3}, {"a2", 1}, {"a10", 0}, {"a10", 2}}));
  std::vector<Item> down = items;
  proto->sortStable(down, value);
  // Not the ascending list read backwards: the equal entries 0 and 2 keep their order in this
  // direction too.
  EXPECT_EQ(down, (std::vector<Item>{{"a10", 0}, {"a10", 2}, {"a2", 1}, {"B", 3}}));
  NSSortDescriptor folded("n", true, "caseInsensitiveCompare:");
  // By character codes "B" would come before "a"; ignoring case puts "a" first.
  EXPECT_LT(folded.compareObject(std::string("a"), std::string("B")), 0);
  EXPECT_LT(folded.compareObject(std::nullopt, std::string("")), 0) << "a missing value comes first";
}

// Return in a field reaches the delegate as "insertNewline:" before the default button; a matrix of
// one row tells its cells by column.
class NewlineDelegate : public NSTextFieldDelegate {
 public:
  bool controlTextViewDoCommandBySelector(NSTextField&, const std::string& selector) override {
    commands.push_back(selector);
    // True means the delegate has dealt with the command, so Return goes no further; false passes
    // it on to the default button.
    return take;
  }
  std::vector<std::string> commands;
  bool take = true;
};

TEST_F(AppKitTest, ReturnInAFieldIsADelegateCommandFirstAndMatrixCellsCountByColumn) {
  for (bool take : {true, false}) {
    FormController c;
    load(c, interface(kForm));
    NewlineDelegate d;
    d.take = take;
    c.nameField->setDelegate(&d);
    c.showWindow();
    robot.type("nameField", "x").press(ui::Key::Return);
    // A Return the delegate keeps presses no button, so nothing would end the modal loop; the
    // queued click on Cancel stops it with 0.
    if (take) robot.click("btnCancel");
    int code = NSApp().runModalForWindow(c.window());
    EXPECT_EQ(d.commands, std::vector<std::string>{"insertNewline:"});
    EXPECT_EQ(code, take ? 0 : 1) << "only an unhandled Return reaches the default button";
  }
  NSMatrix m;
  // Added right to left on purpose: the order of the subviews is then the opposite of the order of
  // the columns, and only positions give the right cell.
  for (double x : {120.0, 0.0}) {
    auto b = std::make_unique<NSButton>(NSButton::Type::Radio);
    b->setFrame({x, 0, 100, 18});
    m.addSubview(std::move(b));
  }
  m.selectCellAtColumn(1);
  EXPECT_EQ(m.selectedColumn(), 1);
  EXPECT_EQ(m.selectedRow(), 0) << "the cell at the right is the first subview";
  // Two buttons make columns 0 and 1, so column 2 does not exist and the call reports failure.
  EXPECT_FALSE(m.selectCellAtColumn(2));
}

}  // namespace

namespace {

// A table longer than its frame: the wheel scrolls it within its rows, and a row the robot selects
// is scrolled into view first, as a person would before clicking it.
TEST_F(AppKitTest, TablesScrollByTheWheelAndToTheRowAPersonClicks) {
  FormController c;
  // Ten rows against room for three, so the first visible row can be at most 10 - 3 = 7.
  c.rows = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  load(c, interface(kForm));
  NSWindow* w = c.window();
  w->makeKeyAndOrderFront();
  c.table->reloadData();
  ui::InputEvent wheel;
  wheel.type = ui::InputEvent::Type::Scroll;
  wheel.window = w;
  wheel.x = 100;
  wheel.y = 100;
  struct Case {
    double scrollY;
    int first;
  } scrolls[] = {{3, 3}, {10, 7}, {-2, 5}, {-9, 0}};  // 90 points less the header show 3 rows of 17
  for (const Case& s : scrolls) {
    // The amounts add up from case to case, so their order matters: 0 + 3 = 3, then 13 is held at
    // 7, then 7 - 2 = 5, then -4 is held at 0.
    wheel.scrollY = s.scrollY;
    EXPECT_TRUE(ui::deliver(wheel));
    EXPECT_EQ(c.table->firstVisibleRow(), s.first) << s.scrollY;
  }
  robot.select("table", 9).drain();
  EXPECT_EQ(c.table->selectedRow(), 9);
  // Row 9 is the last, so it comes into view with 7 at the top.
  EXPECT_EQ(c.table->firstVisibleRow(), 7);
  robot.select("table", 1).drain();
  EXPECT_EQ(c.table->selectedRow(), 1);
  // Row 1 was above the visible part; the table scrolls up just far enough to make it the first
  // row shown.
  EXPECT_EQ(c.table->firstVisibleRow(), 1);
  // The point is half a row below the header, where row 0 would be without scrolling; the scroll
  // position must be added.
  EXPECT_EQ(c.table->rowAtPoint(100, 84 + 17 * 0.5), 1);  // below the 24-point header
}

}  // namespace

namespace {

TEST_F(AppKitTest, FrameSavedUnderANameComesBackAndBadStoredFramesAreIgnored) {
  testsupport::PreferencesFolder prefs;
  // The shared defaults are reset once the test's own folder stands, and again at the end, so the
  // frames stored here stay out of other tests.
  core::UserDefaults::reset();
  NSWindow w;
  w.setFrame({30, 40, 700, 500});
  EXPECT_FALSE(w.isDocumentEdited());
  w.setDocumentEdited(true);
  EXPECT_TRUE(w.isDocumentEdited());
  ASSERT_TRUE(w.saveFrameUsingName("LastFrame"));
  NSWindow other;
  other.setFrame({0, 0, 100, 100});
  // Nothing is stored under this name, so the call fails and must leave the frame set just before.
  EXPECT_FALSE(other.setFrameUsingName("Unknown"));
  EXPECT_EQ(other.frame(), (ui::Rect{0, 0, 100, 100}));
  ASSERT_TRUE(other.setFrameUsingName("LastFrame"));
  EXPECT_EQ(other.frame(), (ui::Rect{30, 40, 700, 500}));
  // Each text fails at another point: too few numbers, a size of zero or less, a fifth number,
  // letters, a size beyond the limit, and "nan", which is read as a number but fails the range
  // check.
  for (const char* bad :
       {"", "1 2 3", "1 2 0 5", "1 2 -3 5", "1 2 3 4 5", "a b c d", "1 2 1e9 4", "nan 2 3 4"}) {
    // Writes the entry directly, so the key must carry the same prefix that saving and restoring
    // put before the name.
    core::UserDefaults::standard()->setObject(core::Value(std::string(bad)), "NSWindow Frame Bad");
    EXPECT_FALSE(other.setFrameUsingName("Bad")) << bad;
  }
  EXPECT_EQ(other.frame(), (ui::Rect{30, 40, 700, 500}));
  core::UserDefaults::reset();
}

}  // namespace

namespace {

// A table whose "content" is bound to an array controller shows its objects and follows their
// changes; unbinding, or the controller going away first, leaves the table with no rows.
TEST_F(AppKitTest, ATableBoundToAnArrayControllerShowsItsObjects) {
  NSWindow w;
  w.setFrame({0, 0, 300, 200});
  auto t = std::make_unique<NSTableView>();
  t->setIdentifier("recipients");
  t->setFrame({10, 10, 280, 150});
  auto column = std::make_unique<NSTableColumn>();
  column->setColumnIdentifier("Name");
  column->setFrame({0, 0, 280, 150});
  t->addSubview(std::move(column));
  auto* table = static_cast<NSTableView*>(w.contentView().addSubview(std::move(t)));
  NSTableColumn* name = table->tableColumnWithIdentifier("Name");
  ASSERT_NE(name, nullptr);

  auto controller = std::make_unique<NSArrayController>();
  // Makes an object with one entry, Name; the column finds its text through its identifier, which
  // is the same word.
  auto row = [](const char* n) {
    core::Dict d;
    d.set("Name", std::string(n));
    return core::Value(std::move(d));
  };
  controller->setContent({row("Ann"), row("Bob"), row("Cy")});
  table->bind("content", controller.get(), "selection");  // not a key path this façade binds
  // The binding with the other key path was ignored, so no controller is attached.
  EXPECT_EQ(table->contentController(), nullptr);
  table->bind("content", controller.get(), "arrangedObjects");
  EXPECT_EQ(table->contentController(), controller.get());
  ASSERT_EQ(table->numberOfRows(), 3);
  EXPECT_EQ(table->objectValueAt(name, 1).stringValue(), "Bob");

  table->selectRowIndexes({0, 2}, false);
  // The indexes refer to the list before the removal, so taking 0 and 2 leaves Bob; 7 is past the
  // end and is skipped.
  controller->removeObjectsAtArrangedObjectIndexes({0, 2, 7});
  ASSERT_EQ(table->numberOfRows(), 1);
  EXPECT_EQ(table->objectValueAt(name, 0).stringValue(), "Bob");
  controller->addObject(core::Value(std::string("plain")));
  // An object that is no dictionary has no entry to look up, so its own text is shown in the
  // column.
  EXPECT_EQ(table->objectValueAt(name, 1).stringValue(), "plain");

  table->unbind("content");
  EXPECT_EQ(table->numberOfRows(), 0);
  // Bound again so that the controller can be destroyed while the table still depends on it; the
  // table must then drop its pointer and show no rows.
  table->bind("content", controller.get(), "arrangedObjects");
  controller.reset();
  EXPECT_EQ(table->contentController(), nullptr);
  EXPECT_EQ(table->numberOfRows(), 0);
}

}  // namespace
