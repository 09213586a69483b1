// The Carbon layer's menus, pop-ups, tabs, scroll bars, sliders, combo boxes, bevel buttons and progress
// bars.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlsFixture.h"

using namespace carbontest;

namespace {

// Menu items are numbered from 1. An insertion names the item it goes after, so 0 puts the new
// item at the top.
TEST_F(ControlsTest, MenuItemsEditedByIndex) {
  MenuRef m = nullptr;
  ASSERT_EQ(CreateNewMenu(0, 0, &m), noErr);
  MenuItemIndex index = 0;
  EXPECT_EQ(AppendMenuItemTextWithCFString(m, "75 dpi", 0, 0, &index), noErr);
  EXPECT_EQ(index, 1);
  AppendMenuItemTextWithCFString(m, "300 dpi", 0, FOUR("R300"), &index);
  EXPECT_EQ(index, 2);
  // Starting from 75, 300, the first insertion gives 75, 150, 300, the second puts 50 in front,
  // and the third goes to the end because 99 is past the last item.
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
  // "300 dpi" was appended as item 2 and is now item 4. Its command moved along with it.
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
  // Commands and indexes reach the same enabled state: what is switched back on by command is read
  // back as item 4.
  DisableMenuCommand(m, FOUR("R300"));
  EXPECT_FALSE(IsMenuCommandEnabled(m, FOUR("R300")));
  EnableMenuCommand(m, FOUR("R300"));
  EXPECT_TRUE(IsMenuItemEnabled(m, 4));
  DisableMenuItem(m, 0);  // the whole menu
  // Item 1 was not disabled itself; it reads as disabled because the menu is.
  EXPECT_FALSE(IsMenuItemEnabled(m, 1));
  EnableMenuItem(m, 0);

  // Out-of-range indexes change nothing and say so.
  struct Bad {
    // Index 0 means the whole menu when enabling or disabling, but it names no item here. With
    // five items, 6 is the first index past the end, and 0xFFFF is the largest 16-bit value.
    MenuItemIndex item;
  } bad[] = {{0}, {6}, {0xFFFF}};
  for (const Bad& b : bad) {
    std::string t = "kept";
    EXPECT_EQ(CopyMenuItemTextAsCFString(m, b.item, &t), menuItemNotFoundErr) << b.item;
    // A failed copy must leave the caller's string as it was.
    EXPECT_EQ(t, "kept");
    EXPECT_EQ(SetMenuItemTextWithCFString(m, b.item, "x"), menuItemNotFoundErr);
    EXPECT_EQ(SetMenuItemCommandID(m, b.item, 1), menuItemNotFoundErr);
    // No status is checked for this call, so the unchanged count is what shows that nothing was
    // deleted.
    DeleteMenuItem(m, b.item);
    EXPECT_EQ(CountMenuItems(m), 5);
  }
  EXPECT_EQ(DeleteMenuItems(m, 6, 1), menuItemNotFoundErr);
  DeleteMenuItem(m, 1);
  // After the first item is gone the menu holds 75, 150, 300 and Custom. Deleting from item 2
  // therefore leaves "75 dpi" alone.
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
  // Emptying the menu brings the maximum to 0 but does not pull the value down with it. The value
  // is clamped when it is set, not when the menu changes, so a program can refill the menu without
  // losing its choice.
  DeleteMenuItems(menu, 1, CountMenuItems(menu));
  EXPECT_EQ(GetControl32BitMaximum(popup), 0);
  for (const char* t : {"Glass", "Feeder", "Both"}) AppendMenuItemTextWithCFString(menu, t, 0, 0, nullptr);
  EXPECT_EQ(GetControl32BitValue(popup), 2);
  EXPECT_EQ(GetControl32BitMaximum(popup), 3);
  SetControl32BitValue(popup, 9);
  EXPECT_EQ(GetControl32BitValue(popup), 3) << "a value beyond the items is clamped";

  robot.choose("BASI:1", "Glass").drain();
  EXPECT_EQ(GetControl32BitValue(popup), 1);
  // The 2 in the hit is not the item number, since Glass is item 1. The log has not been cleared
  // in this test before this point, so it also shows that the values set by the program sent
  // neither a hit nor a command.
  EXPECT_EQ(g_log, (std::vector<std::string>{"hit popup 2", "command SOUR control"}));

  struct Case {
    const char* what;
    // Runs after the common reset, so each case changes just the one thing it is about.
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
    // These resets must come before prepare: they undo what the previous case disabled, and
    // afterwards they would undo the current case too.
    EnableMenuItem(menu, 3);
    EnableControl(popup);
    SetControl32BitValue(popup, 1);
    c.prepare();
    g_log.clear();
    EXPECT_EQ(carbon::ChoosePopupItem(popup, c.item), c.status);
    EXPECT_EQ(GetControl32BitValue(popup), c.value);
    // A refused choice leaves both the value and the log untouched. In the last case the item's
    // own FEED command replaces the control's SOUR, and it is sent as a menu item's command.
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
  // Gives up the test's own reference. From here the menu lives on the one the pop-up holds, and
  // the next checks would fail without it.
  ReleaseMenu(own);
  EXPECT_EQ(GetControlPopupMenuHandle(popup), own);
  EXPECT_EQ(carbon::ChoosePopupItem(popup, "Inches"), noErr);
  // An unknown text answers menuItemNotFoundErr, whereas an index past the end answers
  // eventNotHandledErr. The two forms of the call keep this difference when there is no menu at
  // all, as below.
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
  // The panes are listed in tab order: tab value n shows panes[n - 1] and hides the other two.
  ControlRef panes[] = {Control("PANE", 129), Control("PANE", 130), Control("PANE", 131)};
  auto shown = [&] {
    std::vector<bool> v;
    for (ControlRef p : panes) v.push_back(IsControlVisible(p));
    return v;
  };
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
  ControlTabInfoRecV1 info;
  info.name = "Image Quality";
  // The part argument is the number of the tab, counted from 1. With three tabs, 4 is refused.
  EXPECT_EQ(SetControlData(tab, 2, kControlTabInfoTag, sizeof info, &info), noErr);
  EXPECT_EQ(SetControlData(tab, 4, kControlTabInfoTag, sizeof info, &info), paramErr);
  ControlTabInfoRecV1 back;
  EXPECT_EQ(GetControlData(tab, 2, kControlTabInfoTag, sizeof back, &back, nullptr), noErr);
  EXPECT_EQ(back.name, "Image Quality");

  // The tab is found by its name, so this works only after the renaming above.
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
  // The part again names the tab, so only the third one is switched off. Choosing it is then
  // unhandled, while 0 is no tab at all and is a parameter error; the value stays 1 through both.
  SetControlData(tab, 3, kControlTabEnabledFlagTag, sizeof off, &off);
  EXPECT_EQ(carbon::ChooseTab(tab, 3), eventNotHandledErr);
  EXPECT_EQ(carbon::ChooseTab(tab, 0), paramErr);
  EXPECT_EQ(GetControl32BitValue(tab), 1);
}

TEST_F(ControlsTest, ScrollBarPartsCallTheLiveAction) {
  ControlRef bar = Control("PREV", 2);
  SetControl32BitValue(bar, 50);
  // The view size sets the length of the thumb and also the distance of a page step. Here the
  // thumb is 168 * 20 / 120 = 28 pixels long, and at value 50 it has 70 pixels of track on either
  // side.
  SetControlViewSize(bar, 20);
  SetControlAction(bar, NewControlActionUPP(ScrollAction));
  // Along the 200-pixel bar: 16-pixel arrows, the thumb (20/120 of the 168-pixel track) in the middle.
  struct Part {
    SInt16 v;
    ControlPartCode part;
  } parts[] = {{12, kControlUpButtonPart},  {40, kControlPageUpPart},      {110, kControlIndicatorPart},
               {170, kControlPageDownPart}, {205, kControlDownButtonPart}, {211, kControlNoPart}};
  // A Point takes the vertical coordinate first, while the drags below take the horizontal one
  // first: Point{12, 328} and {328, 12} are the same spot.
  for (const Part& p : parts) EXPECT_EQ(TestControl(bar, Point{p.v, 328}), p.part) << p.v;

  struct Hold {
    ControlPartCode part;
    int repeats;
    // Each entry is "part:value", with the value already moved by that step: "21:51" is the first
    // down-arrow step from 50.
    std::vector<std::string> actions;
    // The holds run on from one another: 50 goes to 53 by three arrow steps, back to 52, then by
    // pages of 20 to 72 and 92. The next page would reach 112 and stops at 100, and a page up from
    // there gives 80.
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
    // However many times the action repeats, one hold sends one hit.
    EXPECT_EQ(g_log, std::vector<std::string>{"hit scrollbar " + std::to_string(h.part)});
  }
  // The thumb has no repeating step, so it cannot be held like an arrow or a page area; it is
  // dragged instead.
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
  // At value 0 the thumb sits at the top of the track, just below the 16-pixel arrow, so the press
  // at 30 lands on it. The drag goes on past the lower end of the bar, which must give the maximum
  // and no more.
  carbon::Drag(window, {328, 30}, {328, 300}, 4);
  EXPECT_EQ(GetControl32BitValue(bar), 100);
  ASSERT_FALSE(g_actions.empty());
  EXPECT_EQ(g_actions.back(), "129:100");
  // Every action must name the thumb, so passing over the page area during the drag sets off no
  // page steps.
  for (const std::string& a : g_actions) EXPECT_EQ(a.substr(0, 4), "129:");
  // The mouse is released beyond the bar, and the thumb still sends its hit. An arrow released
  // outside its part, above, does not.
  EXPECT_EQ(g_log, std::vector<std::string>{"hit scrollbar 129"});
}

TEST_F(ControlsTest, SliderTracksItsValueLive) {
  ControlRef slider = Control("QUAL", 402);
  SetControlAction(slider, SliderFeedback);
  EXPECT_EQ(GetControlAction(slider), &SliderFeedback);
  // With a range of 1 to 255, the 0 is raised to 1 and the 300 lowered to 255. The action sees the
  // clamped values, and the three moves end in a single hit and command.
  EXPECT_EQ(carbon::DragThumb(slider, {0, 300, 128}), noErr);
  EXPECT_EQ(g_sliderValues, (std::vector<SInt32>{1, 255, 128})) << "each value is clamped to the range";
  EXPECT_EQ(g_log, (std::vector<std::string>{"hit slider 129", "command THRE control"}));

  // A mouse drag along the 250-pixel track: the value follows the position, monotone, to the end.
  g_sliderValues.clear();
  g_log.clear();
  carbon::Drag(window, {350, 20}, {700, 20}, 5);
  // Stops the test before front() and back() are called on a list that may be empty.
  ASSERT_GE(g_sliderValues.size(), 2u);
  EXPECT_EQ(g_sliderValues.front(), 1);
  EXPECT_EQ(g_sliderValues.back(), 255);
  // Equal neighbours are allowed: several mouse samples may give the same value, but none may go
  // back.
  EXPECT_TRUE(std::is_sorted(g_sliderValues.begin(), g_sliderValues.end()));
  EXPECT_EQ(g_log, (std::vector<std::string>{"hit slider 129", "command THRE control"}));

  DisableControl(slider);
  EXPECT_EQ(carbon::DragThumb(slider, {5}), eventNotHandledErr);
  // The refused drag leaves the value where the mouse drag put it.
  EXPECT_EQ(GetControl32BitValue(slider), 255);
}

TEST_F(ControlsTest, ComboBoxItemsAndChoice) {
  ControlRef combo = Control("PORT", 4);
  CFIndex index = -1;
  EXPECT_EQ(HIComboBoxAppendTextItem(combo, "10.0.0.7", &index), noErr);
  // Combo box items are counted from 0, unlike menu items and tabs.
  EXPECT_EQ(index, 0);
  HIComboBoxAppendTextItem(combo, "fe80::1%en0", &index);
  // Inserting at 0 moves the others down, so "fe80::1%en0" becomes item 2. With three items, an
  // insertion at 4 and a removal at 3 are both out of range.
  HIComboBoxInsertTextItemAtIndex(combo, 0, "printer.local");
  EXPECT_EQ(HIComboBoxInsertTextItemAtIndex(combo, 4, "x"), paramErr);
  EXPECT_EQ(HIComboBoxGetItemCount(combo), 3u);
  std::string text;
  EXPECT_EQ(HIComboBoxCopyTextItemAtIndex(combo, 2, &text), noErr);
  EXPECT_EQ(text, "fe80::1%en0");
  EXPECT_EQ(HIComboBoxRemoveItemAtIndex(combo, 3), paramErr);
  EXPECT_EQ(HIComboBoxRemoveItemAtIndex(combo, 0), noErr);
  // A pop-up button is a live control but no combo box, and it is refused as an unknown control.
  EXPECT_EQ(HIComboBoxAppendTextItem(Control("BASI", 1), "x", nullptr), errUnknownControl);

  std::string typed = "255.255.255.255";
  // The data for this tag is the string object itself, so the size passed is that of the object
  // and not the length of the text.
  EXPECT_EQ(SetControlData(combo, 0, kControlEditTextCFStringTag, sizeof typed, &typed), noErr);
  std::vector<std::string> order;
  EventTypeSpec selected{kEventClassHIComboBox, kEventComboBoxListItemSelected};
  InstallEventHandler(
      GetControlEventTarget(combo),
      [](EventHandlerCallRef, EventRef, void* user) -> OSStatus {
        static_cast<std::vector<std::string>*>(user)->push_back("list item selected");
        // Answering "not handled" lets the event go on to other handlers, so listening does not
        // alter what the combo box does.
        return eventNotHandledErr;
      },
      1, &selected, &order, nullptr);
  ControlEditTextValidationUPP v = CountValidation;
  // The data is the address of the variable holding the procedure, not the procedure itself.
  SetControlData(combo, 0, kControlEditTextValidationProcTag, sizeof v, &v);
  // The count starts from zero here, so the 1 expected below comes from the list choice alone.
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
  // The same call on a bevel button sets its title, which is read back through the title call.
  EXPECT_EQ(HIViewSetText(Control("MAIN", 8), "Normal"), noErr);
  EXPECT_EQ(CopyControlTitleAsCFString(Control("MAIN", 8)), "Normal");
  // The state is a copy made when it was read: the combo box has held "printer.local" since, and
  // the copy still has the earlier text.
  EXPECT_EQ(state.text, "fe80::1%en0");

  // The person's own typing and pasting send the second kind; a list choice and the program's text do not.
  std::vector<UInt32> kinds;
  EventTypeSpec both[] = {{kEventClassHIComboBox, kEventComboBoxListItemSelected},
                          {kEventClassHIComboBox, kEventComboBoxTextChanged}};
  InstallEventHandler(
      GetControlEventTarget(combo),
      [](EventHandlerCallRef, EventRef e, void* user) -> OSStatus {
        static_cast<std::vector<UInt32>*>(user)->push_back(GetEventKind(e));
        return eventNotHandledErr;
      },
      2, both, &kinds, nullptr);
  robot.type("PORT:4", "x").drain();
  // Two characters pasted together count as one text change, just as the single typed character
  // does.
  EXPECT_EQ(carbon::PasteText(combo, "yz"), noErr);
  robot.choose("PORT:4", "10.0.0.7").drain();
  HIViewSetText(combo, "quiet");
  // Three events for four changes: typing, pasting and the list choice send one each, and the text
  // set by the program sends none.
  EXPECT_EQ(kinds, (std::vector<UInt32>{kEventComboBoxTextChanged, kEventComboBoxTextChanged,
                                        kEventComboBoxListItemSelected}));
}

TEST_F(ControlsTest, BevelButtonsProgressBarsAndProperties) {
  struct Bevel {
    SInt32 id;
    // Three behaviours: button 8 stays down once clicked, 9 alternates, and 10 springs back to 0
    // after each click.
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
  // With a null buffer the context supplies its own memory. One grey byte per pixel makes the row
  // of four pixels 4 bytes long.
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
  // The content tag belongs to bevel buttons, and a progress bar answers that it does not support
  // it.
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
  // The value and the maximum are kept and reported while the bar is indeterminate.
  EXPECT_EQ(state.value, 81);
  EXPECT_EQ(state.maximum, 100);

  ControlRef view = Control("PREV", 1);
  // Any distinct pointer would serve: the property stores the bytes of the pointer, and what it
  // points at plays no part.
  void* self = &state;
  EXPECT_EQ(GetControlProperty(view, FOUR("PREV"), FOUR("this"), sizeof self, nullptr, &self),
            errControlPropertyNotFound);
  EXPECT_EQ(SetControlProperty(view, FOUR("PREV"), FOUR("this"), sizeof self, &self), noErr);
  void* got = nullptr;
  UInt32 size = 0;
  char small[2];
  // A buffer smaller than the stored value is refused with an error instead of being given part of
  // the pointer.
  EXPECT_EQ(GetControlProperty(view, FOUR("PREV"), FOUR("this"), sizeof small, &size, small), paramErr);
  EXPECT_EQ(GetControlProperty(view, FOUR("PREV"), FOUR("this"), sizeof got, &size, &got), noErr);
  EXPECT_EQ(got, self);
  EXPECT_EQ(size, sizeof self);
  EXPECT_EQ(RemoveControlProperty(view, FOUR("PREV"), FOUR("this")), noErr);
  // Removing the property a second time finds nothing, which shows that the first removal took
  // effect.
  EXPECT_EQ(RemoveControlProperty(view, FOUR("PREV"), FOUR("this")), errControlPropertyNotFound);
  SetControlReference(view, self);
  EXPECT_EQ(GetControlReference(view), self);
  HIViewRef found = nullptr;
  EXPECT_EQ(HIViewFindByID(HIViewGetRoot(window), {FOUR("PANE"), 130}, &found), noErr);
  EXPECT_EQ(found, Control("PANE", 130));
  // The search covers what lies beneath the given view: pane 131 is found under the tab control
  // but not under the pop-up button.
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
  // popup and view were fetched before this, so the calls below use references whose controls have
  // gone.
  DisposeWindow(window);
  EXPECT_EQ(SetControlProperty(view, FOUR("PREV"), FOUR("this"), sizeof self, &self), errUnknownControl);
  // Calls returning a status answer errUnknownControl, while those returning a pointer answer
  // null. The reference set earlier must no longer be handed out.
  EXPECT_EQ(GetControlReference(view), nullptr);
  EXPECT_EQ(carbon::ChoosePopupItem(popup, 1), errUnknownControl);
  EXPECT_EQ(HIViewGetRoot(window), nullptr);
}

}  // namespace
