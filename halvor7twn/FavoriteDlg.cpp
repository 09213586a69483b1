// The favourites dialog: building and texts, the list, save and rename, delete, summary and apply.
#include "halvor7twn/FavoriteDlg.h"

#include <cstdio>
#include <cstring>

#include "carbon/Carbon.h"
#include "carbon/CarbonStrings.h"
#include "carbon/CarbonSystem.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/MainScanSettingPane.h"
#include "halvor7twn/NibWindows.h"
#include "scanner/BundleHelpers.h"

#include "halvor7twn/MainScanSettingPrivate.h"

namespace halvor7twn {

using namespace msd;

namespace {

// Lets the user keep named copies of the scan settings and bring one back. ShowDialog builds the
// window, loads the file into m_list and starts a timer that polls the list's selection, and
// ListSelectChanged turns that selection into button states and a summary. List items count from 1
// and slots from 0, so item 1 is slot 0, the current settings, and item n is favourite n - 1.
// Saving and deleting change m_list first, then rebuild the browser, then write the file. Applying
// copies a record into the shared current settings and hands over to the owner.
constexpr OSType kNameColumn = FOUR("NAME");
// The one dialog at a time, as the list's data callback finds it.
CFavoriteDlg* g_pFavoriteDlg = nullptr;

// Supplies the text of a row when the list asks for it. Edits (setValue) and other properties are
// refused, so names can't be changed in the list itself.
OSStatus ListDataBrowserItemDataCallback(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property,
                                         DataBrowserItemDataRef data, Boolean setValue) {
  if (setValue || property != kNameColumn || !g_pFavoriteDlg) return errDataBrowserPropertyNotSupported;
  return SetDataBrowserItemDataText(data, g_pFavoriteDlg->ItemName(item));
}

// The timer holds a bare pointer to the dialog, so it has to be removed before the dialog is
// destroyed; both Close and the destructor do so.
void CheckSelectChangedTimerAction(EventLoopTimerRef, void* self) {
  static_cast<CFavoriteDlg*>(self)->ListSelectChanged();
}

std::string Text(ControlRef field) {
  std::string text;
  // A missing field and a failed read both give an empty string, which the callers treat as no
  // name typed.
  if (!field || GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr) != noErr)
    return {};
  return text;
}

std::string Trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r\n");
  // Text of nothing but blanks has no first character to keep and must leave here, before the
  // length is computed. Otherwise " ab " gives a = 1 and a last position of 2, so 2 characters are
  // kept.
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::string Format(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// The resolution of a record in dpi: the fixed list, else its custom value (its default above the limit).
int ResolutionOf(const scanner::_MainSetting& r) {
  static constexpr int kFixed[9] = {75, 100, 150, 200, 300, 600, 1200, 2400, 4800};
  static constexpr int kCustomDefaults[3] = {125, 250, 400};
  const int source = r.basicScanning.nScanSource == 1 ? 1 : 0;
  const int fixed = FixedResolutionCount(source), items = fixed + 3;
  // An index past the end is clamped to the last custom entry. With 7 fixed resolutions there are
  // 10 items, so a stored 12 becomes 9, which is custom value 2 with 400 as its fallback.
  const int index = std::min<int>(r.basicScanning.nResolution, items - 1);
  if (index < fixed) return kFixed[index];
  const int custom = index - fixed;
  const int v = static_cast<int>(r.basicScanning.nCustomResolution[custom]);
  return v > MaximumResolution(source) ? kCustomDefaults[custom] : v;
}

// Looks up a popup's text by the index stored in a record. An index outside the list gives an
// empty text instead of reading past the keys.
std::string Entry(const std::vector<std::string>& keys, int index, const MainScanSettingDlg& owner) {
  return index >= 0 && index < static_cast<int>(keys.size()) ? owner.Localized(keys[index]) : std::string();
}

}  // namespace

// The list starts with the current settings alone; ShowDialog replaces it with one filled from the
// file.
CFavoriteDlg::CFavoriteDlg(MainScanSettingDlg& owner)
    : m_owner(owner), m_list(owner.Localized("Current Setting"), {}) {}

// Also works after Close, which has already cleared the timer and the window. The global is reset
// only while it still points here, so another dialog that has taken it over keeps receiving the
// list's callbacks.
CFavoriteDlg::~CFavoriteDlg() {
  if (m_timer) RemoveEventLoopTimer(m_timer);
  if (m_window) DisposeWindow(m_window);
  if (g_pFavoriteDlg == this) g_pFavoriteDlg = nullptr;
}

// Maps a slot to its settings: slot 1 is the first favourite. Slot 0 and any slot out of range
// give the live current settings, by reference, so the result changes with them.
const scanner::_MainSetting& CFavoriteDlg::Record(int slot) const {
  if (slot >= 1 && slot <= static_cast<int>(m_list.Favorites().size()))
    return m_list.Favorites()[slot - 1].record;
  return MainScanSettingCore::m_MainSettings;
}

std::string CFavoriteDlg::ItemName(DataBrowserItemID item) const {
  const std::vector<std::string> names = m_list.Names();
  // Item 3 is names[2], the second favourite. An unknown item falls back to names[0], which exists
  // because Names() starts with the current settings' name.
  return item >= 1 && item <= names.size() ? names[item - 1] : names[0];
}

void CFavoriteDlg::SetText(SInt32 id, const std::string& text) {
  if (ControlRef c = Find(m_window, Sig("FAVO"), id)) {
    std::string t = text;
    SetControlData(c, 0, kControlStaticTextCFStringTag, sizeof t, &t);
  }
}

void CFavoriteDlg::Enable(SInt32 id, bool enabled) {
  ControlRef c = Find(m_window, Sig("FAVO"), id);
  if (!c) return;
  if (enabled)
    EnableControl(c);
  else
    DisableControl(c);
}

void CFavoriteDlg::ShowDialog(WindowRef parent) {
  m_window = CreateMainNibWindow(m_owner.Bundle(), "FavoriteDlg");
  if (!m_window) return;
  // Must be set before the list is filled, since the data callback finds the names through it and
  // refuses every request while it is null.
  g_pFavoriteDlg = this;
  Init(m_window);
  RepositionWindow(m_window, parent, kWindowCenterOnParentWindow);
  m_browser = Find(m_window, Sig("FAVO"), 5);
  m_name = Find(m_window, Sig("FAVO"), 6);
  // Without a preferences folder the path stays empty: the list then starts without favourites,
  // and later saves and deletions change it in memory only.
  m_path = FavoriteFilePath().value_or("");
  m_list = FavoriteList(m_owner.Localized("Current Setting"),
                        m_path.empty() ? std::vector<FavoriteEntry>{} : LoadFavoriteFile(m_path));
  if (m_browser) {
    DataBrowserCallbacks callbacks;
    InitDataBrowserCallbacks(&callbacks);
    callbacks.v1.itemDataCallback = ListDataBrowserItemDataCallback;
    SetDataBrowserCallbacks(m_browser, &callbacks);
    DataBrowserListViewColumnDesc column;
    column.propertyDesc.propertyID = kNameColumn;
    AddDataBrowserListViewColumn(m_browser, &column, kDataBrowserListViewAppendColumn);
  }
  // Needs both the callback and the column from above, and starts with the current settings
  // selected.
  RebuildList(1);
  static const EventTypeSpec kEvents[] = {{kEventClassKeyboard, kEventRawKeyDown},
                                          {kEventClassKeyboard, kEventRawKeyRepeat},
                                          {kEventClassMouse, kEventMouseMoved}};
  RegisterForEvents(static_cast<UInt32>(std::size(kEvents)), kEvents);
  SetWindowTitleWithCFString(m_window, m_owner.Localized("FavoriteWindowTitle"));
  struct Label {
    SInt32 id;
    const char* key;
    const char* suffix;
  } labels[] = {
      {200, "Scan From", ":"},      {201, "Image Type", ":"},         {202, "Scan Size", ":"},
      {203, "Resolution", ":"},     {300, "Color Channel", ":"},      {301, "sRGB Conversion", ":"},
      {342, "Threshold", ":"},      {400, "Sharpness", ":"},          {401, "Descreen", ":"},
      {406, "Image Rotation", ":"}, {402, "Top & Bottom Edges", ":"}, {403, "Left & Right Edges", ":"},
      {404, "Binding Edge", ":"},   {405, "Port Setting", ":"},       {7, "Name", ":"},
      {306, "Max", ":  RGB:"},      {305, "Min", ":  RGB:"},          {302, "Shadow", ":  RGB:"},
      {304, "Gamma", ":  RGB:"},    {303, "Highlight", ":  RGB:"}};
  // Each label is its localized text plus the suffix, so "Max" is followed by ":  RGB:" on the row
  // of the combined curve.
  for (const Label& l : labels) SetText(l.id, m_owner.Localized(l.key) + l.suffix);
  const std::pair<SInt32, const char*> buttons[] = {{2, "Save"}, {3, "Delete"}, {4, "Apply"}, {1, "Close"}};
  for (const auto& [id, key] : buttons)
    if (ControlRef c = Find(m_window, Sig("FAVO"), id))
      SetControlTitleWithCFString(c, m_owner.Localized(key));
  // Sets buttons and summary once before the window is shown, so it doesn't first appear in the
  // state the nib left it in.
  ListSelectChanged();
  // Fires 32 times a second with this object as its context. The check keeps a second ShowDialog
  // from installing another timer and losing the reference to the first.
  if (!m_timer)
    InstallEventLoopTimer(GetMainEventLoop(), 0, 1.0 / 32, CheckSelectChangedTimerAction, this, &m_timer);
  Show();
}

void CFavoriteDlg::RebuildList(DataBrowserItemID select) {
  if (!m_browser) return;
  // No item and a count of 0 stand for all the items, so the list is emptied before the new rows
  // go in.
  RemoveDataBrowserItems(m_browser, kDataBrowserNoItem, 0, nullptr, kDataBrowserItemNoProperty);
  std::vector<DataBrowserItemID> items;
  for (int i = 1; i <= m_list.ItemCount(); ++i) items.push_back(static_cast<DataBrowserItemID>(i));
  AddDataBrowserItems(m_browser, kDataBrowserNoItem, items.size(), items.data(), kDataBrowserItemNoProperty);
  SetDataBrowserSelectedItems(m_browser, 1, &select, kDataBrowserItemsAssign);
  // Remembers the new selection at once. ListSelectChanged restores m_lastSelection when nothing
  // is selected, and ids from before the rebuild could name other rows or none.
  m_lastSelection = {select};
}

// Lets the base class see every event first. Command events then return its result, while key
// events go on to the name field or the list, depending on the keyboard focus.
OSStatus CFavoriteDlg::HandleEvent(EventHandlerCallRef call, twainui::TCarbonEvent& event) {
  OSStatus base = TWindow::HandleEvent(call, event);
  const UInt32 cls = event.GetClass(), kind = event.GetKind();
  if (cls == kEventClassCommand) return base;
  if (cls == kEventClassMouse && kind == kEventMouseMoved) {
    SetThemeCursor(kThemeArrowCursor);
    // Reported as not handled so that other handlers still get the mouse movement.
    return eventNotHandledErr;
  }
  if (cls != kEventClassKeyboard || !m_window) return eventNotHandledErr;
  ControlRef focus = nullptr;
  GetKeyboardFocus(m_window, &focus);
  if (focus && focus == m_name) {
    // The key first, then the trimmed name's length decides: at most 32 characters, Save for 1..32.
    CallNextEventHandler(call, event.GetEventRef());
    std::string text = Trimmed(Text(m_name));
    // The size is in bytes, so the cut may split a character. With 31 letters and a two-byte "é"
    // the text has 33 bytes; the cut to 32 leaves half of the "é", and the loop drops it, leaving
    // 31. Shorter text is not written back, so a space at the end can still be typed before the
    // next word.
    if (text.size() > 32) {
      text.resize(32);
      while (!text.empty() && !IsUtf8(text)) text.pop_back();
      std::string t = text;
      SetControlData(m_name, 0, kControlEditTextCFStringTag, sizeof t, &t);
    }
    // With slot 0 selected Save would add a favourite, which is refused once ItemCount() is 19,
    // the current settings plus 18 favourites. Renaming adds none and stays possible in a full
    // list.
    Enable(2, !text.empty() && !(m_nSelected == 0 && m_list.ItemCount() > kMaxFavorites));
    return noErr;
  }
  if (focus && focus == m_browser) {
    // The list has to process the key before its selection is read, or the summary would show the
    // row that was just left.
    CallNextEventHandler(call, event.GetEventRef());
    ListSelectChanged();
    return noErr;
  }
  return eventNotHandledErr;
}

bool CFavoriteDlg::HandleCommand(const HICommandExtended& command) {
  switch (command.commandID) {
    case FOUR("SAVE"):
      SaveFavorite();
      return true;
    case FOUR("DELE"):
      DeleteFavorites();
      return true;
    case FOUR("LIST"):
      ListSelectChanged();
      return true;
    case FOUR("APPL"):
      // Apply does nothing for the current settings, but the dialog closes all the same.
      Apply();
      Close();
      return true;
    case FOUR("CLOS"):
      Close();
      return true;
    default:
      return false;
  }
}

void CFavoriteDlg::Close() {
  // The timer goes first, so no tick can come for a window that is being taken down. Clearing the
  // members afterwards keeps the destructor from releasing them again and makes ListSelectChanged
  // return at once.
  if (m_timer) {
    RemoveEventLoopTimer(m_timer);
    m_timer = nullptr;
  }
  m_owner.CloseSubDlg();
  if (m_window) DisposeWindow(m_window);
  m_window = nullptr;
  m_browser = m_name = nullptr;
}

void CFavoriteDlg::Alert(const std::string& textKey) {
  AlertStdCFStringAlertParamRec params;
  GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
  DialogRef alert = nullptr;
  if (CreateStandardAlert(kAlertNoteAlert, m_owner.Localized("MESSAGE_TITLE"), m_owner.Localized(textKey),
                          &params, &alert) != noErr)
    return;
  DialogItemIndex hit = 0;
  RunStandardAlert(alert, nullptr, &hit);
}

void CFavoriteDlg::SaveFavorite() {
  const std::string name = Trimmed(Text(m_name));
  if (name.empty()) return;
  // Slot 0 stores the current settings as a new favourite; a favourite's slot only changes its
  // name and leaves its stored settings alone.
  const FavoriteList::SaveResult result = m_list.Save(name, m_nSelected, MainScanSettingCore::m_MainSettings);
  if (result == FavoriteList::SaveResult::Duplicate) {
    Alert("The specified name already exists.");
    return;
  }
  // A full list or an empty name ends here without a message; only a duplicate name has one.
  if (result != FavoriteList::SaveResult::Saved && result != FavoriteList::SaveResult::Renamed) return;
  DataBrowserItemID select = 1;
  // Renaming sorts the list again, so the favourite may have moved and is looked up by its new
  // name. If it is now in slot 3, item 4 is selected. After a save the selection returns to the
  // current settings.
  if (result == FavoriteList::SaveResult::Renamed)
    select = static_cast<DataBrowserItemID>(m_list.Find(name) + 1);
  RebuildList(select);
  if (!m_path.empty()) DumpFavoriteFile(m_path, m_list.Favorites());
  Enable(2, false);
  std::string empty;
  if (m_name) SetControlData(m_name, 0, kControlEditTextCFStringTag, sizeof empty, &empty);
  // Runs after the name field is emptied, so Save stays disabled until a new name is typed.
  ListSelectChanged();
}

void CFavoriteDlg::DeleteFavorites() {
  if (!m_browser) return;
  std::vector<DataBrowserItemID> selected;
  GetDataBrowserItems(m_browser, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &selected);
  // Asks only when something is selected. If the alert can't be created the method also returns,
  // so nothing is deleted without a Yes.
  if (selected.empty()) return;
  AlertStdCFStringAlertParamRec params;
  GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
  params.defaultText = m_owner.Localized("Yes");
  params.cancelText = m_owner.Localized("No");
  params.cancelButton = kAlertStdAlertCancelButton;
  DialogRef alert = nullptr;
  if (CreateStandardAlert(kAlertNoteAlert, m_owner.Localized("MESSAGE_TITLE"),
                          m_owner.Localized("Do you want to delete the selected Favorite?"), &params,
                          &alert) != noErr)
    return;
  DialogItemIndex hit = 0;
  RunStandardAlert(alert, nullptr, &hit);
  if (hit != kAlertStdAlertOKButton) return;
  std::vector<int> slots;
  // Items become slots by subtracting 1. Items 1 and 3 give slots 0 and 2: the list ignores slot 0
  // and only the second favourite goes. If slot 0 was the only one, Delete returns false and the
  // file is not written.
  for (DataBrowserItemID item : selected) slots.push_back(static_cast<int>(item) - 1);
  if (!m_list.Delete(slots)) return;
  RebuildList(1);
  if (!m_path.empty()) DumpFavoriteFile(m_path, m_list.Favorites());
  ListSelectChanged();
}

void CFavoriteDlg::Apply() {
  if (m_nSelected < 1) return;
  // The whole record, the device connection included.
  MainScanSettingCore::m_MainSettings = Record(m_nSelected);
  // Read from the shared settings after the copy, so the source and the zone below are the
  // favourite's.
  const scanner::_BasicScanning& basic = MainScanSettingCore::m_MainSettings.basicScanning;
  const int source = basic.nScanSource == 1 ? 1 : 0;
  // The owner keeps one custom zone per source, 1 for a stored source of 1 and 0 otherwise. Only
  // the zone of the favourite's own source is replaced, and this happens before ApplySetting runs.
  std::copy(basic.fScanZone, basic.fScanZone + 4, m_owner.m_CustomScanZone[source].begin());
  m_owner.ApplySetting(false);
  scanner::SaveMainSettings(MainScanSettingCore::m_MainSettings);
  m_owner.CheckUSBorNetworkConnection();
  m_owner.ShowWindowsTitle();
}

// Called by the timer, by keys and commands, and after each change to the list. It doesn't compare
// with the last selection but sets everything again, so the Save button also follows the text in
// the name field.
void CFavoriteDlg::ListSelectChanged() {
  if (m_bInTimer || !m_browser || !m_window) return;
  // Makes a nested call return at once. Each path out of the method from here on has to clear the
  // flag, or the dialog would stop following the list.
  m_bInTimer = true;
  std::vector<DataBrowserItemID> selected;
  GetDataBrowserItems(m_browser, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &selected);
  // An empty selection is not accepted: the last one is put back, and m_nSelected still matches
  // it.
  if (selected.empty()) {
    if (!m_lastSelection.empty())
      SetDataBrowserSelectedItems(m_browser, m_lastSelection.size(), m_lastSelection.data(),
                                  kDataBrowserItemsAssign);
    m_bInTimer = false;
    return;
  }
  ControlRef save = Find(m_window, Sig("FAVO"), 2);
  // Several favourites can only be deleted together, so the other actions and the name field are
  // off and the summary is hidden.
  if (selected.size() > 1) {
    Enable(3, true);
    Enable(4, false);
    Enable(2, false);
    Enable(6, false);
    if (save) SetControlTitleWithCFString(save, m_owner.Localized("Rename"));
    DisplayFavorite(0, false);
  } else {
    // Item 1 is the current settings, which can be saved under a name but neither deleted nor
    // applied; a favourite can be renamed, deleted and applied.
    const bool current = selected[0] == 1;
    Enable(3, !current);
    Enable(4, !current);
    if (save) SetControlTitleWithCFString(save, m_owner.Localized(current ? "Save" : "Rename"));
    DisplayFavorite(static_cast<int>(selected[0]) - 1, true);
    if (current && m_list.ItemCount() > kMaxFavorites) {
      Enable(6, false);
      Enable(2, false);
    } else {
      Enable(6, true);
      Enable(2, !Trimmed(Text(m_name)).empty());
    }
  }
  m_lastSelection = selected;
  m_nSelected = static_cast<int>(selected[0]) - 1;
  m_bInTimer = false;
}

std::string CFavoriteDlg::YesNo(bool yes) const {
  // The localized help file name serves as the test for the language: Japanese shows localized On
  // and Off, the others the fixed words Yes and No.
  if (scanner::FindString(m_owner.Localized("HelpFileName"), "Japanese.lproj"))
    return m_owner.Localized(yes ? "On" : "Off");
  return yes ? "Yes" : "No";
}

// Fills the summary from the slot's record and then decides which rows are visible. With display
// false the texts are still set but all the rows handled here are hidden.
void CFavoriteDlg::DisplayFavorite(int slot, bool display) {
  const scanner::_MainSetting& r = Record(slot);
  const scanner::_BasicScanning& b = r.basicScanning;
  const scanner::_ImageQuality& q = r.imageQuality;
  const scanner::_ImageOptions& o = r.imageOptions;
  const PopupKeys& keys = Keys();
  const int resolution = ResolutionOf(r);
  const std::vector<std::string>& sizes = b.nScanSource == 1 ? keys.feederSizes : keys.glassSizes;
  std::string size = Entry(sizes, b.nScanSize, m_owner);
  // Compares the localized texts, not the index, because the feeder and the glass have different
  // size lists. Only a custom size gets its measurements added.
  if (CFStringCompare(size, m_owner.Localized("Custom Size"), kCFCompareCaseInsensitive) == kCFCompareEqualTo)
    size += FavoriteSizeSuffix(b.fScanZone[2], b.fScanZone[3], m_owner.RulerUnit(), resolution);
  const std::vector<std::string> erase = EraseSizeTexts();
  // Gives the erase setting as Yes with its width, or as No alone. The stored width is an index
  // into the erase texts, and one past their end leaves the part after the comma empty.
  auto edge = [&](std::uint8_t on, std::uint8_t mm) {
    return on == 1 ? YesNo(true) + ", " + (mm < erase.size() ? erase[mm] : std::string()) : YesNo(false);
  };
  const char* const kPorts[3] = {"Local Device", "", ""};
  // An unknown mode above 2 is shown as the local device, which also keeps the index within the
  // three entries.
  const int mode = b.portSetting.nDeviceMode <= 2 ? b.portSetting.nDeviceMode : 0;
  struct Value {
    SInt32 id;
    std::string text;
  };
  std::vector<Value> values = {
      {250, Entry(keys.scanSource, b.nScanSource, m_owner)},
      {251, Entry(keys.colorMode, b.nImageType, m_owner)},
      {252, size},
      {253, std::to_string(resolution) + " " + m_owner.Localized("dpi")},
      {340, Entry(keys.colorChannel, q.nColorChannel, m_owner)},
      {341, YesNo(q.bSRGBConversion == 1)},
      {343, std::to_string(q.nThreshold)},
      {450, Entry(keys.sharpness, o.nSharpness, m_owner)},
      {451, Entry(keys.descreen, o.nDescreen, m_owner)},
      {456, Entry(keys.rotation, o.nRotation, m_owner)},
      {452, edge(o.bEraseTopBottom, o.nEraseTopBottom)},
      {453, edge(o.bEraseLeftRight, o.nEraseLeftRight)},
      {454, edge(o.bEraseBinding, o.nEraseBinding)},
      {455, FavoritePortText(m_owner.Localized(kPorts[mode]), b.portSetting)},
  };
  for (int channel = 0; channel < 4; ++channel) {
    const scanner::_ToneCurve& c = q.toneCurve[channel];
    // Each channel has a block of ten ids. Channel 2 starts at 370, with its gamma at 372 and its
    // upper output at 374. Values other than gamma lose their fraction, so 127.9 shows as 127.
    const SInt32 base = 350 + 10 * channel;
    values.push_back({base + 4, std::to_string(static_cast<int>(c.fOutputHigh))});
    values.push_back({base + 3, std::to_string(static_cast<int>(c.fOutputLow))});
    values.push_back({base + 0, std::to_string(static_cast<int>(c.fShadow))});
    values.push_back({base + 1, std::to_string(static_cast<int>(c.fHighlight))});
    values.push_back({base + 2, Format("%.2f", c.fGamma)});
  }
  for (const Value& v : values) {
    SetText(v.id, v.text);
    if (ControlRef c = Find(m_window, Sig("FAVO"), v.id)) SetControlVisibility(c, display, true);
  }
  // Which rows the image type has: the threshold for black and white, the curves for grey and colour,
  // sRGB and the three channels' rows for colour only.
  const int type = b.nImageType;
  // These calls have to follow the loop above, which has just made every value visible whatever
  // the image type. The type can only hide rows further, since display must be true as well.
  auto show = [&](SInt32 id, bool on) {
    if (ControlRef c = Find(m_window, Sig("FAVO"), id)) SetControlVisibility(c, display && on, true);
  };
  for (SInt32 id : {342, 343}) show(id, type == 0);
  for (SInt32 id : {401, 451, 300, 340, 400, 450, 306, 354, 305, 353, 302, 350, 304, 352, 303, 351})
    show(id, type != 0);
  show(301, type == 2);
  show(341, type == 2);
  for (SInt32 id = 307; id <= 321; ++id) show(id, type == 2);
  // Hides the value rows of channels 1 to 3 unless the type is 2; channel 0, at 350 to 354, was
  // handled with the grey and colour rows.
  for (SInt32 base : {360, 370, 380})
    for (SInt32 id = base; id <= base + 4; ++id) show(id, type == 2);
}

}  // namespace halvor7twn
