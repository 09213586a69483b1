// Views and controls of the AppKit façade.
#include "appkit/Controls.h"

#include <algorithm>
#include <cstdlib>

#include "appkit/Application.h"
#include "appkit/PopUpMenu.h"
#include "appkit/Window.h"
#include "core/text.h"
#include "ui/Backend.h"
#include "ui/Pasteboard.h"

namespace appkit {

// Gives views and controls their behaviour: clicks, text editing, pop-up choices and matrices of
// buttons. A user's action changes the control's own state first and then goes through
// sendAction() to the application, which finds the receiver. A text field holds its shown text in
// the view, its value in m_object and its selection as byte offsets, and edit() is the path by
// which typing, deleting, cutting and pasting change all three. Pop-up buttons keep their items in
// a menu and a selected index, -1 for none; a matrix derives its selection from the states of its
// buttons.
NSView* NSView::viewWithTag(int tag) {
  if (this->tag() == tag) return this;
  for (const auto& c : subviews())
    if (auto* v = dynamic_cast<NSView*>(c.get()))
      if (NSView* found = v->viewWithTag(tag)) return found;
  return nullptr;
}

NSWindow* NSView::nsWindow() const { return dynamic_cast<NSWindow*>(window()); }

bool NSControl::sendAction() {
  if (action().empty()) return false;
  return NSApp().sendAction(action(), target(), this);
}

NSButton::NSButton(Type t)
    : NSControl(t == Type::Push     ? "button"
                : t == Type::Switch ? "checkbox"
                                    : "radio"),
      m_type(t) {}

bool NSButton::performClick() {
  // An unreachable button changes no state and sends nothing.
  if (!isReachable()) return false;
  if (m_type == Type::Switch) setState(state() ? 0 : 1);
  if (m_type == Type::Radio) {
    // Inside a matrix the matrix turns the other buttons off and sends its own action; the radio
    // button's action is not sent.
    if (auto* m = dynamic_cast<NSMatrix*>(superview())) {
      m->selectCell(this);
      m->sendAction();
      return true;
    }
    setState(1);
  }
  sendAction();
  return true;
}

void NSButton::draw(ui::Recorder& r) const {
  r.add({identifier(), kind(), frameInWindow(), title(), doubleValue(), isEnabled()});
}

NSTextField::NSTextField(std::string kind) : NSControl(kind) {
  if (this->kind() == "label") m_editable = false;
}

void NSTextField::setStringValue(std::string s) {
  core::Value v(s);
  // Text the formatter can read is stored as the parsed value and shown in the formatter's form;
  // text it cannot read is kept and shown as it is.
  if (m_formatter && m_formatter->getObjectValue(&v, s, nullptr)) {
    setObjectValue(v);
    return;
  }
  m_object = core::Value(s);
  ui::View::setStringValue(std::move(s));
  // New text makes the old offsets meaningless, so during an edit the caret goes to the end.
  if (m_editing) m_selection = {stringValue().size(), 0};
}

void NSTextField::setObjectValue(const core::Value& v) {
  m_object = v;
  std::string text;
  if (m_formatter) {
    // A value the formatter has no text for empties the field.
    text = m_formatter->stringForObjectValue(v).value_or(std::string());
  } else if (v.isString()) {
    text = *v.string();
  } else if (v.isInteger() || v.isBool()) {
    text = std::to_string(v.intValue());
  } else if (v.isReal()) {
    text = std::to_string(v.doubleValue());
  }
  ui::View::setStringValue(std::move(text));
  if (m_editing) m_selection = {stringValue().size(), 0};
}

double NSTextField::doubleValue() const { return std::atof(stringValue().c_str()); }

int NSTextField::intValue() const { return core::intValue(stringValue()); }

void NSTextField::selectText() {
  if (ui::Window* w = window()) w->makeFirstResponder(this);
  // Set here as well, so the whole text is selected even if the field already was the first
  // responder.
  m_selection = {0, stringValue().size()};
}

void NSTextField::becomeFirstResponder() {
  m_editing = true;
  m_selection = {0, stringValue().size()};
}

bool NSTextField::resignFirstResponder() {
  if (!m_editing) return true;
  // The delegate is asked before the text is parsed, and a refusal from either keeps the field in
  // editing with its text unchanged.
  if (m_delegate && !m_delegate->controlTextShouldEndEditing(*this)) return false;
  if (!commit()) return false;
  // Cleared before the delegate hears of the end, so a setStringValue() from its hook no longer
  // moves the selection.
  m_editing = false;
  if (m_delegate) m_delegate->controlTextDidEndEditing(*this);
  return true;
}

bool NSTextField::commit() {
  core::Value v(stringValue());
  if (m_formatter) {
    std::string error;
    // A failed parse returns before m_object is touched, so the last good value is not overwritten
    // here.
    if (!m_formatter->getObjectValue(&v, stringValue(), &error)) return false;
    m_object = v;
    if (auto shown = m_formatter->stringForObjectValue(v)) ui::View::setStringValue(*shown);
  } else {
    m_object = v;
  }
  return true;
}

bool NSTextField::edit(Range replaced, const std::string& inserted) {
  const std::string original = stringValue();
  // With "abcd", a replaced range of {1, 2} and "X" inserted, this gives "a" + "X" + "d" = "aXd",
  // and the proposed caret is 1 + 1 = 2.
  std::string partial =
      original.substr(0, replaced.location) + inserted + original.substr(replaced.location + replaced.length);
  Range proposed{replaced.location + inserted.size(), 0};
  if (m_formatter) {
    // The formatter may rewrite the partial text, so a copy tells a plain refusal from a
    // correction. A refusal that changed the text is accepted with the formatter's version.
    std::string wanted = partial, error;
    if (!m_formatter->isPartialStringValid(&partial, &proposed, original, m_selection, &error) &&
        partial == wanted)
      return false;  // refused without a replacement: the field keeps its text
  }
  ui::View::setStringValue(partial);
  // While typing, the value is the raw text; commit() replaces it with the parsed one.
  m_object = core::Value(partial);
  // A formatter's replacement may name a selection past the text or inside a character.
  proposed.location = std::min(proposed.location, partial.size());
  // The location is already limited to the text's size, so this unsigned subtraction cannot wrap.
  proposed.length = std::min(proposed.length, partial.size() - proposed.location);
  m_selection = proposed;
  m_caretAtStart = false;
  if (m_delegate) m_delegate->controlTextDidChange(*this);
  textDidChange();
  return true;
}

bool NSTextField::insertText(const std::string& s) {
  if (!m_editable || !m_editing) return false;
  return edit(m_selection, s);
}

namespace {

// The offsets of the characters before and after a byte offset: a caret never splits a character.
size_t previousCharacter(const std::string& s, size_t at) {
  if (at == 0) return 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are stepped over. In "aé", 3 bytes
  // long, offset 3 goes to 2, a continuation byte, and then to 1, where "é" starts.
  size_t i = std::min(at, s.size()) - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

size_t nextCharacter(const std::string& s, size_t at) {
  if (at >= s.size()) return s.size();
  // The same going forward: in "aé" offset 1 goes to 2, a continuation byte, and then to 3, the
  // end.
  size_t i = at + 1;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

void NSTextField::moveCaret(size_t to, bool extend) {
  // The fixed end is the one opposite the caret. With selection {2, 3} and the caret at its start,
  // the fixed end is 5: extending to 1 gives {1, 4}, while extending to 7 gives {5, 2} and puts
  // the caret at the end.
  size_t fixed = m_caretAtStart ? m_selection.location + m_selection.length : m_selection.location;
  if (!extend) {
    m_selection = {to, 0};
    m_caretAtStart = false;
  } else {
    m_selection = {std::min(fixed, to), std::max(fixed, to) - std::min(fixed, to)};
    m_caretAtStart = to < fixed;
  }
  setNeedsDisplay();
}

bool NSTextField::keyDown(ui::Key k, unsigned modifiers) {
  if (!m_editing) return false;
  const std::string& text = stringValue();
  bool extend = (modifiers & ui::kShift) != 0;
  size_t start = m_selection.location, end = m_selection.location + m_selection.length;
  switch (k) {
    case ui::Key::Left:
      // A selection collapses to its start; otherwise the caret goes back one character.
      moveCaret(!extend && start != end ? start : previousCharacter(text, caret()), extend);
      return true;
    case ui::Key::Right:
      // With a selection and no Shift the caret goes to the selection's end; otherwise it moves on
      // by one character.
      moveCaret(!extend && start != end ? end : nextCharacter(text, caret()), extend);
      return true;
    case ui::Key::Home:
    case ui::Key::Up:  // a field of one line: up goes to its start, down to its end
      moveCaret(0, extend);
      return true;
    case ui::Key::End:
    case ui::Key::Down:
      moveCaret(text.size(), extend);
      return true;
    case ui::Key::Delete:
    case ui::Key::ForwardDelete: {
      Range r = m_selection;
      if (r.length == 0) {
        bool back = k == ui::Key::Delete;
        // At the edge of the text there is nothing to delete, but the key still counts as handled.
        if (back ? r.location == 0 : r.location >= text.size()) return true;
        size_t other = back ? previousCharacter(text, r.location) : nextCharacter(text, r.location);
        // Without a selection the neighbouring character becomes the range: Delete at offset 3 of
        // "aé" removes {1, 2}, both bytes of "é".
        r = back ? Range{other, r.location - other} : Range{r.location, other - r.location};
      }
      edit(r, {});
      return true;
    }
    case ui::Key::Return:
    case ui::Key::Enter:
      // The delegate may take the new line as a command of its own.
      if (m_delegate && m_delegate->controlTextViewDoCommandBySelector(*this, "insertNewline:")) return true;
      // Ends the edit; the window's default button then takes the key.
      commit();
      if (!action().empty()) sendAction();
      // Reported as not handled, so that the key travels on to the window.
      return false;
    default:
      return false;
  }
}

bool NSTextField::keyEquivalent(const std::string& ch, unsigned modifiers) {
  if (!m_editing || !(modifiers & ui::kCommand)) return false;
  const std::string& text = stringValue();
  // Copied before a cut, since edit() removes this text and moves the selection.
  std::string selected = text.substr(m_selection.location, m_selection.length);
  if (ch == "a") {
    m_selection = {0, text.size()};
    m_caretAtStart = false;
    setNeedsDisplay();
    return true;
  }
  if (ch == "c" || ch == "x") {
    // Secure fields give nothing away.
    if (m_selection.length == 0 || kind() == "secure") return true;
    if (ch == "x") {
      if (!edit(m_selection, {})) return true;  // a cut the formatter refuses copies nothing
    }
    ui::generalPasteboard().setString(selected);
    return true;
  }
  if (ch == "v") {
    std::string pasted = ui::generalPasteboard().string();
    // One line: a pasted line end would end the field's text.
    pasted = pasted.substr(0, pasted.find_first_of("\r\n"));
    edit(m_selection, pasted);
    return true;
  }
  return false;
}

void NSTextField::draw(ui::Recorder& r) const {
  r.add({identifier(), kind(), frameInWindow(), shownText(), 0, isEnabled()});
}

std::string NSSecureTextField::shownText() const {
  std::string bullets;
  // Counts characters, not bytes, so "é" shows one bullet.
  for (size_t i = 0, n = core::utf8CharacterCount(stringValue()); i < n; ++i) bullets += "\u2022";
  return bullets;
}

NSProgressIndicator::NSProgressIndicator() : NSView("progress") { setMaxValue(100); }

NSPopUpButton::NSPopUpButton() : NSControl("popup") {}

void NSPopUpButton::addItemWithTitle(const std::string& title) {
  m_items.addItem(title, {});
  // The first item added to an empty list becomes the selection.
  if (m_selected < 0) m_selected = 0;
  setNeedsDisplay();
}

void NSPopUpButton::insertItemWithTitle(const std::string& title, int index) {
  // A negative index inserts at the front and one past the end appends.
  index = std::clamp(index, 0, numberOfItems());
  m_items.insertItem(std::make_unique<NSMenuItem>(title), index);
  // An item put at or before the selected one pushes it along: with 1 selected, an insert at 0
  // makes it 2, so the same item stays selected.
  if (m_selected < 0)
    m_selected = 0;
  else if (index <= m_selected)
    ++m_selected;
  setNeedsDisplay();
}

void NSPopUpButton::removeAllItems() {
  m_items.removeAllItems();
  m_selected = -1;
  setNeedsDisplay();
}

std::string NSPopUpButton::titleOfSelectedItem() const {
  NSMenuItem* i = selectedItem();
  return i ? i->title() : std::string();
}

void NSPopUpButton::selectItemAtIndex(int i) {
  // An index out of range clears the selection instead of being clamped.
  m_selected = i >= 0 && i < numberOfItems() ? i : -1;
  setNeedsDisplay();
}

bool NSPopUpButton::selectItemWithTag(int tag) {
  for (int i = 0; i < numberOfItems(); ++i)
    if (m_items.itemAt(i)->tag() == tag) {
      selectItemAtIndex(i);
      return true;
    }
  return false;
}

void NSPopUpButton::takeItemsOfMenu(std::unique_ptr<NSMenu> menu) {
  m_items.removeAllItems();
  m_selected = -1;
  if (menu) {
    m_items.setAutoenablesItems(menu->autoenablesItems());
    while (menu->numberOfItems() > 0) {
      NSMenuItem* first = menu->itemAt(0);
      // Each item is rebuilt from its fields, while its submenu is taken over, not copied.
      auto copy = std::make_unique<NSMenuItem>(first->title(), first->action());
      copy->setTarget(first->target());
      copy->setTag(first->tag());
      copy->setImage(first->image());
      copy->setKeyEquivalent(first->keyEquivalent());
      copy->setEnabled(first->isEnabled());
      copy->setSubmenu(first->takeSubmenu());
      m_items.addItem(std::move(copy));
      // Removing the head brings the next item to index 0 and lets the loop end. It comes last,
      // because first points into the menu until then.
      menu->removeItemAt(0);
    }
  }
  if (numberOfItems() > 0) m_selected = 0;
  setNeedsDisplay();
}

bool NSPopUpButton::chooseItem(const std::string& title) {
  // Validates the items first, so that isEnabled() below reflects the current state.
  m_items.update();
  // A pull-down's item 0 is not offered as a choice.
  for (int i = m_pullsDown ? 1 : 0; i < numberOfItems(); ++i) {
    NSMenuItem* item = m_items.itemAt(i);
    if (item->title() != title) continue;
    // The first item with the title decides: when it is disabled, a later one of the same title is
    // not tried.
    if (!item->isEnabled()) return false;
    // A pull-down sends the item's action and leaves the selected index alone.
    if (m_pullsDown) return NSApp().sendAction(item->action(), item->target(), item);
    selectItemAtIndex(i);
    // An item's own action takes the place of the pop-up's.
    if (!item->action().empty())
      NSApp().sendAction(item->action(), item->target(), item);
    else
      sendAction();
    return true;
  }
  return false;
}

bool NSPopUpButton::mouseUp(const ui::InputEvent& e) {
  // Without a display no menu opens, and the release counts as not handled.
  if (!containsPoint(e.x, e.y) || !isReachable() || !ui::display()) return false;
  m_items.update();
  return PopUpMenuView::open(*this) != nullptr;
}

void NSPopUpButton::draw(ui::Recorder& r) const {
  r.add({identifier(), kind(), frameInWindow(), titleOfSelectedItem(), static_cast<double>(m_selected),
         isEnabled()});
}

namespace {

template <typename F>
void forEachCell(const NSMatrix& m, F&& f) {
  int row = 0;
  // Rows count buttons only, so a subview of another kind does not shift the numbers.
  for (auto& v : m.subviews())
    if (auto* b = dynamic_cast<NSButton*>(v.get())) f(b, row++);
}

}  // namespace

int NSMatrix::selectedRow() const {
  int found = -1;
  forEachCell(*this, [&](NSButton* b, int row) {
    if (found < 0 && b->state()) found = row;
  });
  return found;
}

namespace {

// The distinct left edges of a matrix's cells, from the left: its columns.
std::vector<double> columnEdges(const NSMatrix& m) {
  std::vector<double> edges;
  forEachCell(m, [&](NSButton* b, int) {
    // Edges are compared exactly, so cells share a column only when their x is identical: cells at
    // 80, 0, 80, 0 give the sorted edges {0, 80}.
    if (std::find(edges.begin(), edges.end(), b->frame().x) == edges.end()) edges.push_back(b->frame().x);
  });
  std::sort(edges.begin(), edges.end());
  return edges;
}

}  // namespace

int NSMatrix::selectedColumn() const {
  NSButton* b = selectedCell();
  if (!b) return -1;
  std::vector<double> edges = columnEdges(*this);
  // The selected cell's own edge is in the list, so the search finds it and its index is the
  // column.
  return static_cast<int>(std::find(edges.begin(), edges.end(), b->frame().x) - edges.begin());
}

bool NSMatrix::selectCellAtColumn(int column) {
  std::vector<double> edges = columnEdges(*this);
  if (column < 0 || column >= static_cast<int>(edges.size())) return false;
  NSButton* found = nullptr;
  forEachCell(*this, [&](NSButton* b, int) {
    // Takes the first button in subview order whose left edge is that column's.
    if (!found && b->frame().x == edges[static_cast<size_t>(column)]) found = b;
  });
  selectCell(found);
  return true;
}

NSButton* NSMatrix::selectedCell() const {
  NSButton* found = nullptr;
  forEachCell(*this, [&](NSButton* b, int) {
    if (!found && b->state()) found = b;
  });
  return found;
}

int NSMatrix::selectedTag() const {
  NSButton* b = selectedCell();
  return b ? b->tag() : -1;
}

NSButton* NSMatrix::cellWithTag(int tag) const {
  NSButton* found = nullptr;
  forEachCell(*this, [&](NSButton* b, int) {
    if (!found && b->tag() == tag) found = b;
  });
  return found;
}

bool NSMatrix::selectCellWithTag(int tag) {
  NSButton* b = cellWithTag(tag);
  if (b) selectCell(b);
  return b != nullptr;
}

void NSMatrix::selectCell(NSButton* cell) {
  // Turns on the given cell and the others off in one pass; null turns them all off.
  forEachCell(*this, [&](NSButton* b, int) { b->setState(b == cell ? 1 : 0); });
}

bool NSMatrix::chooseItem(const std::string& title) {
  NSButton* found = nullptr;
  forEachCell(*this, [&](NSButton* b, int) {
    // Unreachable cells are passed over, so a later reachable one with the same title can still be
    // chosen.
    if (!found && b->title() == title && b->isReachable()) found = b;
  });
  if (!found) return false;
  selectCell(found);
  // The matrix's action is sent, as after a click on one of its radio buttons.
  sendAction();
  return true;
}

}  // namespace appkit
