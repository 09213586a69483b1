// The device connection dialog: radios, the discovered devices, the community's keys, OK's checks.
#include "halvor7twn/PortSettingDlg.h"
#include "halvor7twn/EditFields.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "carbon/CarbonDrawing.h"
#include "carbon/CarbonStandardAlerts.h"
#include "carbon/CarbonSystem.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "netclient/NetIO.h"
#include "scanner/LLDOperator.h"
#include "scanner/NetworkDiscovery.h"

namespace halvor7twn {

namespace {

// The driver bridge's search: IPv4 broadcast and IPv6 all-nodes, SNMP versions 1 and 3.
void DriverSearch(const char* community, bool (*found)(char*, char*, void*), void* user) {
  // The search takes writable text, so address, identifier and community are local copies; a null
  // community becomes an empty one.
  char address[] = "255.255.255.255";
  std::string oid = scanner::oidSNMP, text = community ? community : "";
  scanner::g_LLD.DevMon_FindNetworkDevice(address, oid.data(), found, user, true, text.data());
}

ControlRef Find(WindowRef w, SInt32 id) {
  ControlID cid{FOUR("PORT"), id};
  ControlRef c = nullptr;
  return GetControlByID(w, &cid, &c) == noErr ? c : nullptr;
}

// The longest prefix of at most `bytes` bytes that does not end inside a UTF-8 character.
std::string CutWhole(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // UTF-8 continuation bytes have the form 10xxxxxx, so the cut moves back until the first dropped
  // byte starts a character. For "aé", three bytes, and a limit of 2, end goes from 2 to 1 and "a"
  // remains.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The text before its first byte that is zero or above 127.
std::string AsciiPrefix(const std::string& text) {
  // Testing bit 0x80 works whether char is signed or not. Callers compare the result with the
  // input to learn whether the text was pure ASCII.
  auto bad = std::find_if(text.begin(), text.end(), [](char c) { return c == 0 || (c & 0x80) != 0; });
  return std::string(text.begin(), bad);
}

bool CommunityCharacters(const std::string& text) {
  // An empty text passes, so the community may be cleared.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool EditingKey(unsigned char key) {
  // These are the Mac character codes of the arrows (28 to 31), Backspace (8), Forward Delete
  // (127), Home (1) and End (4). They never lengthen a text, which is why the length limits let
  // them through.
  return (key >= 28 && key <= 31) || key == 8 || key == 127 || key == 1 || key == 4;
}

// A fixed text field of the record, read up to its terminator or its end.
std::string RecordText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

void StoreText(char* field, std::size_t size, const std::string& text) {
  // Clearing the whole field removes the rest of a longer earlier text, and copying at most size -
  // 1 bytes keeps a terminator at the end. The size must be at least 1.
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The name part of an entry "address(name)", or empty.
std::string EntryName(const std::string& entry) {
  // The closing parenthesis is looked for only after the opening one. For "A(B)" they are at 1 and
  // 3, which gives "B"; without a complete pair the name is empty.
  std::size_t open = entry.find('('), close = entry.find(')', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return entry.substr(open + 1, close - open - 1);
}

void CommunityTestTimerAction(EventLoopTimerRef, void* dialog) {
  static_cast<CPortSettingDlg*>(dialog)->CheckEditTextValue();
}

// The combo box's own events go on to the standard handling.
OSStatus ComboBoxEventHandler(EventHandlerCallRef, EventRef, void*) { return eventNotHandledErr; }

}  // namespace

// A replaceable hook: FindNetworkDevice calls the search through it and finds no devices when it
// is null.
PortNetworkSearch g_pfnPortNetworkSearch = DriverSearch;

// Without a parenthesis, find returns npos and the whole entry is the address.
std::string PortEntryAddress(const std::string& entry) { return entry.substr(0, entry.find('(')); }

ControlKeyFilterResult CommunityNumericFilter(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
  const SInt16 c = charCode ? *charCode : 0;
  // The cast keeps just the low byte, so the test c >= 0 stops a negative code such as -248 from
  // passing as Backspace (8). A null charCode counts as 0 and is blocked.
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-' ||
      (c >= 0 && EditingKey(static_cast<unsigned char>(c))))
    return kControlKeyFilterPassKey;
  SysBeep(10);
  return kControlKeyFilterBlockKey;
}

CPortSettingDlg::~CPortSettingDlg() {
  // The timer and the handler hold a pointer to this object, so they go before the window and the
  // object do. Unlike Close, the destructor does not call the owner.
  if (m_timer) RemoveEventLoopTimer(m_timer);
  if (m_comboHandler) RemoveEventHandler(m_comboHandler);
  if (m_window) DisposeWindow(m_window);
}

void CPortSettingDlg::ShowDialog(WindowRef parent, scanner::_MainSetting* record) {
  const core::Bundle* bundle = m_owner->Bundle();
  // An existing m_window means the dialog is already open, so a second call changes nothing.
  if (!bundle || !record || m_window) return;
  IBNibRef nib = nullptr;
  if (CreateNibReferenceWithCFBundle(*bundle, "main", &nib) != noErr) return;
  OSStatus made = CreateWindowFromNib(nib, "PortSettingDlg_Community_", &m_window);
  DisposeNibReference(nib);
  if (made != noErr || !m_window) {
    m_window = nullptr;
    return;
  }
  // The pointer is kept for OnOK, which writes the choices through it, so the record must outlive
  // the open dialog.
  m_record = record;
  Init(m_window);
  RepositionWindow(m_window, parent, kWindowCenterOnParentWindow);
  m_localRadio = Find(m_window, 1);
  m_networkRadio = Find(m_window, 2);
  m_refresh = Find(m_window, 6);
  m_combo = Find(m_window, 4);
  m_communityField = Find(m_window, 10);
  if (m_combo) {
    static const EventTypeSpec kComboEvents[] = {{kEventClassHIComboBox, kEventComboBoxListItemSelected},
                                                 {kEventClassHIComboBox, kEventComboBoxTextChanged}};
    InstallEventHandler(GetControlEventTarget(m_combo), ComboBoxEventHandler, 2, kComboEvents, this,
                        &m_comboHandler);
  }
  if (m_communityField) {
    // Text dropped by dragging would not pass through the key filter installed below.
    SetControlDragTrackingEnabled(m_communityField, false);
    ControlKeyFilterUPP filter = CommunityNumericFilter;
    SetControlData(m_communityField, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof filter,
                   &filter);
  }
  const scanner::_PortSetting& port = record->basicScanning.portSetting;
  // Mode 1 (an address of an older setting) is the network radio as well.
  SetControl32BitValue(m_localRadio, 0);
  SetControl32BitValue(m_networkRadio, 0);
  // Any mode above 0 becomes radio index 1; the mode 2 that OnOK stores gives min(2, 1) = 1.
  m_nCheckRadioIndex = std::min<int>(port.nDeviceMode, 1);
  SetControl32BitValue(m_nCheckRadioIndex == 0 ? m_localRadio : m_networkRadio, 1);
  while (m_combo && HIComboBoxGetItemCount(m_combo) > 0) HIComboBoxRemoveItemAtIndex(m_combo, 0);
  // The list mirrors the combo box's items, so the two are emptied together.
  m_devices.clear();
  // A stored text that is not ASCII (a damaged or foreign file) shows empty rather than cut.
  std::string address = RecordText(port.szBroadcastIp, sizeof port.szBroadcastIp);
  SetFieldText(m_combo, AsciiPrefix(address) == address ? address : std::string());
  std::string community = RecordText(port.szCommunity, sizeof port.szCommunity);
  // This is the last accepted community, to which the key and timer checks return the field when
  // its text is refused.
  m_community = AsciiPrefix(community) == community ? community : std::string();
  SetFieldText(m_communityField, m_community);
  // About 32 times a second the timer runs CheckEditTextValue, which catches text that arrives
  // without a key press, such as a paste. The test keeps it to one timer.
  if (!m_timer)
    InstallEventLoopTimer(GetMainEventLoop(), 0, 1.0 / 32, CommunityTestTimerAction, this, &m_timer);
  EnableControl(m_combo);
  static const EventTypeSpec kMore[] = {{kEventClassKeyboard, kEventRawKeyDown},
                                        {kEventClassKeyboard, kEventRawKeyRepeat},
                                        {kEventClassMouse, kEventMouseMoved}};
  RegisterForEvents(static_cast<UInt32>(std::size(kMore)), kMore);
  auto localized = [this](const char* key) { return m_owner->Localized(key); };
  SetWindowTitleWithCFString(m_window, localized("PortSettingWindowTitle"));
  const std::pair<SInt32, const char*> kTitles[] = {{100, "Local Device Setting"},
                                                    {101, "Network Device Setting"},
                                                    {1, "Local Device"},
                                                    {2, "NameOrIPaddress"},
                                                    {6, "Refresh"},
                                                    {7, "OK"},
                                                    {8, "Close"}};
  for (const auto& [id, key] : kTitles)
    if (ControlRef c = Find(m_window, id)) SetControlTitleWithCFString(c, localized(key));
  if (ControlRef label = Find(m_window, 102)) {
    std::string text = localized("Community") + ":";
    SetControlData(label, 0, kControlStaticTextCFStringTag, sizeof text, &text);
  }
  Show();
}

void CPortSettingDlg::CheckRadio(int index) {
  // The old radio is switched off before the index changes, because the index is what tells which
  // radio is on. Index 0 is the local device and any other value the network.
  SetControl32BitValue(m_nCheckRadioIndex == 0 ? m_localRadio : m_networkRadio, 0);
  m_nCheckRadioIndex = index;
  SetControl32BitValue(index == 0 ? m_localRadio : m_networkRadio, 1);
}

bool CPortSettingDlg::HandleCommand(const HICommandExtended& command) {
  switch (command.commandID) {
    case FOUR("LOCA"):
      CheckRadio(0);
      return true;
    case FOUR("BROA"):
    case FOUR("BRCO"):
      if (m_nCheckRadioIndex != 1) CheckRadio(1);
      return true;
    case FOUR("REFR"): {
      // This default is used only when the window has no community field; an empty field searches
      // with an empty community.
      std::string community = "public";
      if (m_communityField) community = CutWhole(FieldText(m_communityField), 255);
      FindNetworkDevice(community);
      // Asking for a search implies the network choice, so its radio is selected as well.
      if (m_nCheckRadioIndex != 1) CheckRadio(1);
      return true;
    }
    case FOUR("POOK"):
      OnOK();
      return true;
    case FOUR("CLOS"):
      Close();
      return true;
    default:
      return false;
  }
}

OSStatus CPortSettingDlg::HandleEvent(EventHandlerCallRef call, twainui::TCarbonEvent& event) {
  // The base class sees every event first, but its result is returned only for events that the key
  // branches below do not answer themselves.
  OSStatus base = TWindow::HandleEvent(call, event);
  const UInt32 cls = event.GetClass(), kind = event.GetKind();
  if (cls == kEventClassKeyboard && kind == kEventRawKeyDown) {
    unsigned char key = 0;
    event.GetParameter(kEventParamKeyMacCharCodes, typeChar, 1, &key);
    UInt32 modifiers = 0;
    event.GetParameter(kEventParamKeyModifiers, &modifiers);
    if (key == 27) {
      // Handled: the window is gone, so nothing after us may act on the key.
      Close();
      return noErr;
    }
    // Return and Enter alone press OK; with a modifier they are consumed.
    if (key == 13 || key == 3)
      return (modifiers & (cmdKey | shiftKey | optionKey | controlKey)) ? noErr : eventNotHandledErr;
    return EditChanged(call, event);
  }
  if (cls == kEventClassKeyboard && kind == kEventRawKeyRepeat) return EditChanged(call, event);
  if (cls == kEventClassMouse && kind == kEventMouseMoved) SetThemeCursor(kThemeArrowCursor);
  return base;
}

// Decides whether a key reaches the focused text field. For the combo box and the community field
// the key is either passed on here with CallNextEventHandler or swallowed; both cases return
// noErr, so that it is not applied a second time. Any other focus leaves the key unhandled.
OSStatus CPortSettingDlg::EditChanged(EventHandlerCallRef call, twainui::TCarbonEvent& event) {
  ControlRef focus = nullptr;
  if (!m_window || GetKeyboardFocus(m_window, &focus) != noErr || !focus) return eventNotHandledErr;
  unsigned char key = 0;
  event.GetParameter(kEventParamKeyMacCharCodes, typeChar, 1, &key);
  const bool editing = EditingKey(key);
  if (focus == m_combo) {
    // The length is checked before the key is applied, so a field one byte short of kComboBytes
    // still takes a character. If that character has several bytes, the timer's check cuts the
    // excess.
    if (!editing && FieldText(m_combo).size() > kComboBytes - 1) {
      SysBeep(10);
      return noErr;
    }
    CallNextEventHandler(call, event.GetEventRef());
    return noErr;
  }
  if (focus != m_communityField) return eventNotHandledErr;
  // Return arrives here only as a key repeat, since HandleEvent answers the first press itself.
  if (key == ' ' || key == 13) return noErr;
  // Editing keys skip the length check, or a full field could not be shortened. The field is read
  // after the key has been applied, so m_community follows the new text.
  if (editing) {
    CallNextEventHandler(call, event.GetEventRef());
    m_community = FieldText(m_communityField);
    return noErr;
  }
  if (FieldText(m_communityField).size() > kCommunityBytes - 1) {
    SysBeep(10);
    return noErr;
  }
  CallNextEventHandler(call, event.GetEventRef());
  // Read again because the key has now been applied; if the result holds a character outside the
  // permitted set, the field returns to the last accepted text.
  std::string text = FieldText(m_communityField);
  if (CommunityCharacters(text))
    m_community = text;
  else
    SetFieldText(m_communityField, m_community);
  return noErr;
}

void CPortSettingDlg::CheckEditTextValue() {
  // The flag turns away a nested call while the fields are being rewritten, and a null window
  // means that the dialog is closed.
  if (m_bInCheck || !m_window) return;
  m_bInCheck = true;
  if (m_communityField) {
    std::string text = FieldText(m_communityField), cut = CutWhole(text, kCommunityBytes);
    if (!CommunityCharacters(cut)) {
      // A wrong character discards the whole text, whereas a text that is merely too long is cut
      // and then accepted. A stored community may itself hold other ASCII characters, since
      // ShowDialog checks only for ASCII; the comparison then avoids rewriting the field on each
      // tick.
      if (text != m_community) SetFieldText(m_communityField, m_community);
    } else {
      if (cut != text) SetFieldText(m_communityField, cut);
      m_community = cut;
    }
  }
  if (m_combo) {
    std::string text = FieldText(m_combo);
    if (text.size() > kComboBytes) SetFieldText(m_combo, CutWhole(text, kComboBytes));
  }
  m_bInCheck = false;
}

void CPortSettingDlg::FindNetworkDevice(const std::string& community) {
  SetThemeCursor(kThemeWatchCursor);
  while (m_combo && HIComboBoxGetItemCount(m_combo) > 0) HIComboBoxRemoveItemAtIndex(m_combo, 0);
  // Old entries must go before the search, because AddNetworkIP compares new ones with this list
  // and counts them against kMaxDevices.
  m_devices.clear();
  // FindNetworkCallback fills the list and the combo box during this call, and the selection below
  // relies on what it has added by the time the call returns.
  if (g_pfnPortNetworkSearch) g_pfnPortNetworkSearch(community.c_str(), FindNetworkCallback, this);
  const std::string typed = FieldText(m_combo);
  // The field's text is kept if it matches a found entry, ignoring case, and takes that entry's
  // spelling. Otherwise the first device found replaces it, and with no devices the field becomes
  // empty.
  auto chosen = std::find_if(m_devices.begin(), m_devices.end(),
                             [&](const std::string& entry) { return SameText(entry, typed); });
  if (chosen == m_devices.end()) chosen = m_devices.begin();
  SetFieldText(m_combo, chosen != m_devices.end() ? *chosen : std::string());
  if (m_combo) Draw1Control(m_combo);
  SetThemeCursor(kThemeArrowCursor);
}

bool CPortSettingDlg::FindNetworkCallback(char* address, char* /*name*/, void* dialog) {
  if (!address || !dialog) return false;
  // The read is bounded, so an address without a terminator within kAddressTextBytes is still
  // handled.
  const std::string text(address, strnlen(address, scanner::kAddressTextBytes));
  if (text == "0.0.0.0") return false;
  std::string entry = text;
  // Only addresses without a colon, which excludes IPv6, are asked for a printer name. If the
  // lookup fails or the name is empty, the entry is the bare address, which PortEntryAddress
  // returns unchanged.
  if (text.find(':') == std::string::npos) {
    char name[256] = {};
    if (netclient::CNetIO::BriscaNetworkGetPrinterName(text.c_str(), 4, name, sizeof name) == 0 && name[0])
      entry = text + "(" + name + ")";
  }
  static_cast<CPortSettingDlg*>(dialog)->AddNetworkIP(CutWhole(entry, kEntryBytes));
  return true;
}

void CPortSettingDlg::AddNetworkIP(const std::string& text) {
  // A full list or an exact duplicate is dropped silently, and the callback still reports the
  // device as taken. The comparison is case-sensitive here.
  if (m_devices.size() >= kMaxDevices ||
      std::find(m_devices.begin(), m_devices.end(), text) != m_devices.end())
    return;
  if (m_combo) HIComboBoxAppendTextItem(m_combo, text, nullptr);
  m_devices.push_back(text);
}

std::string CPortSettingDlg::ComboText() const { return CutWhole(FieldText(m_combo), kComboBytes); }

// Everything is read and checked before the record is touched, so a refused entry leaves the
// community and mode unchanged too. With the local radio on, the combo text is not examined.
void CPortSettingDlg::OnOK() {
  if (!m_record) return;
  scanner::_PortSetting& port = m_record->basicScanning.portSetting;
  const std::string community = AsciiPrefix(CutWhole(FieldText(m_communityField), 255));
  std::string text, resolved;
  if (m_nCheckRadioIndex == 1) {
    text = ComboText();
    const std::string ascii = AsciiPrefix(text);
    const bool invalid = ascii != text;
    text = ascii;
    // An empty text also counts as blank. A blank entry only moves the focus back to the field,
    // while a non-ASCII one shows a message as well.
    const bool blank = std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
    // A refused text changes nothing of the record: the dialog stays open for a correction.
    if (blank || invalid) {
      if (invalid) scanner::g_LLD.ShowMessage(SCAN_NOT_FOUND_MFP);
      if (m_window && m_combo) SetKeyboardFocus(m_window, m_combo, kControlEditTextPart);
      return;
    }
    resolved = text;
    // Without a device list, the part before any parenthesis is the address. With one, the first
    // entry that matches by whole text, address or name supplies it: for "A(B)", typing "a(b)",
    // "a" or "b" gives "A". Text that matches no entry is stored as typed.
    if (m_devices.empty()) {
      resolved = PortEntryAddress(text);
    } else {
      for (const std::string& entry : m_devices)
        if (SameText(entry, text) || SameText(PortEntryAddress(entry), text) ||
            SameText(EntryName(entry), text)) {
          resolved = PortEntryAddress(entry);
          break;
        }
    }
  }
  StoreText(port.szCommunity, sizeof port.szCommunity, community);
  if (m_nCheckRadioIndex == 0) {
    port.nDeviceMode = 0;  // the addresses are kept for a later switch back
  } else {
    // The typed text is kept apart from the resolved address because ShowDialog puts it back into
    // the combo box. FindNetworkDeviceAgain later starts from szMachineIP and hands szLocationIp
    // to the search as the name.
    StoreText(port.szBroadcastIp, sizeof port.szBroadcastIp, text);
    StoreText(port.szMachineIP, sizeof port.szMachineIP, resolved);
    StoreText(port.szLocationIp, sizeof port.szLocationIp, resolved);
    port.nDeviceMode = 2;
  }
  // The title and the save come after the last change to the record, so both work with the new
  // connection.
  m_owner->ShowWindowsTitle();
  m_owner->SaveMainSettings();
  Close();
}

void CPortSettingDlg::Close() {
  // The timer and handler are removed first, so neither can call into the dialog while its window
  // goes away. Clearing the pointers keeps the destructor from removing them again.
  if (m_timer) RemoveEventLoopTimer(m_timer);
  m_timer = nullptr;
  if (m_comboHandler) RemoveEventHandler(m_comboHandler);
  m_comboHandler = nullptr;
  WindowRef window = m_window;
  // Cleared before the window is disposed of, so that CheckEditTextValue and EditChanged, which
  // test m_window, do nothing if an event arrives during the disposal.
  m_window = nullptr;
  m_localRadio = m_networkRadio = m_refresh = m_combo = m_communityField = nullptr;
  if (window) DisposeWindow(window);
  // This comes last, when the window is gone and no member is needed any more; ShowDialog could
  // now open the dialog anew.
  m_owner->CloseSubDlg();
}

}  // namespace halvor7twn
