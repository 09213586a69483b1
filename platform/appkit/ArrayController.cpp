// The array controller and the table's "content" binding to it.
#include "appkit/ArrayController.h"

#include <algorithm>

#include "appkit/TableView.h"

namespace appkit {

// Keeps tables in step with a controller's list of objects. The controller and each bound table
// hold plain pointers to each other: bind() and unbind() set and clear both sides, and either
// destructor cuts the link. Each change to the content goes through contentDidChange(), which
// reloads the bound tables.
NSArrayController::~NSArrayController() {
  // Walks a copy, because unbind() calls back into removeBoundTable(), which erases from m_tables
  // during the loop.
  for (NSTableView* t : std::vector<NSTableView*>(m_tables)) t->unbind("content");
}

void NSArrayController::setContent(core::Array objects) {
  m_content = std::move(objects);
  contentDidChange();
}

void NSArrayController::addObject(core::Value object) {
  m_content.push_back(std::move(object));
  contentDidChange();
}

void NSArrayController::removeObjectsAtArrangedObjectIndexes(const std::set<int>& indexes) {
  // From the last index down, so that the earlier ones still point at their objects.
  for (auto i = indexes.rbegin(); i != indexes.rend(); ++i)
    if (*i >= 0 && static_cast<size_t>(*i) < m_content.size()) m_content.erase(m_content.begin() + *i);
  contentDidChange();
}

void NSArrayController::addBoundTable(NSTableView* table) {
  if (std::find(m_tables.begin(), m_tables.end(), table) == m_tables.end()) m_tables.push_back(table);
}

void NSArrayController::removeBoundTable(NSTableView* table) {
  m_tables.erase(std::remove(m_tables.begin(), m_tables.end(), table), m_tables.end());
}

void NSArrayController::contentDidChange() {
  for (NSTableView* t : m_tables) t->reloadData();
}

void NSTableView::bind(const std::string& binding, NSObject* object, const std::string& keyPath) {
  if (binding != "content") return;
  // The old binding goes first, so a refused object or key path leaves the table unbound.
  unbind("content");
  auto* controller = dynamic_cast<NSArrayController*>(object);
  if (!controller || keyPath != "arrangedObjects") return;  // the one binding this façade has
  m_contentController = controller;
  controller->addBoundTable(this);
  reloadData();
}

void NSTableView::unbind(const std::string& binding) {
  if (binding != "content" || !m_contentController) return;
  m_contentController->removeBoundTable(this);
  // Cleared before the reload, so the table no longer sees the controller while it reloads.
  m_contentController = nullptr;
  reloadData();
}

NSTableView::~NSTableView() {
  // Unlinks directly instead of through unbind(), which would reload a table being destroyed.
  if (m_contentController) m_contentController->removeBoundTable(this);
}

}  // namespace appkit
