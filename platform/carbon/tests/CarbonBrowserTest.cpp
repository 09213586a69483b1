// The Carbon layer's data browser lists: items, selection, notifications and keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlsFixture.h"

using namespace carbontest;

namespace {

// A favourites list: names by item ID through the data callback, notifications logged.
std::vector<std::string> g_names;
// Each entry reads "message:item", so "5:1" is message 5 for item 1. The steps below compare the
// whole list, which makes both the order and the absence of extra notices part of the test.
std::vector<std::string> g_notes;
// Item IDs are used as one-based positions in g_names, so ID 1 reads g_names[0]. An ID outside the
// list falls back to g_names[0], which means g_names must not be empty when the list asks for a
// text.
OSStatus NameData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property,
                  DataBrowserItemDataRef data, Boolean setValue) {
  // Writes and every property but NAME are refused. The SIZE column check below relies on this
  // refusal.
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
  // Three batches that must be refused: an ID repeated within the batch, an ID the list already
  // holds, and the ID 0. The count of 4 afterwards shows that {5, 5} did not leave even its first
  // 5 behind.
  const DataBrowserItemID twice[] = {5, 5}, again[] = {2}, none[] = {0};
  EXPECT_EQ(AddDataBrowserItems(list, kDataBrowserNoItem, 2, twice, 0), errDataBrowserItemNotAdded);
  EXPECT_EQ(AddDataBrowserItems(list, kDataBrowserNoItem, 1, again, 0), errDataBrowserItemNotAdded);
  EXPECT_EQ(AddDataBrowserItems(list, kDataBrowserNoItem, 1, none, 0), errDataBrowserItemNotAdded);
  ItemCount count = 0;
  GetDataBrowserItemCount(list, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &count);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(carbon::DataBrowserColumnTexts(list, FOUR("NAME")),
            (std::vector<std::string>{"Current Setting", "Scan 10", "Photo", "Scan 2"}));
  // The data callback refuses SIZE, yet each of the four rows still yields an entry, an empty
  // text, so a column stays in step with the rows.
  EXPECT_EQ(carbon::DataBrowserColumnTexts(list, FOUR("SIZE")), (std::vector<std::string>{"", "", "", ""}));

  auto select = [&](std::vector<DataBrowserItemID> items, DataBrowserSetOption how) {
    return SetDataBrowserSelectedItems(list, items.size(), items.data(), how);
  };
  struct Step {
    const char* what;
    // The steps form a chain: each starts from the selection the one before it left, so they
    // cannot be reordered or removed singly. The notes hold only what that one step sent.
    std::function<OSStatus()> act;
    std::vector<DataBrowserItemID> selected;
    std::vector<std::string> notes;
  } steps[] = {
      {"assign", [&] { return select({1}, kDataBrowserItemsAssign); }, {1}, {"5:1", "14:0"}},
      {"same again: no notice", [&] { return select({1}, kDataBrowserItemsAssign); }, {1}, {}},
      {"add, past an unknown item",
       [&] {
         // Item 9 is not in the list and is passed over without an error. Item 1 stays selected
         // and gets no new notice; only item 3 sends 5, followed by one 14 for the whole change.
         return select({3, 9}, kDataBrowserItemsAdd);
       },
       {1, 3},
       {"5:3", "14:0"}},
      {"toggle",
       [&] {
         // From {1, 3} item 1 goes off and item 2 comes on, leaving {2, 3}. The notices for items
         // losing selection (6) come before those for items gaining it (5), and the single 14
         // closes the change.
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
    // Clearing here, just before the action, keeps the notices of earlier steps out of the
    // comparison.
    g_notes.clear();
    EXPECT_EQ(s.act(), noErr);
    std::vector<DataBrowserItemID> selected;
    GetDataBrowserItems(list, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &selected);
    EXPECT_EQ(selected, s.selected);
    EXPECT_EQ(g_notes, s.notes);
  }
  // The robot's row selection goes through the same click; the list sends its command.
  g_log.clear();
  // The robot counts rows from 0, so row 1 is item 2. With one item selected, both ends of the
  // anchor are that item.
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
  // This click also moves the keyboard focus to the list, which the key presses below need, and
  // leaves item 2 as their starting point.
  carbon::ClickAt(window, 360, 80 + 18 + 5);  // the second row
  GetDataBrowserSelectionAnchor(list, &first, &last);
  EXPECT_EQ(first, 2u);

  // With the list focused, the arrows move the selection and shift extends it; Tab is not the list's.
  struct Key {
    // A single control character: 0x1f moves down, 0x1e up, 0x01 goes to the first row and 0x04 to
    // the last.
    const char* key;
    EventModifiers modifiers;
    // The keys also run as a chain from item 2: down gives 3, shift-down extends to {3, 4}, and a
    // plain down at the last row shrinks the selection to 4. Up on the first row stays at 1.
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
  // ids + 1 points at item 2. It has to be selected again here, because the removal further down
  // expects a selection change when item 2 goes.
  SetDataBrowserSelectedItems(list, 1, ids + 1, kDataBrowserItemsAssign);

  // Sorted by name, then by the numeric order of a compare callback.
  SetDataBrowserSortProperty(list, FOUR("NAME"));
  EXPECT_EQ(carbon::DataBrowserColumnTexts(list, FOUR("NAME")),
            (std::vector<std::string>{"Current Setting", "Photo", "Scan 10", "Scan 2"}));
  callbacks.v1.itemCompareCallback = [](ControlRef, DataBrowserItemID a, DataBrowserItemID b,
                                        DataBrowserPropertyID) -> Boolean {
    // "Scan 2" is compared as "Scan 02", which sorts before "Scan 10" because '0' is less than
    // '1'. Plain text order puts "Scan 10" first, as the check above shows.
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
  // The decreasing order turns the callback's order round, so its last name, "Scan 10", comes
  // first.
  EXPECT_EQ(carbon::DataBrowserColumnTexts(list, FOUR("NAME")).front(), "Scan 10");

  // Removing: the named items, then all; a missing item is refused whole.
  g_notes.clear();
  const DataBrowserItemID gone[] = {2}, missing[] = {3, 8};
  // missing + 1 passes item 8 alone; the next call passes 3 and 8 together. The notes were cleared
  // before both, so the later list of just "2:2" and "14:0" also shows that the refused calls sent
  // nothing.
  EXPECT_EQ(RemoveDataBrowserItems(list, kDataBrowserNoItem, 1, missing + 1, 0), errDataBrowserItemNotFound);
  EXPECT_EQ(RemoveDataBrowserItems(list, kDataBrowserNoItem, 2, missing, 0), errDataBrowserItemNotFound);
  EXPECT_EQ(RemoveDataBrowserItems(list, kDataBrowserNoItem, 1, gone, 0), noErr);
  EXPECT_EQ(g_notes, (std::vector<std::string>{"2:2", "14:0"}));
  EXPECT_FALSE(IsDataBrowserItemSelected(list, 2));
  // A count of 0 with a null array stands for every item, not for none.
  EXPECT_EQ(RemoveDataBrowserItems(list, kDataBrowserNoItem, 0, nullptr, 0), noErr);
  GetDataBrowserItemCount(list, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(carbon::ClickDataBrowserItem(list, 1, 0), errDataBrowserItemNotFound);
}

}  // namespace
