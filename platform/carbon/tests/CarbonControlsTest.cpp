// The Carbon layer's controls by ID, menus, mouse tracking, robot verbs and alert time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "carbon/Carbon.h"
#include "carbon/CarbonBrowser.h"
#include "carbon/CarbonDrawing.h"
#include "carbon/CarbonImages.h"
#include "carbon/CarbonRobot.h"
#include "core/bundle.h"
#include "core/date.h"
#include "core/runloop.h"
#include "ui/Engine.h"
#include "ui/Robot.h"

namespace {

std::vector<std::string> g_log;

std::string Four(UInt32 c) {
  return {static_cast<char>(c >> 24), static_cast<char>(c >> 16), static_cast<char>(c >> 8),
          static_cast<char>(c)};
}

// Logs every control hit and command that reaches the window, and lets them go on.
OSStatus LogHitsAndCommands(EventHandlerCallRef, EventRef e, void*) {
  if (GetEventClass(e) == kEventClassControl) {
    ControlRef c = nullptr;
    ControlPartCode part = 0;
    GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof c, nullptr, &c);
    GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
    carbon::ControlState state;
    carbon::ReadControlState(c, &state);
    g_log.push_back("hit " + state.kind + " " + std::to_string(part));
  } else {
    HICommandExtended cmd;
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    std::string from = cmd.attributes == kHICommandFromMenu
                           ? " menu item " + std::to_string(cmd.source.menu.menuItemIndex)
                           : " control";
    g_log.push_back("command " + Four(cmd.commandID) + from);
  }
  return eventNotHandledErr;
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::engine().reset();
    carbon::ResetRecordedState();
    core::Clock::useVirtualTime(core::Date());
    g_log.clear();
    std::shared_ptr<core::Bundle> bundle = core::Bundle::open("tests");
    ASSERT_TRUE(bundle);
    ASSERT_EQ(CreateNibReferenceWithCFBundle(*bundle, "controls", &nib), noErr);
    ASSERT_EQ(CreateWindowFromNib(nib, "Controls", &window), noErr);
    static const EventTypeSpec kinds[] = {{kEventClassControl, kEventControlHit},
                                          {kEventClassCommand, kEventCommandProcess}};
    InstallEventHandler(GetWindowEventTarget(window), LogHitsAndCommands, 2, kinds, nullptr, nullptr);
    ShowWindow(window);
  }
  void TearDown() override {
    DisposeWindow(window);
    DisposeNibReference(nib);
    core::Clock::useRealTime();
  }
  ControlRef Control(const char (&sig)[5], SInt32 n) {
    ControlID id{FOUR(sig), n};
    ControlRef c = nullptr;
    EXPECT_EQ(GetControlByID(window, &id, &c), noErr) << ControlIDText(id);
    return c;
  }
  IBNibRef nib = nullptr;
  WindowRef window = nullptr;
  ui::Robot robot;
};

TEST_F(ControlsTest, MenuItemsEditedByIndex) {
  MenuRef m = nullptr;
  ASSERT_EQ(CreateNewMenu(0, 0, &m), noErr);
  MenuItemIndex index = 0;
  EXPECT_EQ(AppendMenuItemTextWithCFString(m, "75 dpi", 0, 0, &index), noErr);
  EXPECT_EQ(index, 1);
  AppendMenuItemTextWithCFString(m, "300 dpi", 0, FOUR("R300"), &index);
  EXPECT_EQ(index, 2);
  InsertMenuItemTextWithCFString(m, "150 dpi", 1, 0, 0);             // after the first
  InsertMenuItemTextWithCFString(m, "50 dpi", 0, 0, 0);              // at the top
  InsertMenuItemTextWithCFString(m, "Custom", 99, 0, FOUR("CUST"));  // past the end: last
  auto texts = [&] {
    std::vector<std::string> out;
    for (MenuItemIndex i = 1; i <= CountMenuItems(m); ++i) {
      std::string t;
      EXPECT_EQ(CopyMenuItemTextAsCFString(m, i, &t), noErr);
      out.push_back(t);
    }
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"50 dpi", "75 dpi", "150 dpi", "300 dpi", "Custom"}));
  MenuCommand command = 0;
  EXPECT_EQ(GetMenuItemCommandID(m, 4, &command), noErr);
  EXPECT_EQ(command, FOUR("R300"));
  MenuRef found = nullptr;
  EXPECT_EQ(GetIndMenuItemWithCommandID(m, FOUR("CUST"), 1, &found, &index), noErr);
  EXPECT_EQ(found, m);
  EXPECT_EQ(index, 5);

  DisableMenuItem(m, 2);
  CheckMenuItem(m, 3, true);
  CharParameter mark = 0;
  GetItemMark(m, 3, &mark);
  EXPECT_EQ(mark, checkMark);
  EXPECT_FALSE(IsMenuItemEnabled(m, 2));
  DisableMenuCommand(m, FOUR("R300"));
  EXPECT_FALSE(IsMenuCommandEnabled(m, FOUR("R300")));
  EnableMenuCommand(m, FOUR("R300"));
  EXPECT_TRUE(IsMenuItemEnabled(m, 4));
  DisableMenuItem(m, 0);  // the whole menu
  EXPECT_FALSE(IsMenuItemEnabled(m, 1));
  EnableMenuItem(m, 0);

  // Out-of-range indexes change nothing and say so.
  struct Bad {
    MenuItemIndex item;
  } bad[] = {{0}, {6}, {0xFFFF}};
  for (const Bad& b : bad) {
    std::string t = "kept";
    EXPECT_EQ(CopyMenuItemTextAsCFString(m, b.item, &t), menuItemNotFoundErr) << b.item;
    EXPECT_EQ(t, "kept");
    EXPECT_EQ(SetMenuItemTextWithCFString(m, b.item, "x"), menuItemNotFoundErr);
    EXPECT_EQ(SetMenuItemCommandID(m, b.item, 1), menuItemNotFoundErr);
    DeleteMenuItem(m, b.item);
    EXPECT_EQ(CountMenuItems(m), 5);
  }
  EXPECT_EQ(DeleteMenuItems(m, 6, 1), menuItemNotFoundErr);
  DeleteMenuItem(m, 1);
  EXPECT_EQ(DeleteMenuItems(m, 2, 100), noErr);  // a count past the end stops at the end
  EXPECT_EQ(texts(), std::vector<std::string>{"75 dpi"});
  DisposeMenu(m);
}

