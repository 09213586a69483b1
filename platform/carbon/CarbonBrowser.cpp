// Data browser list views: columns, items by ID, sorting, selection and the program's callbacks.
#include <algorithm>

#include "carbon/Carbon.h"
#include "carbon/CarbonBrowser.h"
#include "carbon/CarbonInternal.h"

using carbon::CarbonControl;
using carbon::CarbonWindow;
using carbon::DataBrowserState;
using namespace carbon::detail;

// One cell's data as the data callback reads or fills it.
struct OpaqueDataBrowserItemDataRef {
  // The property the callback is asked for. cellText fills it in before the call, and
  // GetDataBrowserItemDataProperty hands it to the callback.
  DataBrowserPropertyID property = 0;
  // Empty until SetDataBrowserItemDataText fills it, so a callback that returns noErr without
  // setting a text gives an empty cell.
  std::string text;
  bool set = false;
};

namespace {

// Gives the control only while it is live and has browser state. The entry points below turn a
// null result into errUnknownControl or an empty answer, and after that use x->browser without a
// further check.
CarbonControl* browserOf(ControlRef c) {
  CarbonControl* x = live(c);
  return x && x->browser ? x : nullptr;
}

// The text of one cell through the data callback; empty when the callback gives none.
std::string cellText(CarbonControl* c, DataBrowserItemID item, DataBrowserPropertyID property) {
  auto proc = c->browser->callbacks.v1.itemDataCallback;
  if (!proc) return {};
  OpaqueDataBrowserItemDataRef data{property, {}, false};
  // The last argument says that the cell is being read, not written. On an error, a text the
  // callback has already set is dropped.
  if (proc(c->ref, item, property, &data, false) != noErr) return {};
  return data.text;
}

// The callback is program code: it may change the list or dispose of the control. Callers that go
// on using the control afterwards check live() on its ref first.
void notify(CarbonControl* c, DataBrowserItemID item, DataBrowserItemNotification message) {
  if (auto proc = c->browser->callbacks.v1.itemNotificationCallback) proc(c->ref, item, message);
}

// Keeps the items in the sort column's order (stable, so equal items keep their order).
void sortItems(CarbonControl* c) {
  DataBrowserState& b = *c->browser;
  // Without a sort property the items keep the order they have, so turning sorting off does not
  // bring back the order in which they were added.
  if (b.sortProperty == kDataBrowserItemNoProperty) return;
  auto compare = b.callbacks.v1.itemCompareCallback;
  ControlRef ref = c->ref;
  DataBrowserPropertyID property = b.sortProperty;
  auto less = [&](DataBrowserItemID x, DataBrowserItemID y) {
    // The program's callback answers whether x comes before y. Without one, the cell texts are
    // compared byte by byte, so "10" sorts before "9", and both texts are fetched again for each
    // comparison.
    if (compare) return static_cast<bool>(compare(ref, x, y, property));
    return cellText(c, x, property) < cellText(c, y, property);
  };
  // Decreasing order swaps the arguments instead of reversing an increasing result, which would
  // also reverse equal items. With items 1, 2, 3 showing b, a, b the result is 1, 3, 2, not 3, 1,
  // 2.
  if (b.order == kDataBrowserOrderDecreasing)
    std::stable_sort(b.items.begin(), b.items.end(), [&](auto x, auto y) { return less(y, x); });
  else
    std::stable_sort(b.items.begin(), b.items.end(), less);
}

bool contains(const std::vector<DataBrowserItemID>& v, DataBrowserItemID id) {
  return std::find(v.begin(), v.end(), id) != v.end();
}

// The selection in display order.
void orderSelection(DataBrowserState& b) {
  // Walking the items rather than the selection sorts it by row and drops IDs that are not in the
  // list. With items 5, 3, 9 and a selection of 9, 5 the result is 5, 9. Code that takes front()
  // or back() as the top or bottom selected row relies on this.
  std::vector<DataBrowserItemID> ordered;
  for (DataBrowserItemID id : b.items)
    if (contains(b.selected, id)) ordered.push_back(id);
  b.selected = ordered;
}

}  // namespace

