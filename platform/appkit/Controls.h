// Views and controls of the AppKit façade: buttons, fields, progress bar, pop-ups and radio matrices.
#pragma once

#include <memory>
#include <string>

#include "appkit/Formatter.h"
#include "appkit/Menu.h"
#include "appkit/Object.h"
#include "core/value.h"
#include "ui/View.h"

namespace appkit {

class NSWindow;

// A view in the responder chain.
class NSView : public ui::View, public NSResponder {
 public:
  explicit NSView(std::string kind = "view") : ui::View(std::move(kind)) {}
  // The façade window holding the view, or null.
  NSWindow* nsWindow() const;
  // The first view of this subtree (itself included) with the tag, or null.
  NSView* viewWithTag(int tag);
  // The context menu shown for a right click, or null.
  NSMenu* menu() const { return m_menu.get(); }
  void setMenu(std::unique_ptr<NSMenu> m) { m_menu = std::move(m); }

 private:
  std::unique_ptr<NSMenu> m_menu;
};

// A control: sends its action to its target, or along the responder chain when it has none.
class NSControl : public NSView {
 public:
  using NSView::NSView;
  NSObject* target() const { return m_target; }
  void setTarget(NSObject* t) { m_target = t; }
  const std::string& action() const { return actionName(); }
  void setAction(std::string a) { setActionName(std::move(a)); }
  // Sends the action; false when it found no target.
  bool sendAction();

  // The value as an object; texts of plain controls are their own object.
  virtual core::Value objectValue() const { return core::Value(stringValue()); }
  virtual void setObjectValue(const core::Value& v) { setStringValue(v.stringValue()); }
  void setIntValue(int v) { setDoubleValue(v); }

 private:
  NSObject* m_target = nullptr;
};

// Push buttons, check boxes ("switch") and radio buttons.
class NSButton : public NSControl {
 public:
  enum class Type { Push, Switch, Radio };
  explicit NSButton(Type t = Type::Push);
  Type buttonType() const { return m_type; }
  int state() const { return intValue(); }
  void setState(int s) { setDoubleValue(s); }
  bool performClick() override;
  void draw(ui::Recorder& r) const override;

 private:
  Type m_type;
};

class NSTextField;

// What a text field tells its delegate while it is edited.
class NSTextFieldDelegate {
 public:
  virtual ~NSTextFieldDelegate() = default;
  // The text changed by an edit.
  virtual void controlTextDidChange(NSTextField&) {}
  // Editing may end; false keeps the focus in the field.
  virtual bool controlTextShouldEndEditing(NSTextField&) { return true; }
  // Editing ended.
  virtual void controlTextDidEndEditing(NSTextField&) {}
  // A key command in the field ("insertNewline:" for Return and Enter), before the field and the
  // window's default button see it; true when the delegate handled it.
  virtual bool controlTextViewDoCommandBySelector(NSTextField&, const std::string& /*selector*/) {
    return false;
  }
};

// An editable or fixed text field, with its formatter and delegate; labels are fixed fields.
class NSTextField : public NSControl {
 public:
  explicit NSTextField(std::string kind = "text");
  bool isEditable() const { return m_editable; }
  void setEditable(bool e) { m_editable = e; }
  NSFormatter* formatter() const { return m_formatter.get(); }
  // The field owns its formatter.
  void setFormatter(std::unique_ptr<NSFormatter> f) { m_formatter = std::move(f); }
  NSTextFieldDelegate* delegate() const { return m_delegate; }
  void setDelegate(NSTextFieldDelegate* d) { m_delegate = d; }

  void setStringValue(std::string s) override;
  core::Value objectValue() const override { return m_object; }
  void setObjectValue(const core::Value& v) override;
  double doubleValue() const override;
  int intValue() const override;

  // Focuses the field with its whole text selected, so that typing replaces it.
  void selectText();
  Range selection() const { return m_selection; }
  bool isEditing() const { return m_editing; }

  bool acceptsFirstResponder() const override { return m_editable; }
  void becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool insertText(const std::string& s) override;
  bool keyDown(ui::Key k, unsigned modifiers) override;
  // Select all, cut, copy and paste of text; cut and paste edit through the formatter.
  bool keyEquivalent(const std::string& ch, unsigned modifiers) override;
  // A press in the field places the caret; it sends no action.
  bool mouseUp(const ui::InputEvent&) override { return true; }
  void draw(ui::Recorder& r) const override;

 protected:
  // The text as it is drawn.
  virtual std::string shownText() const { return stringValue(); }
  // After a person's edit changed the text (the delegate has been told).
  virtual void textDidChange() {}