TEST_F(ControlsTest, PopupValueFollowsTheChosenItemThenHitThenCommand) {
  ControlRef popup = Control("BASI", 1);
  MenuRef menu = GetControlPopupMenuHandle(popup);
  ASSERT_TRUE(menu);
  EXPECT_EQ(CountMenuItems(menu), 2);
  EXPECT_EQ(GetControl32BitMaximum(popup), 2);
  EXPECT_EQ(GetControl32BitValue(popup), 1);

  // The program refills the menu after setting the value: the value stays, the maximum follows.
  SetControl32BitValue(popup, 2);
  DeleteMenuItems(menu, 1, CountMenuItems(menu));
  EXPECT_EQ(GetControl32BitMaximum(popup), 0);
  for (const char* t : {"Glass", "Feeder", "Both"}) AppendMenuItemTextWithCFString(menu, t, 0, 0, nullptr);
  EXPECT_EQ(GetControl32BitValue(popup), 2);
  EXPECT_EQ(GetControl32BitMaximum(popup), 3);
  SetControl32BitValue(popup, 9);
  EXPECT_EQ(GetControl32BitValue(popup), 3) << "a value beyond the items is clamped";

  robot.choose("BASI:1", "Glass").drain();
  EXPECT_EQ(GetControl32BitValue(popup), 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"hit popup 2", "command SOUR control"}));

  struct Case {
    const char* what;
    std::function<void()> prepare;
    MenuItemIndex item;
    OSStatus status;
    SInt32 value;
    std::vector<std::string> log;
  } cases[] = {
      {"a disabled item", [&] { DisableMenuItem(menu, 3); }, 3, eventNotHandledErr, 1, {}},
      {"an item past the end", [] {}, 4, eventNotHandledErr, 1, {}},
      {"a disabled pop-up", [&] { DisableControl(popup); }, 2, eventNotHandledErr, 1, {}},
      {"an item with its own command",
       [&] { SetMenuItemCommandID(menu, 2, FOUR("FEED")); },
       2,
       noErr,
       2,
       {"hit popup 2", "command FEED menu item 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnableMenuItem(menu, 3);
    EnableControl(popup);
    SetControl32BitValue(popup, 1);
    c.prepare();
    g_log.clear();
    EXPECT_EQ(carbon::ChoosePopupItem(popup, c.item), c.status);
    EXPECT_EQ(GetControl32BitValue(popup), c.value);
    EXPECT_EQ(g_log, c.log);
  }
  // A bare click opens the menu and chooses nothing.
  g_log.clear();
  EXPECT_EQ(carbon::ClickControl(window, {FOUR("BASI"), 1}), noErr);
  EXPECT_TRUE(g_log.empty());

  // A menu of the program's own replaces the file's; the pop-up keeps it alive.
  MenuRef own = nullptr;
  CreateNewMenu(0, 0, &own);
  AppendMenuItemTextWithCFString(own, "Inches", 0, 0, nullptr);
  SetControlPopupMenuHandle(popup, own);
  ReleaseMenu(own);
  EXPECT_EQ(GetControlPopupMenuHandle(popup), own);
  EXPECT_EQ(carbon::ChoosePopupItem(popup, "Inches"), noErr);
  EXPECT_EQ(carbon::ChoosePopupItem(popup, "Feet"), menuItemNotFoundErr);
  // A pop-up whose menu the program took away has no items, and choosing or reading it is safe.
  SetControlPopupMenuHandle(popup, nullptr);
  EXPECT_EQ(GetControlPopupMenuHandle(popup), nullptr);
  EXPECT_EQ(GetControl32BitMaximum(popup), 0);
  EXPECT_EQ(carbon::ChoosePopupItem(popup, "Inches"), menuItemNotFoundErr);
  EXPECT_EQ(carbon::ChoosePopupItem(popup, 1), eventNotHandledErr);
  carbon::ControlState state;
  ASSERT_TRUE(carbon::ReadControlState(popup, &state));
  EXPECT_TRUE(state.items.empty());
}

TEST_F(ControlsTest, TabValueShowsItsPane) {
  ControlRef tab = Control("TABC", 128);
  ControlRef panes[] = {Control("PANE", 129), Control("PANE", 130), Control("PANE", 131)};
  auto shown = [&] {
    std::vector<bool> v;
    for (ControlRef p : panes) v.push_back(IsControlVisible(p));
    return v;
  };
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
  ControlTabInfoRecV1 info;
  info.name = "Image Quality";
  EXPECT_EQ(SetControlData(tab, 2, kControlTabInfoTag, sizeof info, &info), noErr);
  EXPECT_EQ(SetControlData(tab, 4, kControlTabInfoTag, sizeof info, &info), paramErr);
  ControlTabInfoRecV1 back;
  EXPECT_EQ(GetControlData(tab, 2, kControlTabInfoTag, sizeof back, &back, nullptr), noErr);
  EXPECT_EQ(back.name, "Image Quality");

  robot.choose("TABC:128", "Image Quality").drain();
  EXPECT_EQ(GetControl32BitValue(tab), 2);
  EXPECT_EQ(shown(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(g_log, (std::vector<std::string>{"hit tab 2", "command TABC control"}));

  // A click on the third tab's part of the strip.
  g_log.clear();
  carbon::ClickAt(window, 10 + 250, 45);
  EXPECT_EQ(GetControl32BitValue(tab), 3);
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(g_log, (std::vector<std::string>{"hit tab 3", "command TABC control"}));

  // The program's value change switches the pane too; a disabled tab cannot be chosen.
  SetControl32BitValue(tab, 1);
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
  Boolean off = false;
  SetControlData(tab, 3, kControlTabEnabledFlagTag, sizeof off, &off);
  EXPECT_EQ(carbon::ChooseTab(tab, 3), eventNotHandledErr);
  EXPECT_EQ(carbon::ChooseTab(tab, 0), paramErr);
  EXPECT_EQ(GetControl32BitValue(tab), 1);
}

// A scroll bar action as a preview's: arrows move by 1, pages by the view size, thumb drags are logged.
std::vector<std::string> g_actions;
void ScrollAction(ControlRef c, ControlPartCode part) {
  SInt32 v = GetControl32BitValue(c), delta = 0;
  switch (part) {
    case kControlUpButtonPart:
      delta = -1;
      break;
    case kControlDownButtonPart:
      delta = 1;
      break;
    case kControlPageUpPart:
      delta = -GetControlViewSize(c);
      break;
    case kControlPageDownPart:
      delta = GetControlViewSize(c);
      break;
    default:
      break;
  }
  SetControl32BitValue(c, v + delta);
  g_actions.push_back(std::to_string(part) + ":" + std::to_string(GetControl32BitValue(c)));
}

TEST_F(ControlsTest, ScrollBarPartsCallTheLiveAction) {
  ControlRef bar = Control("PREV", 2);
  SetControl32BitValue(bar, 50);
  SetControlViewSize(bar, 20);
  SetControlAction(bar, NewControlActionUPP(ScrollAction));
  // Along the 200-pixel bar: 16-pixel arrows, the thumb (20/120 of the 168-pixel track) in the middle.
  struct Part {
    SInt16 v;
    ControlPartCode part;
  } parts[] = {{12, kControlUpButtonPart},  {40, kControlPageUpPart},      {110, kControlIndicatorPart},
               {170, kControlPageDownPart}, {205, kControlDownButtonPart}, {211, kControlNoPart}};
  for (const Part& p : parts) EXPECT_EQ(TestControl(bar, Point{p.v, 328}), p.part) << p.v;

  struct Hold {
    ControlPartCode part;
    int repeats;
    std::vector<std::string> actions;
    SInt32 value;
  } holds[] = {
      {kControlDownButtonPart, 3, {"21:51", "21:52", "21:53"}, 53},
      {kControlUpButtonPart, 1, {"20:52"}, 52},
      {kControlPageDownPart, 2, {"23:72", "23:92"}, 92},
      {kControlPageDownPart, 1, {"23:100"}, 100},  // clamped at the maximum
      {kControlPageUpPart, 1, {"22:80"}, 80},
  };
  for (const Hold& h : holds) {
    g_actions.clear();
    g_log.clear();
    EXPECT_EQ(carbon::HoldScrollBarPart(bar, h.part, h.repeats), noErr);
    EXPECT_EQ(g_actions, h.actions) << h.part;
    EXPECT_EQ(GetControl32BitValue(bar), h.value);
    EXPECT_EQ(g_log, std::vector<std::string>{"hit scrollbar " + std::to_string(h.part)});
  }
  EXPECT_EQ(carbon::HoldScrollBarPart(bar, kControlIndicatorPart, 1), paramErr);

  // A press on the up arrow held over two mouse samples calls the action three times.
  SetControl32BitValue(bar, 50);
  g_actions.clear();
  g_log.clear();
  carbon::Drag(window, {328, 12}, {328, 12}, 2);
  EXPECT_EQ(g_actions, (std::vector<std::string>{"20:49", "20:48", "20:47"}));
  EXPECT_EQ(g_log, std::vector<std::string>{"hit scrollbar 20"});
  // Released outside the part: no hit.
  g_log.clear();
  carbon::Drag(window, {328, 12}, {400, 300}, 1);
  EXPECT_TRUE(g_log.empty());

  // The thumb follows the mouse live, from where it was grabbed, to the end of its travel.
  SetControl32BitValue(bar, 0);
  ui::Rect f;
  HIViewGetFrame(bar, &f);
  g_actions.clear();
  g_log.clear();
  carbon::Drag(window, {328, 30}, {328, 300}, 4);
  EXPECT_EQ(GetControl32BitValue(bar), 100);
  ASSERT_FALSE(g_actions.empty());
  EXPECT_EQ(g_actions.back(), "129:100");
  for (const std::string& a : g_actions) EXPECT_EQ(a.substr(0, 4), "129:");
  EXPECT_EQ(g_log, std::vector<std::string>{"hit scrollbar 129"});
}

std::vector<SInt32> g_sliderValues;
void SliderFeedback(ControlRef c, ControlPartCode part) {
  EXPECT_EQ(part, kControlIndicatorPart);
  g_sliderValues.push_back(GetControl32BitValue(c));
}

TEST_F(ControlsTest, SliderTracksItsValueLive) {
  ControlRef slider = Control("QUAL", 402);
  SetControlAction(slider, SliderFeedback);
  EXPECT_EQ(GetControlAction(slider), &SliderFeedback);
  EXPECT_EQ(carbon::DragThumb(slider, {0, 300, 128}), noErr);
  EXPECT_EQ(g_sliderValues, (std::vector<SInt32>{1, 255, 128})) << "each value is clamped to the range";
  EXPECT_EQ(g_log, (std::vector<std::string>{"hit slider 129", "command THRE control"}));

  // A mouse drag along the 255-pixel track: the value follows the position, monotone, to the end.
  g_sliderValues.clear();
  g_log.clear();
  carbon::Drag(window, {350, 20}, {700, 20}, 5);
  ASSERT_GE(g_sliderValues.size(), 2u);
  EXPECT_EQ(g_sliderValues.front(), 1);
  EXPECT_EQ(g_sliderValues.back(), 255);
  EXPECT_TRUE(std::is_sorted(g_sliderValues.begin(), g_sliderValues.end()));
  EXPECT_EQ(g_log, (std::vector<std::string>{"hit slider 129", "command THRE control"}));

  DisableControl(slider);
  EXPECT_EQ(carbon::DragThumb(slider, {5}), eventNotHandledErr);
  EXPECT_EQ(GetControl32BitValue(slider), 255);
}

int g_validations = 0;
void CountValidation(ControlRef) { ++g_validations; }

TEST_F(ControlsTest, ComboBoxItemsAndChoice) {
  ControlRef combo = Control("PORT", 4);
  CFIndex index = -1;
  EXPECT_EQ(HIComboBoxAppendTextItem(combo, "10.0.0.7", &index), noErr);
  EXPECT_EQ(index, 0);
  HIComboBoxAppendTextItem(combo, "fe80::1%en0", &index);
  HIComboBoxInsertTextItemAtIndex(combo, 0, "printer.local");
  EXPECT_EQ(HIComboBoxInsertTextItemAtIndex(combo, 4, "x"), paramErr);
  EXPECT_EQ(HIComboBoxGetItemCount(combo), 3u);
  std::string text;
  EXPECT_EQ(HIComboBoxCopyTextItemAtIndex(combo, 2, &text), noErr);
  EXPECT_EQ(text, "fe80::1%en0");
  EXPECT_EQ(HIComboBoxRemoveItemAtIndex(combo, 3), paramErr);
  EXPECT_EQ(HIComboBoxRemoveItemAtIndex(combo, 0), noErr);
  EXPECT_EQ(HIComboBoxAppendTextItem(Control("BASI", 1), "x", nullptr), errUnknownControl);

  std::string typed = "255.255.255.255";
  EXPECT_EQ(SetControlData(combo, 0, kControlEditTextCFStringTag, sizeof typed, &typed), noErr);
  std::vector<std::string> order;
  EventTypeSpec selected{kEventClassHIComboBox, kEventComboBoxListItemSelected};
  InstallEventHandler(
      GetControlEventTarget(combo),
      [](EventHandlerCallRef, EventRef, void* user) -> OSStatus {
        static_cast<std::vector<std::string>*>(user)->push_back("list item selected");
        return eventNotHandledErr;
      },
      1, &selected, &order, nullptr);
  ControlEditTextValidationUPP v = CountValidation;
  SetControlData(combo, 0, kControlEditTextValidationProcTag, sizeof v, &v);
  g_validations = 0;
  robot.choose("PORT:4", "fe80::1%en0").drain();
  std::string now;
  GetControlData(combo, 0, kControlEditTextCFStringTag, sizeof now, &now, nullptr);
  EXPECT_EQ(now, "fe80::1%en0");
  EXPECT_EQ(order, std::vector<std::string>{"list item selected"});
  EXPECT_EQ(g_validations, 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"hit combo 5", "command BRCO control"}));
  carbon::ControlState state;
  ASSERT_TRUE(carbon::ReadControlState(window, {FOUR("PORT"), 4}, &state));
  EXPECT_EQ(state.items, (std::vector<std::string>{"10.0.0.7", "fe80::1%en0"}));
  EXPECT_EQ(HIViewCopyText(combo), "fe80::1%en0");
  EXPECT_EQ(HIViewSetText(combo, "printer.local"), noErr);
  EXPECT_EQ(HIViewCopyText(combo), "printer.local");
  EXPECT_EQ(g_validations, 1) << "the program's own text is not validated";
  EXPECT_EQ(HIViewSetText(Control("MAIN", 8), "Normal"), noErr);
  EXPECT_EQ(CopyControlTitleAsCFString(Control("MAIN", 8)), "Normal");
  EXPECT_EQ(state.text, "fe80::1%en0");
}

// A favourites list: names by item ID through the data callback, notifications logged.
std::vector<std::string> g_names;
std::vector<std::string> g_notes;
OSStatus NameData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property,
                  DataBrowserItemDataRef data, Boolean setValue) {
  if (setValue || property != FOUR("NAME")) return errDataBrowserPropertyNotSupported;
  return SetDataBrowserItemDataText(data,
                                    item >= 1 && item <= g_names.size() ? g_names[item - 1] : g_names[0]);
}
void Note(ControlRef, DataBrowserItemID item, DataBrowserItemNotification message) {
  g_notes.push_back(std::to_string(message) + ":" + std::to_string(item));
}

