// The favourites dialog: the list of saved settings, save and rename, delete, a summary, and apply.
#pragma once

#include <string>
#include <vector>

#include "carbon/CarbonBrowser.h"
#include "halvor7twn/FavoriteFile.h"
#include "halvor7twn/ui/TWindow.h"

namespace halvor7twn {

class MainScanSettingDlg;

// The dialog the Favorites button opens over the main window; the main window owns it.
class CFavoriteDlg : public twainui::TWindow {
 public:
  explicit CFavoriteDlg(MainScanSettingDlg& owner);
  ~CFavoriteDlg() override;
  CFavoriteDlg(const CFavoriteDlg&) = delete;
  CFavoriteDlg& operator=(const CFavoriteDlg&) = delete;

  // Builds "FavoriteDlg" centred on the parent, loads the favourites file and shows the list.
  void ShowDialog(WindowRef parent);
  OSStatus HandleEvent(EventHandlerCallRef call, twainui::TCarbonEvent& event) override;
  bool HandleCommand(const HICommandExtended& command) override;
  // Close and Apply: the owner is told, the window goes, the object stays.
  void Close() override;

  // Saves the current settings under the typed name, or renames the selected favourite.
  void SaveFavorite();
  // Deletes the selected favourites after the user's Yes (the current settings never).
  void DeleteFavorites();
  // The selected favourite becomes the current settings.
  void Apply();
  // Buttons, name field and summary follow the list's selection.
  void ListSelectChanged();
  // Shows or hides the summary of a slot.
  void DisplayFavorite(int slot, bool display);

  const FavoriteList& List() const { return m_list; }
  int SelectedSlot() const { return m_nSelected; }
  bool IsOpen() const { return m_window != nullptr; }
  // The list's name of an item (1: the current settings).
  std::string ItemName(DataBrowserItemID item) const;

 private:
  void Alert(const std::string& textKey);
  void RebuildList(DataBrowserItemID select);
  void SetText(SInt32 id, const std::string& text);
  void Enable(SInt32 id, bool enabled);
  std::string YesNo(bool yes) const;
  const scanner::_MainSetting& Record(int slot) const;

  MainScanSettingDlg& m_owner;
  FavoriteList m_list;
  std::string m_path;
  WindowRef m_window = nullptr;
  ControlRef m_browser = nullptr, m_name = nullptr;
  int m_nSelected = 0;
  std::vector<DataBrowserItemID> m_lastSelection;
  EventLoopTimerRef m_timer = nullptr;
  bool m_bInTimer = false;
};

}  // namespace halvor7twn
