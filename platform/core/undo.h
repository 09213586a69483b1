// The undo manager: inverse actions recorded under targets, grouped per event pass or explicitly.
#pragma once

#include <functional>
#include <vector>

namespace core {

// Records inverse actions. An action recorded while an undo runs becomes the redo action, one
// recorded while a redo runs the undo action again. With groupsByEvent (the default) the first
// action of an event pass opens a group that the end of the pass closes (closeEventGroups()).
// Used on the main thread only.
class UndoManager {
 public:
  static constexpr const char* kDidUndoChangeNotification = "NSUndoManagerDidUndoChangeNotification";
  static constexpr const char* kDidRedoChangeNotification = "NSUndoManagerDidRedoChangeNotification";

  UndoManager();
  ~UndoManager();
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  // Records the inverse of a change, under the target that removeAllActionsWithTarget() names.
  void prepareWithInvocationTarget(const void* target, std::function<void()> action);

  void beginUndoGrouping();
  // Closes the innermost group; false when none is open.
  bool endUndoGrouping();
  int groupingLevel() const { return m_level; }
  // A group opened by beginUndoGrouping() (not the event pass's own) is still open.
  bool hasOpenExplicitGroup() const { return m_level > (m_eventGroup ? 1 : 0); }
  bool groupsByEvent() const { return m_groupsByEvent; }
  void setGroupsByEvent(bool on) { m_groupsByEvent = on; }

  // Number of undo steps kept (0: no limit); the oldest are dropped.
  int levelsOfUndo() const { return m_levels; }
  void setLevelsOfUndo(int levels);

  bool canUndo() const;
  bool canRedo() const { return !m_redoStack.empty(); }
  // Undoes the last group (closing the event group first); false when there is nothing to undo or
  // an explicit group is still open. Posts kDidUndoChangeNotification.
  bool undo();
  // Redoes the last undone group. Posts kDidRedoChangeNotification.
  bool redo();
  bool isUndoing() const { return m_undoing; }
  bool isRedoing() const { return m_redoing; }

  void removeAllActions();
  // Drops every action of a target from both stacks (and from the open group).
  void removeAllActionsWithTarget(const void* target);

  // Closes this manager's group opened for the current event pass.
  void endEventGroup();
  // The end-of-pass hook: closes the event group of every undo manager of the process.
  static void closeEventGroups();

  size_t undoCount() const { return m_undoStack.size(); }
  size_t redoCount() const { return m_redoStack.size(); }

 private:
  struct Action {
    const void* target;
    std::function<void()> run;
  };
  using Group = std::vector<Action>;

  static void trim(std::vector<Group>& stack, int levels);
  bool replay(std::vector<Group>& from, std::vector<Group>& to, bool& flag, const char* notification);

  std::vector<Group> m_undoStack, m_redoStack;
  Group m_open;                   // the top-level group being recorded
  Group* m_collecting = nullptr;  // where an undo or redo in progress records its inverses
  int m_level = 0;
  bool m_eventGroup = false;  // the open top-level group was opened for the event pass
  bool m_groupsByEvent = true;
  bool m_undoing = false, m_redoing = false;
  int m_levels = 0;
};

}  // namespace core