TEST_F(ControlsTest, DataBrowserItemsSelectionAndNotifications) {
  ControlRef list = Control("FAVO", 1);
  DataBrowserCallbacks callbacks;
  InitDataBrowserCallbacks(&callbacks);
  callbacks.v1.itemDataCallback = NameData;
  callbacks.v1.itemNotificationCallback = Note;
  ASSERT_EQ(SetDataBrowserCallbacks(list, &callbacks), noErr);
  g_names = {"Current Setting", "Scan 10", "Photo", "Scan 2"};
  g_notes.clear();
  const DataBrowserItemID ids[] = {1, 2, 3, 4};
  EXPECT_EQ(AddDataBrowserItems(list, kDataBrowserNoItem, 4, ids, kDataBrowserItemNoProperty), noErr);
  EXPECT_EQ(g_notes, (std::vector<std::string>{"1:1", "1:2", "1:3", "1:4"}));
  const DataBrowserItemID twice[] = {5, 5}, again[] = {2}, none[] = {0};
  EXPECT_EQ(AddDataBrowserItems(list, kDataBrowserNoItem, 2, twice, 0), errDataBrowserItemNotAdded);
  EXPECT_EQ(AddDataBrowserItems(list, kDataBrowserNoItem, 1, again, 0), errDataBrowserItemNotAdded);
  EXPECT_EQ(AddDataBrowserItems(list, kDataBrowserNoItem, 1, none, 0), errDataBrowserItemNotAdded);
  ItemCount count = 0;
  GetDataBrowserItemCount(list, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &count);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(carbon::DataBrowserColumnTexts(list, FOUR("NAME")),
            (std::vector<std::string>{"Current Setting", "Scan 10", "Photo", "Scan 2"}));
  EXPECT_EQ(carbon::DataBrowserColumnTexts(list, FOUR("SIZE")), (std::vector<std::string>{"", "", "", ""}));

  auto select = [&](std::vector<DataBrowserItemID> items, DataBrowserSetOption how) {
    return SetDataBrowserSelectedItems(list, items.size(), items.data(), how);
  };
  struct Step {
    const char* what;
    std::function<OSStatus()> act;
    std::vector<DataBrowserItemID> selected;
    std::vector<std::string> notes;
  } steps[] = {
      {"assign", [&] { return select({1}, kDataBrowserItemsAssign); }, {1}, {"5:1", "14:0"}},
      {"same again: no notice", [&] { return select({1}, kDataBrowserItemsAssign); }, {1}, {}},
      {"add, past an unknown item",
       [&] {
         return select({3, 9}, kDataBrowserItemsAdd);
       },
       {1, 3},
       {"5:3", "14:0"}},
      {"toggle",
       [&] {
         return select({1, 2}, kDataBrowserItemsToggle);
       },
       {2, 3},
       {"6:1", "5:2", "14:0"}},
      {"remove", [&] { return select({3}, kDataBrowserItemsRemove); }, {2}, {"6:3", "14:0"}},
      {"click the last row",
       [&] { return carbon::ClickDataBrowserItem(list, 4, 0); },
       {4},
       {"6:2", "5:4", "14:0"}},
      {"shift-click extends from the anchor",
       [&] { return carbon::ClickDataBrowserItem(list, 2, shiftKey); },
       {2, 3, 4},
       {"5:2", "5:3", "14:0"}},
      {"command-click toggles",
       [&] { return carbon::ClickDataBrowserItem(list, 3, cmdKey); },
       {2, 4},
       {"6:3", "14:0"}},
      {"double-click",
       [&] { return carbon::ClickDataBrowserItem(list, 1, 0, 2); },
       {1},
       {"6:2", "6:4", "5:1", "14:0", "7:1"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    g_notes.clear();
    EXPECT_EQ(s.act(), noErr);
    std::vector<DataBrowserItemID> selected;
    GetDataBrowserItems(list, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &selected);
    EXPECT_EQ(selected, s.selected);
    EXPECT_EQ(g_notes, s.notes);
  }
  // The robot's row selection goes through the same click; the list sends its command.
  g_log.clear();
  robot.select("FAVO:1", 1).drain();
  DataBrowserItemID first = 0, last = 0;
  GetDataBrowserSelectionAnchor(list, &first, &last);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(last, 2u);
  EXPECT_EQ(g_log, (std::vector<std::string>{"hit databrowser 24", "command LIST control"}));
  // Below the last row: nothing is selected, and the list still says so by its command.
  g_log.clear();
  g_notes.clear();
  robot.select("FAVO:1", -1).drain();
  GetDataBrowserSelectionAnchor(list, &first, &last);
  EXPECT_EQ(first, kDataBrowserNoItem);
  EXPECT_EQ(g_notes, (std::vector<std::string>{"6:2", "14:0"}));
  EXPECT_EQ(g_log, (std::vector<std::string>{"hit databrowser 24", "command LIST control"}));
  carbon::ClickAt(window, 360, 80 + 18 + 5);  // the second row
  GetDataBrowserSelectionAnchor(list, &first, &last);
  EXPECT_EQ(first, 2u);

  // With the list focused, the arrows move the selection and shift extends it; Tab is not the list's.
  struct Key {
    const char* key;
    EventModifiers modifiers;
    std::vector<DataBrowserItemID> selected;
  } keys[] = {{"\x1f", 0, {3}}, {"\x1f", shiftKey, {3, 4}}, {"\x1f", 0, {4}}, {"\x1e", 0, {3}},
              {"\x01", 0, {1}}, {"\x1e", 0, {1}},           {"\x04", 0, {4}}};
  ControlRef focus = nullptr;
  GetKeyboardFocus(window, &focus);
  EXPECT_EQ(focus, list) << "a click focuses the list";
  for (const Key& k : keys) {
    carbon::PressKey(window, k.key, k.modifiers);
    std::vector<DataBrowserItemID> selected;
    GetDataBrowserItems(list, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &selected);
    EXPECT_EQ(selected, k.selected) << static_cast<int>(k.key[0]) << " " << k.modifiers;
  }
  SetDataBrowserSelectedItems(list, 1, ids + 1, kDataBrowserItemsAssign);

  // Sorted by name, then by the numeric order of a compare callback.
  SetDataBrowserSortProperty(list, FOUR("NAME"));
  EXPECT_EQ(carbon::DataBrowserColumnTexts(list, FOUR("NAME")),
            (std::vector<std::string>{"Current Setting", "Photo", "Scan 10", "Scan 2"}));
  callbacks.v1.itemCompareCallback = [](ControlRef, DataBrowserItemID a, DataBrowserItemID b,
                                        DataBrowserPropertyID) -> Boolean {
    auto key = [](DataBrowserItemID id) {
      return g_names[id - 1] == "Scan 2" ? std::string("Scan 02") : g_names[id - 1];
    };
    return key(a) < key(b);
  };
  SetDataBrowserCallbacks(list, &callbacks);
  UpdateDataBrowserItems(list, kDataBrowserNoItem, 0, nullptr, kDataBrowserItemNoProperty,
                         kDataBrowserItemNoProperty);
  EXPECT_EQ(carbon::DataBrowserColumnTexts(list, FOUR("NAME")),
            (std::vector<std::string>{"Current Setting", "Photo", "Scan 2", "Scan 10"}));
  SetDataBrowserSortOrder(list, kDataBrowserOrderDecreasing);
  EXPECT_EQ(carbon::DataBrowserColumnTexts(list, FOUR("NAME")).front(), "Scan 10");

  // Removing: the named items, then all; a missing item is refused whole.
  g_notes.clear();
  const DataBrowserItemID gone[] = {2}, missing[] = {3, 8};
  EXPECT_EQ(RemoveDataBrowserItems(list, kDataBrowserNoItem, 1, missing + 1, 0), errDataBrowserItemNotFound);
  EXPECT_EQ(RemoveDataBrowserItems(list, kDataBrowserNoItem, 2, missing, 0), errDataBrowserItemNotFound);
  EXPECT_EQ(RemoveDataBrowserItems(list, kDataBrowserNoItem, 1, gone, 0), noErr);
  EXPECT_EQ(g_notes, (std::vector<std::string>{"2:2", "14:0"}));
  EXPECT_FALSE(IsDataBrowserItemSelected(list, 2));
  EXPECT_EQ(RemoveDataBrowserItems(list, kDataBrowserNoItem, 0, nullptr, 0), noErr);
  GetDataBrowserItemCount(list, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(carbon::ClickDataBrowserItem(list, 1, 0), errDataBrowserItemNotFound);
}

TEST_F(ControlsTest, BevelButtonsProgressBarsAndProperties) {
  struct Bevel {
    SInt32 id;
    std::vector<SInt32> values;  // after each of three clicks
  } bevels[] = {{8, {1, 1, 1}}, {9, {1, 0, 1}}, {10, {0, 0, 0}}};
  for (const Bevel& b : bevels) {
    ControlRef c = Control("MAIN", b.id);
    std::vector<SInt32> seen;
    for (int i = 0; i < 3; ++i) {
      carbon::ClickControl(window, {FOUR("MAIN"), b.id});
      seen.push_back(GetControl32BitValue(c));
    }
    EXPECT_EQ(seen, b.values) << b.id;
  }
  CGColorSpaceRef space = CGColorSpaceCreateDeviceGray();
  CGContextRef bitmap = CGBitmapContextCreate(nullptr, 4, 4, 8, 4, space, kCGImageAlphaNone);
  CGImageRef icon = CGBitmapContextCreateImage(bitmap);
  ASSERT_TRUE(icon);
  ControlButtonContentInfo content;
  content.contentType = kControlContentCGImageRef;
  content.u.imageRef = icon;
  EXPECT_EQ(SetControlData(Control("MAIN", 8), 0, kControlBevelButtonContentTag, sizeof content, &content),
            noErr);
  ControlButtonContentInfo back;
  EXPECT_EQ(GetControlData(Control("MAIN", 8), 0, kControlBevelButtonContentTag, sizeof back, &back, nullptr),
            noErr);
  EXPECT_EQ(back.contentType, kControlContentCGImageRef);
  EXPECT_EQ(back.u.imageRef, content.u.imageRef);
  EXPECT_EQ(SetControlData(Control("PROC", 200), 0, kControlBevelButtonContentTag, sizeof content, &content),
            errDataNotSupported);
  CGImageRelease(icon);  // the button keeps its own reference
  CGContextRelease(bitmap);
  CGColorSpaceRelease(space);

  ControlRef bar = Control("PROC", 200);
  Boolean on = true, read = false;
  EXPECT_EQ(SetControlData(bar, 0, kControlProgressBarIndeterminateTag, sizeof on, &on), noErr);
  EXPECT_EQ(GetControlData(bar, 0, kControlProgressBarIndeterminateTag, sizeof read, &read, nullptr), noErr);
  EXPECT_TRUE(read);
  SetControl32BitValue(bar, 81);
  carbon::ControlState state;
  ASSERT_TRUE(carbon::ReadControlState(window, {FOUR("PROC"), 200}, &state));
  EXPECT_TRUE(state.indeterminate);
  EXPECT_EQ(state.value, 81);
  EXPECT_EQ(state.maximum, 100);

  ControlRef view = Control("PREV", 1);
  void* self = &state;
  EXPECT_EQ(GetControlProperty(view, FOUR("PREV"), FOUR("this"), sizeof self, nullptr, &self),
            errControlPropertyNotFound);
  EXPECT_EQ(SetControlProperty(view, FOUR("PREV"), FOUR("this"), sizeof self, &self), noErr);
  void* got = nullptr;
  UInt32 size = 0;
  char small[2];
  EXPECT_EQ(GetControlProperty(view, FOUR("PREV"), FOUR("this"), sizeof small, &size, small), paramErr);
  EXPECT_EQ(GetControlProperty(view, FOUR("PREV"), FOUR("this"), sizeof got, &size, &got), noErr);
  EXPECT_EQ(got, self);
  EXPECT_EQ(size, sizeof self);
  EXPECT_EQ(RemoveControlProperty(view, FOUR("PREV"), FOUR("this")), noErr);
  EXPECT_EQ(RemoveControlProperty(view, FOUR("PREV"), FOUR("this")), errControlPropertyNotFound);
  SetControlReference(view, self);
  EXPECT_EQ(GetControlReference(view), self);
  HIViewRef found = nullptr;
  EXPECT_EQ(HIViewFindByID(HIViewGetRoot(window), {FOUR("PANE"), 130}, &found), noErr);
  EXPECT_EQ(found, Control("PANE", 130));
  EXPECT_EQ(HIViewFindByID(Control("TABC", 128), {FOUR("PANE"), 131}, &found), noErr);
  EXPECT_EQ(HIViewFindByID(Control("BASI", 1), {FOUR("PANE"), 131}, &found), errUnknownControl);
  struct Kind {
    ControlRef c;
    OSType kind;
  } kinds[] = {{Control("BASI", 1), kControlKindPopupButton}, {Control("TABC", 128), kControlKindTabs},
               {Control("PREV", 2), kControlKindScrollBar},   {Control("FAVO", 1), kControlKindDataBrowser},
               {Control("PORT", 4), kControlKindHIComboBox},  {Control("PREV", 1), kControlKindUserPane}};
  for (const Kind& k : kinds) {
    ControlKind kind;
    EXPECT_EQ(GetControlKind(k.c, &kind), noErr);
    EXPECT_EQ(kind.signature, kControlKindSignatureApple);
    EXPECT_EQ(Four(kind.kind), Four(k.kind));
  }

  // Calls on a disposed window's controls are refused.
  ControlRef popup = Control("BASI", 1);
  DisposeWindow(window);
  EXPECT_EQ(SetControlProperty(view, FOUR("PREV"), FOUR("this"), sizeof self, &self), errUnknownControl);
  EXPECT_EQ(GetControlReference(view), nullptr);
  EXPECT_EQ(carbon::ChoosePopupItem(popup, 1), errUnknownControl);
  EXPECT_EQ(HIViewGetRoot(window), nullptr);
}

// A press that follows the mouse itself, as a scan-area tracker does.
struct TrackLog {
  std::vector<std::string> samples;
  int ticks = 0;
};
OSStatus TrackingPress(EventHandlerCallRef, EventRef e, void* user) {
  auto* log = static_cast<TrackLog*>(user);
  if (GetEventKind(e) != kEventMouseDown) {
    log->samples.push_back(GetEventKind(e) == kEventMouseUp ? "event up" : "event dragged");
    return noErr;
  }
  HIPoint start;
  GetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof start, nullptr, &start);
  if (start.x >= 500) return eventNotHandledErr;  // this part of the window does not track
  Point p;
  MouseTrackingResult r = kMouseTrackingMouseDown;
  while (r != kMouseTrackingMouseUp) {
    EXPECT_EQ(TrackMouseLocation(nullptr, &p, &r), noErr);
    log->samples.push_back(std::to_string(p.h) + "," + std::to_string(p.v) +
                           (r == kMouseTrackingMouseUp ? " up" : "") + " after " +
                           std::to_string(log->ticks) + " ticks");
  }
  return noErr;
}
void Tick(EventLoopTimerRef, void* user) { ++static_cast<TrackLog*>(user)->ticks; }

TEST_F(ControlsTest, MouseTrackingIsANestedLoopOverTheDragSamples) {
  TrackLog log;
  static const EventTypeSpec mouse[] = {{kEventClassMouse, kEventMouseDown},
                                        {kEventClassMouse, kEventMouseDragged},
                                        {kEventClassMouse, kEventMouseUp}};
  InstallEventHandler(GetWindowEventTarget(window), TrackingPress, 3, mouse, &log, nullptr);
  EventLoopTimerRef timer = nullptr;
  InstallEventLoopTimer(GetMainEventLoop(), 1.0 / 32, 1.0 / 32, Tick, &log, &timer);
  // Timer ticks reach the program only while the loop waits for the next sample.
  ASSERT_EQ(carbon::Drag(window, {100, 330}, {200, 350}, 4, 1.0 / 32), noErr);
  EXPECT_EQ(log.samples, (std::vector<std::string>{"125,335 after 1 ticks", "150,340 after 2 ticks",
                                                   "175,345 after 3 ticks", "200,350 after 4 ticks",
                                                   "200,350 up after 4 ticks"}));
  // A press nobody tracks: the moves and the release come as events.
  log = {};
  carbon::Drag(window, {510, 300}, {520, 310}, 2);
  EXPECT_EQ(log.samples, (std::vector<std::string>{"event dragged", "event dragged", "event up"}));
  // Tracking with no drag under way ends at once where the mouse was.
  log = {};
  carbon::ClickAt(window, 120, 340);
  EXPECT_EQ(log.samples, (std::vector<std::string>{"120,340 up after 0 ticks", "event up"}));
  EXPECT_EQ(carbon::Drag(window, {1, 1}, {2, 2}, -1), paramErr);
  RemoveEventLoopTimer(timer);
}

TEST_F(ControlsTest, TypedKeysWithModifiersAndPastes) {
  WindowRef w = nullptr;
  CreateNewWindow(kDocumentWindowClass, 200, 100, &w);
  std::vector<std::string> keys;
  EventTypeSpec key{kEventClassKeyboard, kEventRawKeyDown};
  InstallEventHandler(
      GetWindowEventTarget(w),
      [](EventHandlerCallRef call, EventRef e, void* user) -> OSStatus {
        char ch[8] = {};
        UInt32 size = 0, mods = 0;
        GetEventParameter(e, kEventParamKeyUnicodes, typeUTF8Text, nullptr, sizeof ch, &size, ch);
        GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof mods, nullptr, &mods);
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(ch, size) + "/" +
                                                                std::to_string(mods));
        return CallNextEventHandler(call, e);
      },
      1, &key, &keys, nullptr);
  ShowWindow(w);
  EXPECT_EQ(carbon::TypeText(w, "aé", shiftKey), noErr);
  EXPECT_EQ(keys, (std::vector<std::string>{"a/512", "é/512"}));
  DisposeWindow(w);
  EXPECT_EQ(carbon::TypeText(w, "a", 0), errInvalidWindowRef);
}

