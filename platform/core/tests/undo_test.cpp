// Tests of the undo manager: inverse recording, event and explicit groups, levels, targets.
#include <gtest/gtest.h>

#include <string>

#include "core/notifications.h"
#include "core/runloop.h"
#include "core/undo.h"

using namespace core;

namespace {

// A value changed the way the book manager changes entries: each set records its own inverse.
struct Field {
  std::string value;
  std::vector<std::string> log;
  // The recorded inverse calls set again, so running it in an undo records an inverse of its own,
  // which becomes the redo. The action keeps this and a reference to the manager, so both must
  // outlive the steps recorded.
  void set(const std::string& v, UndoManager& u, const void* target) {
    std::string old = value;
    u.prepareWithInvocationTarget(target, [this, old, &u, target] { set(old, u, target); });
    log.push_back(u.isUndoing() ? "undoing" : u.isRedoing() ? "redoing" : "doing");
    value = v;
  }
};

}  // namespace

// "a" and "b" fall in one event group and "c" in the next. The first undo goes from "c" to "b";
// the second runs two inverses, "b" to "a" and "a" to the empty text.
TEST(Undo, ChangesOfOnePassAreOneStep) {
  UndoManager u;
  Field f;
  int book = 0;
  f.set("a", u, &book);
  f.set("b", u, &book);
  RunLoop::main().endOfPass();
  f.set("c", u, &book);
  UndoManager::closeEventGroups();
  EXPECT_EQ(u.undoCount(), 2u);
  ASSERT_TRUE(u.undo());
  EXPECT_EQ(f.value, "b");
  ASSERT_TRUE(u.undo());
  EXPECT_EQ(f.value, "");
  EXPECT_FALSE(u.undo());
  EXPECT_FALSE(u.canUndo());
}

TEST(Undo, InverseOfUndoIsRedoAndBack) {
  UndoManager u;
  Field f;
  int book = 0;
  f.set("a", u, &book);
  u.endEventGroup();
  ASSERT_TRUE(u.undo());
  EXPECT_EQ(f.value, "");
  EXPECT_TRUE(u.canRedo());
  ASSERT_TRUE(u.redo());
  EXPECT_EQ(f.value, "a");
  ASSERT_TRUE(u.undo());
  EXPECT_EQ(f.value, "");
  // The log shows that the same set served every direction, and that the flag of the manager was
  // raised while it ran.
  EXPECT_EQ(f.log, (std::vector<std::string>{"doing", "undoing", "redoing", "undoing"}));
  EXPECT_FALSE(u.isUndoing());
  // A new change drops what could be redone.
  f.set("z", u, &book);
  EXPECT_FALSE(u.canRedo());
}

TEST(Undo, UndoClosesTheOpenEventGroupFirst) {
  UndoManager u;
  Field f;
  int book = 0;
  f.set("a", u, &book);
  // Nothing is on the undo stack yet; an open group that holds an action counts as well.
  EXPECT_TRUE(u.canUndo());
  ASSERT_TRUE(u.undo());  // no end of pass yet
  EXPECT_EQ(f.value, "");
}

// undo() closes a group by itself only at level 1, so at level 2 it refuses and changes nothing.
TEST(Undo, ExplicitGroupsNestAndRefuseUndoWhileOpen) {
  UndoManager u;
  Field f, g;
  int book = 0;
  u.beginUndoGrouping();
  f.set("a", u, &book);
  u.beginUndoGrouping();
  g.set("x", u, &book);
  EXPECT_EQ(u.groupingLevel(), 2);
  EXPECT_FALSE(u.undo());
  EXPECT_TRUE(u.endUndoGrouping());
  UndoManager::closeEventGroups();  // an explicit group is not the pass's to close
  EXPECT_EQ(u.groupingLevel(), 1);
  EXPECT_TRUE(u.endUndoGrouping());
  // Level 0 has been reached, so an end without a matching begin answers false.
  EXPECT_FALSE(u.endUndoGrouping());
  // Nested groups collect into one list, so a single undo restores both fields.
  ASSERT_TRUE(u.undo());
  EXPECT_EQ(f.value, "");
  EXPECT_EQ(g.value, "");
}

// Twelve steps are made and the oldest three dropped, leaving those that set "4" to "12". The last
// undo reverses the set of "4" and so restores "3".
TEST(Undo, LevelsKeepTheNewestSteps) {
  UndoManager u;
  u.setLevelsOfUndo(9);
  Field f;
  int book = 0;
  for (int i = 1; i <= 12; ++i) {
    f.set(std::to_string(i), u, &book);
    u.endEventGroup();
  }
  EXPECT_EQ(u.undoCount(), 9u);
  // Ends because undo() answers false once the stack is empty.
  while (u.undo()) {
  }
  EXPECT_EQ(f.value, "3");
}

// The integers serve only as addresses that tell the targets apart. The first step mixes both
// targets, so the removal has to take the device action out of it and keep the local one.
TEST(Undo, RemovingATargetLeavesTheOtherBook) {
  UndoManager u;
  Field device, local;
  int deviceTarget = 0, localTarget = 0;
  device.set("d1", u, &deviceTarget);
  local.set("l1", u, &localTarget);
  u.endEventGroup();
  device.set("d2", u, &deviceTarget);
  u.endEventGroup();
  ASSERT_TRUE(u.undo());  // d2 moves to the redo stack
  u.removeAllActionsWithTarget(&deviceTarget);
  EXPECT_FALSE(u.canRedo());
  ASSERT_TRUE(u.undo());
  EXPECT_EQ(local.value, "");
  EXPECT_EQ(device.value, "d1");  // its history is gone
  EXPECT_FALSE(u.canUndo());
}

TEST(Undo, PostsDidUndoAndDidRedo) {
  UndoManager u;
  Field f;
  int book = 0, observer = 0;
  std::vector<std::string> seen;
  auto& c = NotificationCenter::defaultCenter();
  c.addObserver(&observer, UndoManager::kDidUndoChangeNotification, &u,
                [&](const Notification&) { seen.push_back("undo"); });
  c.addObserver(&observer, UndoManager::kDidRedoChangeNotification, &u,
                [&](const Notification&) { seen.push_back("redo"); });
  f.set("a", u, &book);
  // No group was ended beforehand: undo() closes the open event group before it looks at the
  // stack.
  u.undo();
  u.redo();
  // The callbacks hold seen by reference, so they are removed before it goes out of scope.
  c.removeObserver(&observer);
  EXPECT_EQ(seen, (std::vector<std::string>{"undo", "redo"}));
}

// Each set opens and closes a group of its own, so undoing "b" leaves "a" in place.
TEST(Undo, WithoutEventGroupsEachActionIsAStep) {
  UndoManager u;
  u.setGroupsByEvent(false);
  Field f;
  int book = 0;
  f.set("a", u, &book);
  f.set("b", u, &book);
  EXPECT_EQ(u.undoCount(), 2u);
  u.undo();
  EXPECT_EQ(f.value, "a");
}
