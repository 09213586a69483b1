// Window toolbars: items made by a delegate, display modes, validation, customization and autosave.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/Controls.h"
#include "appkit/Menu.h"
#include "core/value.h"

namespace appkit {

class NSToolbar;
class NSWindow;

// The standard items every toolbar knows.
inline constexpr const char* NSToolbarSeparatorItemIdentifier = "NSToolbarSeparatorItem";
inline constexpr const char* NSToolbarSpaceItemIdentifier = "NSToolbarSpaceItem";
inline constexpr const char* NSToolbarFlexibleSpaceItemIdentifier = "NSToolbarFlexibleSpaceItem";

// The band a toolbar takes at the top of its window's content, in every display mode.
constexpr double kToolbarHeight = 38;

// One item: an image button, a view (pop-up, search field) or a standard separator or space.
class NSToolbarItem : public NSObject {
 public:
  explicit NSToolbarItem(std::string identifier);
  ~NSToolbarItem() override;
  const std::string& itemIdentifier() const { return m_identifier; }
  const std::string& label() const { return m_label; }
  void setLabel(std::string l) { m_label = std::move(l); }
  const std::string& paletteLabel() const { return m_paletteLabel; }
  void setPaletteLabel(std::string l) { m_paletteLabel = std::move(l); }
  const std::string& toolTip() const { return m_toolTip; }
  void setToolTip(std::string t) { m_toolTip = std::move(t); }
  // The image by name among the application's images.
  const std::string& image() const { return m_image; }
  void setImage(std::string name) { m_image = std::move(name); }
  NSObject* target() const { return m_target; }
  void setTarget(NSObject* t) { m_target = t; }
  const std::string& action() const { return m_action; }
  void setAction(std::string a) { m_action = std::move(a); }
  int tag() const { return m_tag; }
  void setTag(int t) { m_tag = t; }
  bool isEnabled() const { return m_enabled; }
  void setEnabled(bool e);

  // The item's own view (the item owns it); null for image items.
  NSView* view() const { return m_view; }
  void setView(std::unique_ptr<NSView> v);
  // Size limits of a view item; zero: the view's own size.
  ui::Rect minSize() const { return m_min; }
  void setMinSize(double width, double height) { m_min = {0, 0, width, height}; }
  ui::Rect maxSize() const { return m_max; }
  void setMaxSize(double width, double height) { m_max = {0, 0, width, height}; }
  // What the item is in a menu (labels-only toolbars, the overflow); null when none.
  NSMenuItem* menuFormRepresentation() const { return m_menuForm.get(); }
  void setMenuFormRepresentation(std::unique_ptr<NSMenuItem> m) { m_menuForm = std::move(m); }

  // Separator, space or flexible space.
  bool isStandardItem() const;
  NSToolbar* toolbar() const { return m_toolbar; }
  // Sets the enabled state: an image item asks the object its action reaches (validateToolbarItem);
  // a view item keeps its state. Subclasses validate their views (overridable).
  virtual void validate();
  // Sends the item's action to its target, or along the responder chain; false when none took it.
  bool sendAction();

 private:
  friend class NSToolbar;
  std::string m_identifier, m_label, m_paletteLabel, m_toolTip, m_image, m_action;
  NSObject* m_target = nullptr;
  int m_tag = 0;
  bool m_enabled = true;
  ui::Rect m_min, m_max;
  std::unique_ptr<NSView> m_ownedView;  // held while the view is not in the toolbar
  NSView* m_view = nullptr;
  std::unique_ptr<NSMenuItem> m_menuForm;
  NSToolbar* m_toolbar = nullptr;
};

// What a toolbar asks its delegate.
class NSToolbarDelegate {
 public:
  virtual ~NSToolbarDelegate() = default;
  // A new item for an identifier (null when the delegate has none).
  virtual std::unique_ptr<NSToolbarItem> toolbarItemForItemIdentifier(NSToolbar& toolbar,
                                                                      const std::string& identifier,
                                                                      bool willBeInserted) = 0;
  virtual std::vector<std::string> toolbarDefaultItemIdentifiers(NSToolbar& toolbar) = 0;
  virtual std::vector<std::string> toolbarAllowedItemIdentifiers(NSToolbar& toolbar) = 0;
};

// A window's toolbar: a band of items at the top of its content, kept by identifier.
class NSToolbar : public NSView {
 public:
  enum class DisplayMode { Default = 0, IconAndLabel = 1, IconOnly = 2, LabelOnly = 3 };

  explicit NSToolbar(std::string identifier);
  ~NSToolbar() override;
  const std::string& toolbarIdentifier() const { return m_toolbarId; }

  NSToolbarDelegate* delegate() const { return m_delegate; }
  // Sets the delegate and builds the items: the saved configuration when autosaving, else the default set.
  void setDelegate(NSToolbarDelegate* d);
  bool allowsUserCustomization() const { return m_customizable; }
  void setAllowsUserCustomization(bool a) { m_customizable = a; }
  bool autosavesConfiguration() const { return m_autosaves; }
  // Turning it on reads back a saved configuration when there is one.
  void setAutosavesConfiguration(bool a);
  DisplayMode displayMode() const { return m_mode; }
  void setDisplayMode(DisplayMode m);

  // The items in order, and those that fit in the window's width.
  std::vector<NSToolbarItem*> items() const;
  std::vector<NSToolbarItem*> visibleItems() const;
  NSToolbarItem* itemWithIdentifier(const std::string& identifier) const;
  // Inserts a new item from the delegate (clamped index); false when the delegate gives none or the
  // identifier is not allowed.
  bool insertItemWithItemIdentifier(const std::string& identifier, int index);
  void removeItemAtIndex(int index);
  // Puts the delegate's default set back.
  void useDefaultItems();

  // Validates every visible item (the application does it at the end of every pass).
  void validateVisibleItems();
  // The user defaults key of the configuration: "NSToolbar Configuration <identifier>".
  std::string configurationKey() const;
  core::Dict configurationDictionary() const;
  // Applies a stored configuration; false (nothing changed) when it holds no item list.
  bool setConfigurationFromDictionary(const core::Dict& d);

  // The customization sheet on the toolbar's window: the allowed items to add, the display mode,
  // the default set and Done.
  void runCustomizationPalette();
  bool customizationPaletteIsRunning() const;

  // Lays the items out in the band (after the window's width or the items changed).
  void layout();
  void draw(ui::Recorder& r) const override;

 private:
  std::unique_ptr<NSToolbarItem> makeItem(const std::string& identifier);
  void setItems(std::vector<std::unique_ptr<NSToolbarItem>> items);
  void changed();  // lays out and autosaves
  void detachFaces();

  std::string m_toolbarId;
  NSToolbarDelegate* m_delegate = nullptr;
  bool m_customizable = false, m_autosaves = false;
  DisplayMode m_mode = DisplayMode::Default;
  std::vector<std::unique_ptr<NSToolbarItem>> m_items;
  std::vector<ui::View*> m_faces;  // each item's view in the band, in item order
  std::unique_ptr<NSWindow> m_palette;
};

}  // namespace appkit