std::vector<std::string> g_filtered;
ControlKeyFilterResult UpperFilter(ControlRef, SInt16* keyCode, SInt16* charCode, EventModifiers*) {
  g_filtered.push_back(std::to_string(*keyCode) + "/" + std::to_string(*charCode));
  if (*charCode == 'x') return kControlKeyFilterBlockKey;
  if (*charCode >= 'a' && *charCode <= 'z') *charCode = static_cast<SInt16>(*charCode - 'a' + 'A');
  return kControlKeyFilterPassKey;
}

TEST_F(ControlsTest, KeyFilterSeesKeyCodesAndMayReplaceTheCharacter) {
  ControlRef field = Control("PORT", 4);
  ControlKeyFilterUPP f = UpperFilter;
  SetControlData(field, 0, kControlEditTextKeyFilterTag, sizeof f, &f);
  ControlEditTextValidationUPP v = CountValidation;
  SetControlData(field, 0, kControlEditTextValidationProcTag, sizeof v, &v);
  ASSERT_EQ(SetKeyboardFocus(window, field, kControlEditTextPart), noErr);
  g_validations = 0;
  carbon::TypeText(window, "axb", 0);
  carbon::PressKey(window, "\x1c", 0);  // left arrow: the caret moves before "B"
  carbon::PressKey(window, "\x08", 0);  // backspace deletes "A"
  EXPECT_EQ(carbon::PressKey(window, "c", cmdKey), eventNotHandledErr) << "command keys are shortcuts";
  std::string text;
  GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr);
  EXPECT_EQ(text, "B");
  EXPECT_EQ(g_filtered, (std::vector<std::string>{"0/97", "0/120", "0/98", "123/28", "51/8"}));
  EXPECT_EQ(g_validations, 4) << "every change the field takes, and no blocked key";
  // A paste goes past the filter but not past the validation.
  ControlEditTextSelectionRec all{0, 1};
  SetControlData(field, 0, kControlEditTextSelectionTag, sizeof all, &all);
  EXPECT_EQ(carbon::PasteText(field, "xyz"), noErr);
  GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr);
  EXPECT_EQ(text, "xyz");
  EXPECT_EQ(g_filtered.size(), 5u);
  EXPECT_EQ(g_validations, 5);
}