namespace carbon::detail {

// Compares the selection with the one the caller saved before changing it. Deselected items are
// reported first, then newly selected ones, then one notice for the whole set. Going from 1, 2 to
// 2, 3 reports 1 deselected, 3 selected and the set changed; an unchanged selection reports
// nothing.
void notifySelection(CarbonControl* c, const std::vector<DataBrowserItemID>& before) {
  ControlRef ref = c->ref;
  // A copy, because a callback may change the selection while the loops below are still walking
  // it.
  std::vector<DataBrowserItemID> after = c->browser->selected;
  bool changed = false;
  for (DataBrowserItemID id : before)
    if (!contains(after, id)) {
      changed = true;
      notify(c, id, kDataBrowserItemDeselected);
      // The callback may have disposed of the control, and then c must not be touched again.
      if (!live(ref)) return;
    }
  for (DataBrowserItemID id : after)
    if (!contains(before, id)) {
      changed = true;
      notify(c, id, kDataBrowserItemSelected);
      if (!live(ref)) return;
    }
  if (changed) notify(c, kDataBrowserNoItem, kDataBrowserSelectionSetChanged);
}

// Code 30 moves one row up, 31 one row down, 1 goes to the first row and 4 to the last. Other
// codes are left to the caller as not handled.
OSStatus browserKey(CarbonControl* c, unsigned char code, EventModifiers modifiers) {
  DataBrowserState& b = *c->browser;
  if (code != 30 && code != 31 && code != 1 && code != 4) return eventNotHandledErr;
  // The key still counts as handled when there is nothing to move to or the control cannot be
  // reached.
  if (b.items.empty() || !c->isReachable()) return noErr;
  // The move starts from the anchor if it is still selected, which it may not be after a command
  // click or a remove operation. Otherwise it starts from the top selected row for code 30 and
  // from the bottom one for the rest.
  DataBrowserItemID from = b.anchor != kDataBrowserNoItem && contains(b.selected, b.anchor) ? b.anchor
                           : b.selected.empty() ? kDataBrowserNoItem
                           : code == 30         ? b.selected.front()
                                                : b.selected.back();
  auto at = std::find(b.items.begin(), b.items.end(), from);
  // With no starting row, the row is set just outside the list so that the step below lands on an
  // end. In a list of 5, code 30 starts at 5 and goes to 4, while code 31 starts at the largest
  // size_t, whose row + 1 wraps to 0.
  size_t row = at == b.items.end() ? (code == 30 ? b.items.size() : static_cast<size_t>(-1))
                                   : static_cast<size_t>(at - b.items.begin());
  size_t next = code == 1    ? 0
                : code == 4  ? b.items.size() - 1
                : code == 30 ? (row == 0 ? 0 : row - 1)
                             : std::min(row + 1, b.items.size() - 1);
  DataBrowserItemID item = b.items[next];
  std::vector<DataBrowserItemID> before = b.selected;
  // Shift adds the new row and keeps the others, so moving back over selected rows does not
  // deselect them.
  if ((modifiers & shiftKey) && !(b.flags & kDataBrowserSelectOnlyOne)) {
    if (!contains(b.selected, item)) b.selected.push_back(item);
  } else {
    b.selected = {item};
  }
  // The anchor follows each key, unlike a shift click, which leaves it where it was.
  b.anchor = item;
  orderSelection(b);
  c->setNeedsDisplay();
  // Comes last because its callbacks may dispose of the control, and b with it.
  notifySelection(c, before);
  return noErr;
}

}  // namespace carbon::detail

OSStatus InitDataBrowserCallbacks(DataBrowserCallbacks* callbacks) {
  if (!callbacks) return paramErr;
  *callbacks = DataBrowserCallbacks{};
  return noErr;
}

OSStatus SetDataBrowserCallbacks(ControlRef c, const DataBrowserCallbacks* callbacks) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  if (!callbacks) return paramErr;
  // The struct is copied, so the caller's may go away; the functions it points to must stay valid.
  x->browser->callbacks = *callbacks;
  return noErr;
}

