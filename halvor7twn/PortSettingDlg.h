// The device connection dialog: the local device, or a network device by address or name, and its community.
#pragma once

#include <string>
#include <vector>

#include "carbon/Carbon.h"
#include "halvor7twn/ui/TWindow.h"
#include "scanner/MainSetting.h"

namespace halvor7twn {

class MainScanSettingDlg;

// The network search Refresh runs: every agent found is reported to the callback with the user data.
using PortNetworkSearch = void (*)(const char* community,
                                   bool (*found)(char* address, char* name, void* user), void* user);
// The search in use (the driver bridge's; tests put a fake in its place).
extern PortNetworkSearch g_pfnPortNetworkSearch;

// Chooses how the data source reaches the device; the main window owns it and opens it from 'PORT'.
class CPortSettingDlg : public twainui::TWindow {
 public:
  // Most devices the list keeps, and bytes of a list entry, of the combo text and of the community.
  static constexpr std::size_t kMaxDevices = 256, kEntryBytes = 255, kComboBytes = 255, kCommunityBytes = 32;

  explicit CPortSettingDlg(MainScanSettingDlg* owner) : m_owner(owner) {}
  ~CPortSettingDlg() override;

  // Builds "PortSettingDlg_Community_" centred on the parent over the record and shows it; nothing
  // when the bundle lacks it.
  void ShowDialog(WindowRef parent, scanner::_MainSetting* record);
  OSStatus HandleEvent(EventHandlerCallRef call, twainui::TCarbonEvent& event) override;
  bool HandleCommand(const HICommandExtended& command) override;
  // OK, Close or Escape: the owner is told, the timer and the window go, the object stays.
  void Close() override;

  // Runs the network search with the community and fills the combo box with what it found.
  void FindNetworkDevice(const std::string& community);
  // One search report: "0.0.0.0" ignored, an IPv6 address as it is, else "address(NetBIOS name)".
  static bool FindNetworkCallback(char* address, char* name, void* dialog);
  // Appends a device text unless the list is full or holds it already.
  void AddNetworkIP(const std::string& text);
  // A key in the combo text or the community field; noErr when taken or refused here.
  OSStatus EditChanged(EventHandlerCallRef call, twainui::TCarbonEvent& event);
  // Cuts texts that arrived without a key and puts back a community with a refused character.
  void CheckEditTextValue();

  bool IsOpen() const { return m_window != nullptr; }
  const std::vector<std::string>& Devices() const { return m_devices; }
  // 0 local device, 1 network device.
  int CheckedRadio() const { return m_nCheckRadioIndex; }
  const std::string& RememberedCommunity() const { return m_community; }

 private:
  void CheckRadio(int index);
  void OnOK();
  std::string ComboText() const;
  MainScanSettingDlg* m_owner;
  scanner::_MainSetting* m_record = nullptr;
  WindowRef m_window = nullptr;
  ControlRef m_localRadio = nullptr, m_networkRadio = nullptr, m_refresh = nullptr, m_combo = nullptr,
             m_communityField = nullptr;
  EventHandlerRef m_comboHandler = nullptr;
  EventLoopTimerRef m_timer = nullptr;
  int m_nCheckRadioIndex = 0;
  std::vector<std::string> m_devices;
  std::string m_community;
  bool m_bInCheck = false;
};

// The community field's key filter: digits, letters, "_", "-", Delete and the editing keys pass;
// every other key beeps and is blocked.
ControlKeyFilterResult CommunityNumericFilter(ControlRef control, SInt16* keyCode, SInt16* charCode,
                                              EventModifiers* modifiers);

// The address part of a device entry: the text before its first "(".
std::string PortEntryAddress(const std::string& entry);

}  // namespace halvor7twn