TEST_F(ControlsTest, EditTextDataSizesAndTextsPastSixteenBitOffsets) {
  ControlRef field = Control("PORT", 4);
  ASSERT_EQ(SetControlData(field, 0, kControlEditTextTextTag, 5, "hello"), noErr);
  std::size_t size = 0;
  ASSERT_EQ(GetControlData(field, 0, kControlEditTextTextTag, 0, nullptr, &size), noErr);
  EXPECT_EQ(size, 5u) << "the size asked for first";
  char head[3] = {};
  ASSERT_EQ(GetControlData(field, 0, kControlEditTextTextTag, sizeof head, head, &size), noErr);
  EXPECT_EQ(std::string(head, sizeof head), "hel");
  EXPECT_EQ(size, 5u);
  // A text longer than a 16-bit offset reaches: the selection stays within what offsets can name.
  std::string text(40000, 'a');
  ASSERT_EQ(SetControlData(field, 0, kControlEditTextTextTag, text.size(), text.data()), noErr);
  ControlEditTextSelectionRec sel;
  ASSERT_EQ(GetControlData(field, 0, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr), noErr);
  EXPECT_EQ(sel.selStart, 0x7FFF);
  EXPECT_EQ(sel.selEnd, 0x7FFF);
  const ControlEditTextSelectionRec cases[][2] = {{{10, 20}, {10, 20}}, {{-5, 0x7FFF}, {0, 0x7FFF}}};
  for (const auto& c : cases) {
    ASSERT_EQ(SetControlData(field, 0, kControlEditTextSelectionTag, sizeof c[0], &c[0]), noErr);
    ASSERT_EQ(GetControlData(field, 0, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr), noErr);
    EXPECT_EQ(sel.selStart, c[1].selStart);
    EXPECT_EQ(sel.selEnd, c[1].selEnd);
  }
  // Keys typed into it: the caret never wraps round to a negative offset.
  ASSERT_EQ(SetKeyboardFocus(window, field, kControlEditTextPart), noErr);
  for (const char* key : {"\x04", "b"}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    carbon::PressKey(window, key, 0);
    ASSERT_EQ(GetControlData(field, 0, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr), noErr);
    EXPECT_EQ(sel.selStart, 0x7FFF);
    EXPECT_EQ(sel.selEnd, 0x7FFF);
  }
}