OSStatus AddDataBrowserListViewColumn(ControlRef c, const DataBrowserListViewColumnDesc* column,
                                      DataBrowserTableViewColumnIndex position) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  if (!column) return paramErr;
  auto& cols = x->browser->columns;
  // A position past the end is cut to the end, which is how kDataBrowserListViewAppendColumn, the
  // largest UInt32, appends.
  size_t at = std::min<size_t>(position, cols.size());
  cols.insert(cols.begin() + static_cast<std::ptrdiff_t>(at), *column);
  return noErr;
}

OSStatus AddDataBrowserItems(ControlRef c, DataBrowserItemID container, ItemCount count,
                             const DataBrowserItemID* items, DataBrowserPropertyID) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  if (container != kDataBrowserNoItem) return errDataBrowserItemNotFound;  // a list has no containers
  if (count && !items) return paramErr;
  // Item IDs are 1 and up, each once in the list.
  for (ItemCount i = 0; i < count; ++i)
    if (items[i] == kDataBrowserNoItem || contains(x->browser->items, items[i]) ||
        std::count(items, items + count, items[i]) > 1)
      return errDataBrowserItemNotAdded;
  // All the IDs have been checked by now, so a refused batch leaves the list as it was.
  x->browser->items.insert(x->browser->items.end(), items, items + count);
  // Sorting comes before the notices, so that a callback looking at the list sees the new items in
  // their places.
  sortItems(x);
  ControlRef ref = c;
  for (ItemCount i = 0; i < count && live(ref); ++i) notify(x, items[i], kDataBrowserItemAdded);
  if (live(ref)) x->setNeedsDisplay();
  return noErr;
}

OSStatus RemoveDataBrowserItems(ControlRef c, DataBrowserItemID container, ItemCount count,
                                const DataBrowserItemID* items, DataBrowserPropertyID) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  if (container != kDataBrowserNoItem) return errDataBrowserItemNotFound;
  if (count && !items) return paramErr;
  DataBrowserState& b = *x->browser;
  // A copy even when everything goes, because b.items is emptied below while gone is still needed
  // for the notices.
  std::vector<DataBrowserItemID> gone =
      count ? std::vector<DataBrowserItemID>(items, items + count) : b.items;
  // All the IDs are checked before the first is erased, so one unknown ID leaves the list
  // untouched.
  for (DataBrowserItemID id : gone)
    if (!contains(b.items, id)) return errDataBrowserItemNotFound;
  std::vector<DataBrowserItemID> before = b.selected;
  std::erase_if(b.items, [&](DataBrowserItemID id) { return contains(gone, id); });
  std::erase_if(b.selected, [&](DataBrowserItemID id) { return contains(gone, id); });
  // The anchor is either no item or an item in the list. The range search in ClickDataBrowserItem
  // depends on this.
  if (contains(gone, b.anchor)) b.anchor = kDataBrowserNoItem;
  ControlRef ref = c;
  for (DataBrowserItemID id : gone) {
    if (!live(ref)) return noErr;
    notify(x, id, kDataBrowserItemRemoved);
  }
  // Removed items leave the selection without a selection notice of their own.
  if (live(ref) && before.size() != b.selected.size())
    notify(x, kDataBrowserNoItem, kDataBrowserSelectionSetChanged);
  if (live(ref)) x->setNeedsDisplay();
  return noErr;
}

OSStatus UpdateDataBrowserItems(ControlRef c, DataBrowserItemID container, ItemCount count,
                                const DataBrowserItemID* items, DataBrowserPropertyID,
                                DataBrowserPropertyID) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  if (container != kDataBrowserNoItem) return errDataBrowserItemNotFound;
  if (count && !items) return paramErr;
  // The IDs are only checked here; sorting and redrawing below cover the whole list whatever was
  // named.
  for (ItemCount i = 0; i < count; ++i)
    if (!contains(x->browser->items, items[i])) return errDataBrowserItemNotFound;
  // No cell text is stored in this layer: cellText asks the callback each time. New data therefore
  // needs only a new sort and a redraw.
  sortItems(x);
  // Sorting may have moved selected items past each other.
  orderSelection(*x->browser);
  x->setNeedsDisplay();
  return noErr;
}

