// Data browser list views of the Carbon layer: columns of properties, items by ID, selection, and
// the program's callbacks that give each cell's data and hear of changes.
#pragma once

#include <string>
#include <vector>

#include "carbon/Carbon.h"

struct OpaqueDataBrowserItemDataRef;

using DataBrowserItemID = UInt32;
using DataBrowserPropertyID = UInt32;
using DataBrowserPropertyType = OSType;
using DataBrowserItemState = UInt32;
using DataBrowserSetOption = UInt32;
using DataBrowserItemNotification = UInt32;
using DataBrowserTableViewColumnIndex = UInt32;
using DataBrowserSortOrder = UInt16;
using DataBrowserSelectionFlags = UInt32;
using DataBrowserItemDataRef = OpaqueDataBrowserItemDataRef*;
constexpr DataBrowserItemID kDataBrowserNoItem = 0;
constexpr DataBrowserPropertyID kDataBrowserItemNoProperty = 0;
constexpr DataBrowserPropertyType kDataBrowserTextType = FOUR("text");
constexpr DataBrowserItemState kDataBrowserItemNoState = 0, kDataBrowserItemIsSelected = 1u << 0,
                               kDataBrowserItemAnyState = 0xFFFFFFFFu;
constexpr DataBrowserSetOption kDataBrowserItemsAdd = 0, kDataBrowserItemsAssign = 1,
                               kDataBrowserItemsToggle = 2, kDataBrowserItemsRemove = 3;
constexpr DataBrowserItemNotification kDataBrowserItemAdded = 1, kDataBrowserItemRemoved = 2,
                                      kDataBrowserItemSelected = 5, kDataBrowserItemDeselected = 6,
                                      kDataBrowserItemDoubleClicked = 7, kDataBrowserSelectionSetChanged = 14;
constexpr DataBrowserSortOrder kDataBrowserOrderIncreasing = 1, kDataBrowserOrderDecreasing = 2;
constexpr DataBrowserSelectionFlags kDataBrowserSelectOnlyOne = 1u << 0;
constexpr DataBrowserTableViewColumnIndex kDataBrowserListViewAppendColumn = 0xFFFFFFFFu;
struct DataBrowserListViewColumnDesc {
  struct {
    DataBrowserPropertyID propertyID = 0;
    DataBrowserPropertyType propertyType = kDataBrowserTextType;
    UInt32 propertyFlags = 0;
  } propertyDesc;
  struct {
    UInt16 version = 0;
    SInt16 minimumWidth = 0, maximumWidth = 0;
    std::string titleString;
  } headerBtnDesc;
};
using DataBrowserItemDataProcPtr = OSStatus (*)(ControlRef browser, DataBrowserItemID item,
                                                DataBrowserPropertyID property,
                                                DataBrowserItemDataRef itemData, Boolean setValue);
using DataBrowserItemCompareProcPtr = Boolean (*)(ControlRef browser, DataBrowserItemID a,
                                                  DataBrowserItemID b, DataBrowserPropertyID sortProperty);
using DataBrowserItemNotificationProcPtr = void (*)(ControlRef browser, DataBrowserItemID item,
                                                    DataBrowserItemNotification message);
using DataBrowserItemDataUPP = DataBrowserItemDataProcPtr;
using DataBrowserItemCompareUPP = DataBrowserItemCompareProcPtr;
using DataBrowserItemNotificationUPP = DataBrowserItemNotificationProcPtr;
constexpr UInt32 kDataBrowserLatestCallbacks = 0;
struct DataBrowserCallbacks {
  UInt32 version = kDataBrowserLatestCallbacks;
  struct {
    DataBrowserItemDataUPP itemDataCallback = nullptr;
    DataBrowserItemCompareUPP itemCompareCallback = nullptr;
    DataBrowserItemNotificationUPP itemNotificationCallback = nullptr;
  } v1;
};
OSStatus InitDataBrowserCallbacks(DataBrowserCallbacks* callbacks);
OSStatus SetDataBrowserCallbacks(ControlRef c, const DataBrowserCallbacks* callbacks);
OSStatus AddDataBrowserListViewColumn(ControlRef c, const DataBrowserListViewColumnDesc* column,
                                      DataBrowserTableViewColumnIndex position);
// Items are added in the order given; with a sort property they are kept sorted by it.
OSStatus AddDataBrowserItems(ControlRef c, DataBrowserItemID container, ItemCount count,
                             const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty);
// A count of 0 removes every item.
OSStatus RemoveDataBrowserItems(ControlRef c, DataBrowserItemID container, ItemCount count,
                                const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty);
// Asks the data callback again for the items' cells (count 0: every item) and re-sorts.
OSStatus UpdateDataBrowserItems(ControlRef c, DataBrowserItemID container, ItemCount count,
                                const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty,
                                DataBrowserPropertyID property);
OSStatus GetDataBrowserItemCount(ControlRef c, DataBrowserItemID container, Boolean recurse,
                                 DataBrowserItemState state, ItemCount* out);
// The items in the state asked, in display order.
OSStatus GetDataBrowserItems(ControlRef c, DataBrowserItemID container, Boolean recurse,
                             DataBrowserItemState state, std::vector<DataBrowserItemID>* out);
OSStatus SetDataBrowserSelectedItems(ControlRef c, ItemCount count, const DataBrowserItemID* items,
                                     DataBrowserSetOption operation);
bool IsDataBrowserItemSelected(ControlRef c, DataBrowserItemID item);
// The first and last selected items in display order (both kDataBrowserNoItem when none).
OSStatus GetDataBrowserSelectionAnchor(ControlRef c, DataBrowserItemID* first, DataBrowserItemID* last);
OSStatus SetDataBrowserSelectionFlags(ControlRef c, DataBrowserSelectionFlags flags);
OSStatus SetDataBrowserSortProperty(ControlRef c, DataBrowserPropertyID property);
OSStatus GetDataBrowserSortProperty(ControlRef c, DataBrowserPropertyID* out);
OSStatus SetDataBrowserSortOrder(ControlRef c, DataBrowserSortOrder order);
OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef data, const std::string& text);
OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef data, std::string* out);
OSStatus GetDataBrowserItemDataProperty(DataBrowserItemDataRef data, DataBrowserPropertyID* out);

namespace carbon {
// Clicks a data browser item; shift extends the selection, command toggles the item. A click on
// no item (below the last row) selects nothing.
OSStatus ClickDataBrowserItem(ControlRef c, DataBrowserItemID item, EventModifiers modifiers, int clicks = 1);
// The texts the data callback gives for one column, in display order.
std::vector<std::string> DataBrowserColumnTexts(ControlRef c, DataBrowserPropertyID property);
}  // namespace carbon