int g_ticks = 0;
void CountTick(EventLoopTimerRef, void*) { ++g_ticks; }

TEST_F(ControlsTest, AlertTimeOutIsWaitedOutOnTheClock) {
  EventLoopTimerRef timer = nullptr;
  InstallEventLoopTimer(GetMainEventLoop(), 0.25, 0.25, CountTick, nullptr, &timer);
  struct Case {
    const char* what;
    double timeout;  // 0: none
    int answer;      // 2: no scripted answer
    DialogItemIndex hit;
    bool timedOut;
    int ticks;
  } cases[] = {
      {"nobody answers: the time-out presses OK", 2.0, 2, kAlertStdAlertOKButton, true, 8},
      {"the user answers first", 2.0, 0, kAlertStdAlertCancelButton, false, 0},
      {"no time-out, answered", 0, 1, kAlertStdAlertOKButton, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    carbon::ResetRecordedState();
    g_ticks = 0;
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.cancelText = "Cancel";
    DialogRef d = nullptr;
    ASSERT_EQ(CreateStandardAlert(kAlertNoteAlert, "MESSAGE_TITLE", "Do you want to delete?", &params, &d),
              noErr);
    if (c.timeout > 0) SetDialogTimeout(d, kAlertStdAlertOKButton, c.timeout);
    if (c.answer != 2) robot.answer(c.answer);
    DialogItemIndex hit = 0;
    ASSERT_EQ(RunStandardAlert(d, nullptr, &hit), noErr);
    EXPECT_EQ(hit, c.hit);
    ASSERT_EQ(carbon::ShownStandardAlerts().size(), 1u);
    const carbon::ShownStandardAlert& a = carbon::ShownStandardAlerts()[0];
    EXPECT_EQ(a.timedOut, c.timedOut);
    EXPECT_EQ(a.waitedSeconds, c.timedOut ? c.timeout : 0);
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(g_ticks, c.ticks) << "timers run inside the alert's loop while it waits";
  }
  RemoveEventLoopTimer(timer);
}

OSStatus AnswerClickActivation(EventHandlerCallRef, EventRef e, void* user) {
  auto r = *static_cast<ClickActivationResult*>(user);
  SetEventParameter(e, kEventParamClickActivation, typeClickActivationResult, sizeof r, &r);
  return noErr;
}

TEST_F(ControlsTest, ClickActivationDecidesActivationAndWhetherTheClickGoesOn) {
  struct Case {
    ClickActivationResult answer;
    bool activates, reachesControl;
  } cases[] = {{kDoNotActivateAndIgnoreClick, false, false},
               {kDoNotActivateAndHandleClick, false, true},
               {kActivateAndIgnoreClick, true, false},
               {kActivateAndHandleClick, true, true}};
  ClickActivationResult answer = 0;
  EventTypeSpec clac{kEventClassWindow, kEventWindowGetClickActivation};
  InstallEventHandler(GetWindowEventTarget(window), AnswerClickActivation, 1, &clac, &answer, nullptr);
  WindowRef other = nullptr;
  CreateNewWindow(kDocumentWindowClass, 100, 100, &other);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    answer = c.answer;
    ShowWindow(other);
    ASSERT_FALSE(IsWindowActive(window));
    g_log.clear();
    carbon::ClickControl(window, {FOUR("MAIN"), 10});
    EXPECT_EQ(IsWindowActive(window), c.activates);
    EXPECT_EQ(!g_log.empty(), c.reachesControl);
  }
  DisposeWindow(other);
}

