// The undo manager.
#include "core/undo.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "core/notifications.h"

namespace core {
namespace {

std::mutex g_registryLock;
std::set<UndoManager*>& registry() {
  static auto* r = new std::set<UndoManager*>();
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
  if (collecting_) {
    collecting_->push_back({target, std::move(action)});
    return;
  }
  bool single = false;
  if (level_ == 0) {
    if (groupsByEvent_) {
      beginUndoGrouping();
      eventGroup_ = true;
    } else {
      // Without event groups an action outside any group is a step of its own.
      beginUndoGrouping();
      single = true;
    }
  }
  open_.push_back({target, std::move(action)});
  redoStack_.clear();
  if (single) endUndoGrouping();
}

void UndoManager::beginUndoGrouping() {
  if (level_ == 0) {
    open_.clear();
    eventGroup_ = false;
  }
  ++level_;
}

bool UndoManager::endUndoGrouping() {
  if (level_ == 0) return false;
  if (--level_ > 0) return true;
  eventGroup_ = false;
  if (!open_.empty()) {
    undoStack_.push_back(std::move(open_));
    trim(undoStack_, levels_);
  }
  open_.clear();
  return true;
}

void UndoManager::setLevelsOfUndo(int levels) {
  levels_ = std::max(levels, 0);
  trim(undoStack_, levels_);
  trim(redoStack_, levels_);
}

void UndoManager::trim(std::vector<Group>& stack, int levels) {
  if (levels > 0 && stack.size() > static_cast<size_t>(levels))
    stack.erase(stack.begin(), stack.end() - levels);
}

bool UndoManager::canUndo() const { return !undoStack_.empty() || (level_ > 0 && !open_.empty()); }

bool UndoManager::replay(std::vector<Group>& from, std::vector<Group>& to, bool& flag,
                         const char* notification) {
  if (undoing_ || redoing_) return false;
  if (level_ == 1) endUndoGrouping();
  if (level_ > 0 || from.empty()) return false;
  Group group = std::move(from.back());
  from.pop_back();
  Group inverse;
  flag = true;
  collecting_ = &inverse;
  for (auto it = group.rbegin(); it != group.rend(); ++it) it->run();
  collecting_ = nullptr;
  flag = false;
  if (!inverse.empty()) {
    to.push_back(std::move(inverse));
    trim(to, levels_);
  }
  NotificationCenter::defaultCenter().post(notification, this);
  return true;
}

bool UndoManager::undo() { return replay(undoStack_, redoStack_, undoing_, kDidUndoChangeNotification); }

bool UndoManager::redo() { return replay(redoStack_, undoStack_, redoing_, kDidRedoChangeNotification); }

void UndoManager::removeAllActions() {
  undoStack_.clear();
  redoStack_.clear();
  open_.clear();
}

void UndoManager::removeAllActionsWithTarget(const void* target) {
  auto drop = [&](Group& g) { std::erase_if(g, [&](const Action& a) { return a.target == target; }); };
  for (auto* stack : {&undoStack_, &redoStack_}) {
    for (Group& g : *stack) drop(g);
    std::erase_if(*stack, [](const Group& g) { return g.empty(); });
  }
  drop(open_);
  if (collecting_) drop(*collecting_);
}

void UndoManager::endEventGroup() {
  if (eventGroup_ && level_ == 1) endUndoGrouping();
}

void UndoManager::closeEventGroups() {
  std::lock_guard lock(g_registryLock);
  for (UndoManager* m : registry()) m->endEventGroup();
}

}  // namespace core