 private:
  // Applies an edit of the original text through the formatter; false when refused.
  bool edit(Range replaced, const std::string& inserted);
  // Moves the caret to the byte offset (a character boundary), extending the selection from its
  // fixed end when asked.
  void moveCaret(size_t to, bool extend);
  // The offset the caret is at: the selection's moving end.
  size_t caret() const {
    return m_caretAtStart ? m_selection.location : m_selection.location + m_selection.length;
  }
  // Ends editing: the formatter's object value, then its text; false when the text has none.
  bool commit();

  bool m_editable = true;
  bool m_editing = false;
  Range m_selection;
  bool m_caretAtStart = false;  // the selection was extended backwards: its start moves
  core::Value m_object{std::string()};
  std::unique_ptr<NSFormatter> m_formatter;
  NSTextFieldDelegate* m_delegate = nullptr;
};

// A text field whose text is drawn as bullets.
class NSSecureTextField : public NSTextField {
 public:
  NSSecureTextField() : NSTextField("secure") {}

 protected:
  std::string shownText() const override;
};

// A search field: sends its action as the text changes, or only on Return when it sends whole strings.
class NSSearchField : public NSTextField {
 public:
  NSSearchField() : NSTextField("text") {}
  bool sendsWholeSearchString() const { return m_whole; }
  void setSendsWholeSearchString(bool whole) { m_whole = whole; }

 protected:
  void textDidChange() override {
    if (!m_whole && !action().empty()) sendAction();
  }

 private:
  bool m_whole = false;
};

// A bar from minValue to maxValue.
class NSProgressIndicator : public NSView {
 public:
  NSProgressIndicator();
  bool isIndeterminate() const { return m_indeterminate; }
  void setIndeterminate(bool i) { m_indeterminate = i; }
  void startAnimation() { m_animating = true; }
  void stopAnimation() { m_animating = false; }
  bool isAnimating() const { return m_animating; }

 private:
  bool m_indeterminate = false, m_animating = false;
};

// A pop-up button over a menu; its items are enabled by validation when the menu auto-enables. In
// its pull-down form the first item is the button's face (title or image) and choosing another item
// sends that item's action without selecting it.
class NSPopUpButton : public NSControl {
 public:
  NSPopUpButton();
  NSMenu& popUpMenu() { return m_items; }
  const NSMenu& popUpMenu() const { return m_items; }
  bool pullsDown() const { return m_pullsDown; }
  void setPullsDown(bool p) {
    m_pullsDown = p;
    setNeedsDisplay();
  }
  // Takes the items of a menu as its own (a pull-down over a submenu).
  void takeItemsOfMenu(std::unique_ptr<NSMenu> menu);
  void addItemWithTitle(const std::string& title);
  // Inserts an item at the index (clamped); the selected item stays selected.
  void insertItemWithTitle(const std::string& title, int index);
  void removeAllItems();
  int numberOfItems() const { return m_items.numberOfItems(); }
  int indexOfSelectedItem() const { return m_selected; }
  NSMenuItem* selectedItem() const { return m_items.itemAt(m_selected); }
  std::string titleOfSelectedItem() const;
  void selectItemAtIndex(int i);
  bool selectItemWithTag(int tag);
  bool chooseItem(const std::string& title) override;
  // On a display a click opens the menu over the window (robot tests choose items by title).
  bool mouseUp(const ui::InputEvent& e) override;
  void draw(ui::Recorder& r) const override;

  // The bezel style and arrow position values of the platform's pop-up buttons (kept, drawn alike).
  int bezelStyle() const { return m_bezel; }
  void setBezelStyle(int b) { m_bezel = b; }
  int arrowPosition() const { return m_arrow; }
  void setArrowPosition(int a) { m_arrow = a; }

 private:
  NSMenu m_items;
  int m_selected = -1;
  bool m_pullsDown = false;
  int m_bezel = 0, m_arrow = 0;
};

// A matrix of radio buttons (its subviews); one is selected.
class NSMatrix : public NSControl {
 public:
  NSMatrix() : NSControl("matrix") {}
  // The selected cell's index among the radio buttons, or -1.
  int selectedRow() const;
  // The selected cell's column: cells side by side count as columns from the left, or -1.
  int selectedColumn() const;
  // Selects the cell of a column (of a matrix of one row), without sending the action.
  bool selectCellAtColumn(int column);
  int selectedTag() const;
  NSButton* selectedCell() const;
  NSButton* cellWithTag(int tag) const;
  bool selectCellWithTag(int tag);
  // Selects the cell (one of the matrix's buttons) without sending the action.
  void selectCell(NSButton* cell);
  bool chooseItem(const std::string& title) override;
};

}  // namespace appkit