TEST_F(ControlsTest, WindowBoundsAndPlacements) {
  std::vector<UInt32> changes;
  EventTypeSpec bounds{kEventClassWindow, kEventWindowBoundsChanged};
  InstallEventHandler(
      GetWindowEventTarget(window),
      [](EventHandlerCallRef, EventRef e, void* user) -> OSStatus {
        UInt32 attributes = 0;
        GetEventParameter(e, kEventParamAttributes, typeUInt32, nullptr, sizeof attributes, nullptr,
                          &attributes);
        static_cast<std::vector<UInt32>*>(user)->push_back(attributes);
        return noErr;
      },
      1, &bounds, &changes, nullptr);
  // The file's frame (0 0 600 400) is the content; the title bar lies above it.
  struct Region {
    WindowRegionCode code;
    Rect rect;
  } regions[] = {{kWindowContentRgn, {0, 0, 400, 600}},
                 {kWindowStructureRgn, {-22, 0, 400, 600}},
                 {kWindowTitleBarRgn, {-22, 0, 0, 600}}};
  for (const Region& r : regions) {
    Rect got;
    EXPECT_EQ(GetWindowBounds(window, r.code, &got), noErr);
    EXPECT_EQ(got, r.rect) << r.code;
  }
  Rect got;
  EXPECT_EQ(GetWindowBounds(window, 99, &got), paramErr);
  const Rect moved{100, 50, 500, 650};
  EXPECT_EQ(SetWindowBounds(window, kWindowContentRgn, &moved), noErr);
  const Rect grown{78, 50, 600, 700};
  EXPECT_EQ(SetWindowBounds(window, kWindowStructureRgn, &grown), noErr);
  EXPECT_EQ(SetWindowBounds(window, kWindowStructureRgn, &grown), noErr);  // no change: no event
  const Rect inverted{10, 10, 5, 20};
  EXPECT_EQ(SetWindowBounds(window, kWindowContentRgn, &inverted), paramErr);
  EXPECT_EQ(changes, (std::vector<UInt32>{kWindowBoundsChangeOriginChanged, kWindowBoundsChangeSizeChanged}));
  GetWindowBounds(window, kWindowContentRgn, &got);
  EXPECT_EQ(got, (Rect{100, 50, 600, 700}));
  // Mouse events carry the point in the window and on the screen, the modifiers and the clicks.
  struct Seen {
    HIPoint local, global;
    UInt32 modifiers = 0, clicks = 0;
  } seen;
  EventTypeSpec down{kEventClassMouse, kEventMouseDown};
  InstallEventHandler(
      GetWindowEventTarget(window),
      [](EventHandlerCallRef, EventRef e, void* user) -> OSStatus {
        auto* s = static_cast<Seen*>(user);
        GetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof s->local, nullptr,
                          &s->local);
        GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof s->global, nullptr,
                          &s->global);
        GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof s->modifiers, nullptr,
                          &s->modifiers);
        GetEventParameter(e, kEventParamClickCount, typeUInt32, nullptr, sizeof s->clicks, nullptr,
                          &s->clicks);
        return noErr;
      },
      1, &down, &seen, nullptr);
  carbon::ClickAt(window, 10, 20, optionKey);
  EXPECT_EQ(seen.local.x, 10);
  EXPECT_EQ(seen.local.y, 20);
  EXPECT_EQ(seen.global.x, 60);
  EXPECT_EQ(seen.global.y, 120);
  EXPECT_EQ(seen.modifiers, optionKey);
  EXPECT_EQ(seen.clicks, 1u);

  // A 200 x 100 dialog (122 high with its title bar) on the screen and on the window.
  WindowRef dialog = nullptr;
  CreateNewWindow(kMovableModalWindowClass, 200, 100, &dialog);
  struct Place {
    WindowPositionMethod method;
    Rect structure;
  } places[] = {{kWindowCenterOnMainScreen, {22 + 378, 620, 22 + 378 + 122, 820}},
                {kWindowAlertPositionOnMainScreen, {22 + 252, 620, 22 + 252 + 122, 820}},
                {kWindowCenterOnParentWindow, {78 + 200, 275, 78 + 200 + 122, 475}}};
  for (const Place& p : places) {
    EXPECT_EQ(RepositionWindow(dialog, window, p.method), noErr);
    GetWindowBounds(dialog, kWindowStructureRgn, &got);
    EXPECT_EQ(got, p.structure) << p.method;
  }
  EXPECT_EQ(RepositionWindow(dialog, nullptr, kWindowCenterOnParentWindow), errInvalidWindowRef);
  EXPECT_EQ(RepositionWindow(dialog, window, 42), paramErr);
  DisposeWindow(dialog);
  EXPECT_EQ(GetWindowBounds(dialog, kWindowContentRgn, &got), errInvalidWindowRef);
}