OSStatus GetDataBrowserItemCount(ControlRef c, DataBrowserItemID container, Boolean,
                                 DataBrowserItemState state, ItemCount* out) {
  std::vector<DataBrowserItemID> items;
  // Counts through the same filter as GetDataBrowserItems, so both agree on errors and on which
  // items match.
  if (OSStatus r = GetDataBrowserItems(c, container, false, state, &items); r != noErr) return r;
  if (!out) return paramErr;
  *out = items.size();
  return noErr;
}

OSStatus GetDataBrowserItems(ControlRef c, DataBrowserItemID container, Boolean, DataBrowserItemState state,
                             std::vector<DataBrowserItemID>* out) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  if (!out) return paramErr;
  if (container != kDataBrowserNoItem) return errDataBrowserItemNotFound;
  out->clear();
  // Both the "any" and the "no state" values take every item; another state matches only through
  // its selected bit.
  for (DataBrowserItemID id : x->browser->items)
    if (state == kDataBrowserItemAnyState || state == kDataBrowserItemNoState ||
        ((state & kDataBrowserItemIsSelected) && contains(x->browser->selected, id)))
      out->push_back(id);
  return noErr;
}

OSStatus SetDataBrowserSelectedItems(ControlRef c, ItemCount count, const DataBrowserItemID* items,
                                     DataBrowserSetOption operation) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  if (count && !items) return paramErr;
  DataBrowserState& b = *x->browser;
  std::vector<DataBrowserItemID> before = b.selected;
  // Unknown IDs and repeats are dropped without an error, so an item named twice in one toggle
  // flips once, not back again.
  std::vector<DataBrowserItemID> asked;
  for (ItemCount i = 0; i < count; ++i)
    if (contains(b.items, items[i]) && !contains(asked, items[i])) asked.push_back(items[i]);
  switch (operation) {
    case kDataBrowserItemsAssign:
      b.selected = asked;
      break;
    case kDataBrowserItemsAdd:
      for (DataBrowserItemID id : asked)
        if (!contains(b.selected, id)) b.selected.push_back(id);
      break;
    case kDataBrowserItemsRemove:
      std::erase_if(b.selected, [&](DataBrowserItemID id) { return contains(asked, id); });
      break;
    case kDataBrowserItemsToggle:
      // With 1 and 2 selected, toggling 2 and 3 leaves 1 and 3.
      for (DataBrowserItemID id : asked)
        if (contains(b.selected, id))
          std::erase(b.selected, id);
        else
          b.selected.push_back(id);
      break;
    default:
      // Nothing has been changed yet, so an unknown operation leaves the selection alone.
      return paramErr;
  }
  // A list of one selection keeps the item named last.
  if ((b.flags & kDataBrowserSelectOnlyOne) && b.selected.size() > 1)
    b.selected.erase(b.selected.begin(), b.selected.end() - 1);
  // Must follow the cut to one item, which counts on the item added last being at the back;
  // display order would keep the lowest row instead.
  orderSelection(b);
  // Set for a remove or toggle too, so the anchor can be an item that is not selected.
  if (!asked.empty()) b.anchor = asked.back();
  notifySelection(x, before);
  if (live(c)) x->setNeedsDisplay();
  return noErr;
}

bool IsDataBrowserItemSelected(ControlRef c, DataBrowserItemID item) {
  CarbonControl* x = browserOf(c);
  return x && contains(x->browser->selected, item);
}

OSStatus GetDataBrowserSelectionAnchor(ControlRef c, DataBrowserItemID* first, DataBrowserItemID* last) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  // Kept in display order by orderSelection, so the front is the top selected row and the back the
  // bottom one.
  const auto& sel = x->browser->selected;
  if (first) *first = sel.empty() ? kDataBrowserNoItem : sel.front();
  if (last) *last = sel.empty() ? kDataBrowserNoItem : sel.back();
  return noErr;
}

OSStatus SetDataBrowserSelectionFlags(ControlRef c, DataBrowserSelectionFlags flags) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  // Takes effect at the next selection change; several items already selected are not cut to one
  // here.
  x->browser->flags = flags;
  return noErr;
}

OSStatus SetDataBrowserSortProperty(ControlRef c, DataBrowserPropertyID property) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  x->browser->sortProperty = property;
  sortItems(x);
  orderSelection(*x->browser);
  return noErr;
}

