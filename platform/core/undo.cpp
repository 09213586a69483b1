// The undo manager.
#include "core/undo.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "core/kept.h"
#include "core/notifications.h"

namespace core {
namespace {

// Guards the set of live managers, not their stacks. It is not recursive and is held during
// closeEventGroups, so no manager may be created or destroyed from within that call.
std::mutex g_registryLock;
std::set<UndoManager*>& registry() {
  static auto* r = KeptForever(new std::set<UndoManager*>());
  return *r;
}

}  // namespace

UndoManager::UndoManager() {
  std::lock_guard lock(g_registryLock);
  registry().insert(this);
}

UndoManager::~UndoManager() {
  std::lock_guard lock(g_registryLock);
  registry().erase(this);
}

void UndoManager::prepareWithInvocationTarget(const void* target, std::function<void()> action) {
  if (!action) return;
  // During a replay the actions go to the inverse group instead of the open one. Returning here
  // also skips the clearing of the redo stack, without which the first action of a redo would wipe
  // the steps still to be redone.
  if (m_collecting) {
    m_collecting->push_back({target, std::move(action)});
    return;
  }
  bool single = false;
  if (m_level == 0) {
    if (m_groupsByEvent) {
      beginUndoGrouping();
      // Set after beginUndoGrouping, which resets the flag when it opens the outermost group.
      m_eventGroup = true;
    } else {
      // Without event groups an action outside any group is a step of its own.
      beginUndoGrouping();
      single = true;
    }
  }
  m_open.push_back({target, std::move(action)});
  m_redoStack.clear();
  if (single) endUndoGrouping();
}

void UndoManager::beginUndoGrouping() {
  // Only the outermost group starts a fresh list; nested ones add to it and end up in the same
  // step.
  if (m_level == 0) {
    m_open.clear();
    m_eventGroup = false;
  }
  ++m_level;
}

bool UndoManager::endUndoGrouping() {
  if (m_level == 0) return false;
  if (--m_level > 0) return true;
  m_eventGroup = false;
  // A group in which nothing was recorded leaves no step behind.
  if (!m_open.empty()) {
    m_undoStack.push_back(std::move(m_open));
    trim(m_undoStack, m_levels);
  }
  // A moved-from vector has no promised content, so it is emptied explicitly.
  m_open.clear();
  return true;
}

void UndoManager::setLevelsOfUndo(int levels) {
  // Negative values become 0, which trim takes as no limit.
  m_levels = std::max(levels, 0);
  trim(m_undoStack, m_levels);
  trim(m_redoStack, m_levels);
}

void UndoManager::trim(std::vector<Group>& stack, int levels) {
  // The newest step is at the back, so the surplus is cut from the front: with 10 steps and 9
  // levels the first one goes.
  if (levels > 0 && stack.size() > static_cast<size_t>(levels))
    stack.erase(stack.begin(), stack.end() - levels);
}

bool UndoManager::canUndo() const { return !m_undoStack.empty() || (m_level > 0 && !m_open.empty()); }

bool UndoManager::replay(std::vector<Group>& from, std::vector<Group>& to, bool& flag,
                         const char* notification) {
  // An action that calls undo or redo while a replay runs is refused.
  if (m_undoing || m_redoing) return false;
  // The changes of a group still open at level 1 become the newest undo step first; deeper nesting
  // makes the next line refuse.
  if (m_level == 1) endUndoGrouping();
  if (m_level > 0 || from.empty()) return false;
  // The step is taken off its stack before it runs, so an action that changes the stacks cannot
  // disturb the loop below.
  Group group = std::move(from.back());
  from.pop_back();
  Group inverse;
  flag = true;
  m_collecting = &inverse;
  // Newest first, so each action finds the state it was recorded in. The inverses are collected in
  // that reversed order, and the opposite replay reverses them once more.
  for (auto it = group.rbegin(); it != group.rend(); ++it) it->run();
  m_collecting = nullptr;
  flag = false;
  if (!inverse.empty()) {
    to.push_back(std::move(inverse));
    trim(to, m_levels);
  }
  // Posted once the flag is down and the inverse is stored, so an observer sees the final canUndo
  // and canRedo.
  NotificationCenter::defaultCenter().post(notification, this);
  return true;
}

bool UndoManager::undo() { return replay(m_undoStack, m_redoStack, m_undoing, kDidUndoChangeNotification); }

bool UndoManager::redo() { return replay(m_redoStack, m_undoStack, m_redoing, kDidRedoChangeNotification); }

void UndoManager::removeAllActions() {
  m_undoStack.clear();
  m_redoStack.clear();
  m_open.clear();
}

void UndoManager::removeAllActionsWithTarget(const void* target) {
  auto drop = [&](Group& g) { std::erase_if(g, [&](const Action& a) { return a.target == target; }); };
  for (auto* stack : {&m_undoStack, &m_redoStack}) {
    for (Group& g : *stack) drop(g);
    // An emptied step would otherwise still be popped by an undo that reports success and changes
    // nothing.
    std::erase_if(*stack, [](const Group& g) { return g.empty(); });
  }
  drop(m_open);
  // Also reaches the inverses gathered so far when called from an action during a replay.
  if (m_collecting) drop(*m_collecting);
}

void UndoManager::endEventGroup() {
  // The level check leaves an event group open while an explicit group is still nested in it.
  if (m_eventGroup && m_level == 1) endUndoGrouping();
}

void UndoManager::closeEventGroups() {
  std::lock_guard lock(g_registryLock);
  for (UndoManager* m : registry()) m->endEventGroup();
}

}  // namespace core