TEST_F(ControlsTest, EventPumpTakesPendingInputButLeavesAlertAnswers) {
  EventLoopTimerRef timer = nullptr;
  g_ticks = 0;
  InstallEventLoopTimer(GetMainEventLoop(), 0.5, 0, CountTick, nullptr, &timer);
  robot.click("MAIN:9").answer(1);
  EXPECT_EQ(RunCurrentEventLoop(kEventDurationNoWait), noErr);
  EXPECT_EQ(GetControl32BitValue(Control("MAIN", 9)), 1) << "the pending click was taken";
  EXPECT_EQ(ui::engine().pendingSteps(), 1u) << "the answer waits for its alert";
  EXPECT_EQ(g_ticks, 0);
  EXPECT_EQ(RunCurrentEventLoop(0.5), noErr);
  EXPECT_EQ(g_ticks, 1) << "the loop ran for half a second of the clock";
  DialogRef d = nullptr;
  CreateStandardAlert(kAlertCautionAlert, "Scan", "Cancelled", nullptr, &d);
  DialogItemIndex hit = 0;
  RunStandardAlert(d, nullptr, &hit);
  EXPECT_EQ(hit, kAlertStdAlertOKButton);
  EXPECT_EQ(RunCurrentEventLoop(-1), paramErr);
  RemoveEventLoopTimer(timer);
}

TEST_F(ControlsTest, RobotVerbsReachTheWindowInsideItsModalLoop) {
  ControlRef bar = Control("PREV", 2);
  SetControlViewSize(bar, 10);
  SetControlAction(bar, ScrollAction);
  g_actions.clear();
  g_sliderValues.clear();
  SetControlAction(Control("QUAL", 402), SliderFeedback);
  carbon::Robot r;
  r.chooseItem("BASI:1", 2)
      .holdPart("PREV:2", kControlDownButtonPart, 2)
      .slide("QUAL:402", {10, 20})
      .clickAt("Controls", 10 + 250, 45)
      .type("PORT:4", "a1", shiftKey)
      .drag({}, {350, 20}, {700, 20}, 2, 0.5)
      .advance(1)
      .then("quit", [&] { QuitAppModalLoopForWindow(window); });
  ASSERT_EQ(RunAppModalLoopForWindow(window), noErr);
  EXPECT_EQ(r.state("BASI:1").value, 2);
  EXPECT_EQ(r.state("BASI:1").items, (std::vector<std::string>{"Document Glass", "Document Feeder"}));
  EXPECT_EQ(r.state("PREV:2").value, 2);
  EXPECT_EQ(r.state("TABC:128").value, 3);
  EXPECT_FALSE(r.state("PANE:129").visible);
  EXPECT_TRUE(r.state("PANE:131").visible);
  EXPECT_EQ(r.state("PORT:4").text, "a1");
  EXPECT_TRUE(r.state("PORT:4").focused);
  EXPECT_EQ(r.state("QUAL:402").value, 255);
  EXPECT_EQ(g_actions, (std::vector<std::string>{"21:1", "21:2"}));
  EXPECT_EQ(g_sliderValues.front(), 10);
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"hit popup 2", "command SOUR control", "hit scrollbar 21",
                                      "hit slider 129", "command THRE control", "hit tab 3",
                                      "command TABC control", "hit slider 129", "command THRE control"}))
      << "focusing and typing send no hit";
}

// Every verb whose handlers dispose the window under it returns cleanly (the run is under ASan).
OSStatus DisposeOnHit(EventHandlerCallRef, EventRef, void* user) {
  DisposeWindow(static_cast<WindowRef>(user));
  return noErr;
}

TEST_F(ControlsTest, HandlersDisposingTheWindowMidVerbRunClean) {
  struct Verb {
    const char* what;
    std::function<OSStatus(WindowRef, ControlRef (*)(WindowRef, const char*, SInt32))> run;
  } verbs[] = {
      {"pop-up", [](WindowRef, auto find) { return carbon::ChoosePopupItem(find(nullptr, "BASI", 1), 2); }},
      {"tab", [](WindowRef, auto find) { return carbon::ChooseTab(find(nullptr, "TABC", 128), 2); }},
      {"combo",
       [](WindowRef, auto find) {
         ControlRef c = find(nullptr, "PORT", 4);
         HIComboBoxAppendTextItem(c, "x", nullptr);
         return carbon::ChooseComboItem(c, 0);
       }},
      {"scroll part",
       [](WindowRef, auto find) { return carbon::HoldScrollBarPart(find(nullptr, "PREV", 2), 21, 3); }},
      {"thumb",
       [](WindowRef, auto find) {
         return carbon::DragThumb(find(nullptr, "QUAL", 402), {5, 6});
       }},
      {"list click",
       [](WindowRef, auto find) {
         ControlRef c = find(nullptr, "FAVO", 1);
         const DataBrowserItemID id = 7;
         AddDataBrowserItems(c, kDataBrowserNoItem, 1, &id, 0);
         return carbon::ClickDataBrowserItem(c, 7, 0, 2);
       }},
      {"slider drag",
       [](WindowRef w, auto) {
         return carbon::Drag(w, {360, 20}, {500, 20}, 3);
       }},
      {"bevel click",
       [](WindowRef w, auto) {
         return carbon::ClickControl(w, {FOUR("MAIN"), 8});
       }},
  };
  static WindowRef current = nullptr;
  auto find = [](WindowRef, const char* sig, SInt32 n) {
    ControlID id{FOUR({sig[0], sig[1], sig[2], sig[3], 0}), n};
    ControlRef c = nullptr;
    GetControlByID(current, &id, &c);
    return c;
  };
  for (const Verb& v : verbs) {
    SCOPED_TRACE(v.what);
    WindowRef w = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, "Controls", &w), noErr);
    current = w;
    ShowWindow(w);
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallEventHandler(GetWindowEventTarget(w), DisposeOnHit, 1, &hit, w, nullptr);
    EXPECT_EQ(v.run(w, find), noErr);
    EXPECT_FALSE(IsValidWindowPtr(w));
  }
}

TEST_F(ControlsTest, ARobotDoubleClickWhoseFirstClickClosesTheWindowEndsThere) {
  WindowRef w = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, "Controls", &w), noErr);
  ShowWindow(w);
  ControlID id{FOUR("FAVO"), 1};
  ControlRef list = nullptr;
  ASSERT_EQ(GetControlByID(w, &id, &list), noErr);
  const DataBrowserItemID item = 7;
  AddDataBrowserItems(list, kDataBrowserNoItem, 1, &item, 0);
  EventTypeSpec hit{kEventClassControl, kEventControlHit};
  InstallEventHandler(GetWindowEventTarget(w), DisposeOnHit, 1, &hit, w, nullptr);
  robot.doubleClick("FAVO:1", 0).drain();
  EXPECT_FALSE(IsValidWindowPtr(w));
}

TEST_F(ControlsTest, BringingAWindowToFrontKeepsItsModalSessionKeyStateAndPlace) {
  WindowRef w = nullptr, other = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, "Controls", &w), noErr);
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 100, 100, &other), noErr);
  ShowWindow(other);
  ShowWindow(w);
  ui::engine().setIdleGrace(std::chrono::milliseconds(0));
  bool checked = false;
  ui::engine().queueStep(ui::Step{"bring to front", [&] {
                                    ASSERT_EQ(BringToFront(other), noErr);
                                    EXPECT_EQ(FrontNonFloatingWindow(), other);
                                    ASSERT_EQ(BringToFront(w), noErr);
                                    EXPECT_EQ(FrontNonFloatingWindow(), w);
                                    EXPECT_EQ(carbon::WindowRefOf(ui::engine().keyWindow()), w);
                                    ASSERT_TRUE(ui::engine().currentSession());
                                    EXPECT_EQ(carbon::WindowRefOf(ui::engine().currentSession()->window), w);
                                    checked = true;
                                  }});
  ui::engine().queueStep(ui::Step{"dispose", [w] { DisposeWindow(w); }});  // ends the modal loop
  EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(IsValidWindowPtr(w));
  DisposeWindow(other);
  ui::engine().setIdleGrace(std::chrono::milliseconds(10000));
}

}  // namespace