OSStatus GetDataBrowserSortProperty(ControlRef c, DataBrowserPropertyID* out) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  if (!out) return paramErr;
  *out = x->browser->sortProperty;
  return noErr;
}

OSStatus SetDataBrowserSortOrder(ControlRef c, DataBrowserSortOrder order) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  if (order != kDataBrowserOrderIncreasing && order != kDataBrowserOrderDecreasing) return paramErr;
  x->browser->order = order;
  sortItems(x);
  orderSelection(*x->browser);
  return noErr;
}

// Called by the data callback on the ref it was given. That ref points to a local variable in
// cellText, so the program must not keep it after the callback returns.
OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef data, const std::string& text) {
  if (!data) return paramErr;
  data->text = text;
  data->set = true;
  return noErr;
}

OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef data, std::string* out) {
  if (!data || !out) return paramErr;
  *out = data->text;
  return noErr;
}

OSStatus GetDataBrowserItemDataProperty(DataBrowserItemDataRef data, DataBrowserPropertyID* out) {
  if (!data || !out) return paramErr;
  *out = data->property;
  return noErr;
}

namespace carbon {

// Follows a user's click in order: focus, selection, selection notices, the double-click notice
// and at last the control's hit. Program code may run between these steps, so liveness is checked
// again along the way.
OSStatus ClickDataBrowserItem(ControlRef c, DataBrowserItemID item, EventModifiers modifiers, int clicks) {
  CarbonControl* x = browserOf(c);
  if (!x) return errUnknownControl;
  if (!x->isReachable()) return eventNotHandledErr;
  DataBrowserState& b = *x->browser;
  if (item != kDataBrowserNoItem && !contains(b.items, item)) return errDataBrowserItemNotFound;
  if (CarbonWindow* w = live(c->owner)) w->makeFirstResponder(x);
  std::vector<DataBrowserItemID> before = b.selected;
  bool single = (b.flags & kDataBrowserSelectOnlyOne) != 0;
  if (item == kDataBrowserNoItem) {
    // A click on no item clears the selection even with shift or command held.
    b.selected.clear();
    b.anchor = kDataBrowserNoItem;
  } else if ((modifiers & shiftKey) && !single && b.anchor != kDataBrowserNoItem) {
    // From the anchor to the item, in display order.
    auto from = std::find(b.items.begin(), b.items.end(), b.anchor);
    auto to = std::find(b.items.begin(), b.items.end(), item);
    // The anchor may lie below the clicked row. With rows 1 to 5, the anchor at 4 and a shift
    // click on 2, rows 2, 3 and 4 are added to the selection, and the anchor stays at 4 for the
    // next shift click.
    if (from > to) std::swap(from, to);
    for (auto it = from; it <= to; ++it)
      if (!contains(b.selected, *it)) b.selected.push_back(*it);
  } else if ((modifiers & cmdKey) && !single) {
    if (contains(b.selected, item))
      std::erase(b.selected, item);
    else
      b.selected.push_back(item);
    // The clicked item becomes the anchor even when this click deselected it.
    b.anchor = item;
  } else {
    // A list limited to one selection ends up here whatever modifiers are held.
    b.selected = {item};
    b.anchor = item;
  }
  orderSelection(b);
  x->setNeedsDisplay();
  notifySelection(x, before);
  if (!live(c)) return noErr;
  // Sent after the selection notices, so the callback finds the item already selected by a plain
  // double click.
  if (clicks >= 2 && item != kDataBrowserNoItem) {
    notify(x, item, kDataBrowserItemDoubleClicked);
    if (!live(c)) return noErr;
  }
  return sendHitAndCommand(x, kControlListBoxPart);
}

std::vector<std::string> DataBrowserColumnTexts(ControlRef c, DataBrowserPropertyID property) {
  std::vector<std::string> texts;
  CarbonControl* x = browserOf(c);
  if (!x) return texts;
  std::vector<DataBrowserItemID> items = x->browser->items;  // the callback may change the list
  for (DataBrowserItemID id : items) {
    // The data callback may dispose of the control; the texts gathered so far are then returned.
    if (!live(c)) break;
    texts.push_back(cellText(x, id, property));
  }
  return texts;
}

}  // namespace carbon
