// The main window's toolbar, built from AddressBook.plist's "Toolbar", and its validation.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appkit/Menu.h"
#include "appkit/Toolbar.h"
#include "core/value.h"

namespace bookvane {

class MainWindowController;

// The toolbar identifiers, as the property list and the saved configuration name them.
inline constexpr const char* kBookvaneToolbarIdentifier = "BookvaneToolbarIdentifier";
inline constexpr const char* kNewPrinterItem = "NewPrinterAddressBookToolbarItemIdentifier";
inline constexpr const char* kNewPCFaxItem = "NewPCFaxAddressBookToolbarItemIdentifier";
inline constexpr const char* kSaveItem = "SavePrinterAddressBookToolbarItemIdentifier";
inline constexpr const char* kPasteItem = "PasteToolbarItemIdentifier";
inline constexpr const char* kSearchItem = "SearchToolbarItemIdentifier";

// The search item: its view is validated by the target of the field's action (the search field, whose
// target is the responder chain, keeps its state).
class ValidatedViewToolbarItem : public appkit::NSToolbarItem {
 public:
  using NSToolbarItem::NSToolbarItem;
  void validate() override;
};

// The toolbar's delegate for the main window: prototypes by identifier, the default and allowed lists.
class MainToolbar : public appkit::NSToolbarDelegate {
 public:
  explicit MainToolbar(MainWindowController& owner) : m_owner(owner) {}

  // Builds the prototypes from the "Toolbar" entry (none without it) and gives the window its toolbar.
  // The search field takes the frame the interface file gives its placeholder.
  void setupToolbar(appkit::NSWindow& window, appkit::NSMenu* menuForToolbar, ui::Rect searchFrame);
  // One prototype from an item dictionary.
  std::unique_ptr<appkit::NSToolbarItem> CreateToolbarItemWithInfo(const core::Dict& info,
                                                                   const std::string& identifier);
  appkit::NSToolbar* toolbar() const { return m_toolbar; }
  const std::map<std::string, std::unique_ptr<appkit::NSToolbarItem>>& toolbarItems() const {
    return m_prototypes;
  }

  std::unique_ptr<appkit::NSToolbarItem> toolbarItemForItemIdentifier(appkit::NSToolbar& toolbar,
                                                                      const std::string& identifier,
                                                                      bool willBeInserted) override;
  std::vector<std::string> toolbarDefaultItemIdentifiers(appkit::NSToolbar&) override;
  std::vector<std::string> toolbarAllowedItemIdentifiers(appkit::NSToolbar&) override;

 private:
  // The search field the item shows (a new one each time the item is made).
  std::unique_ptr<appkit::NSView> makeSearchField();

  MainWindowController& m_owner;
  appkit::NSToolbar* m_toolbar = nullptr;
  appkit::NSMenu* m_menuForToolbar = nullptr;
  ui::Rect m_searchFrame{0, 0, 192, 22};
  std::map<std::string, std::unique_ptr<appkit::NSToolbarItem>> m_prototypes;
  // The item dictionaries the prototypes came from (a new item is built from its dictionary again).
  std::map<std::string, core::Dict> m_infos;
};

}  // namespace bookvane
