// The window of controls the Carbon tests drive, and the logs of hits, commands and actions.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "carbon/Carbon.h"
#include "carbon/CarbonBrowser.h"
#include "carbon/CarbonDrawing.h"
#include "carbon/CarbonImages.h"
#include "carbon/CarbonRobot.h"
#include "core/bundle.h"
#include "core/date.h"
#include "core/runloop.h"
#include "ui/Engine.h"
#include "ui/Robot.h"

namespace carbontest {

// LogHitsAndCommands fills this and SetUp empties it, so a test reads its own events in the order
// they came. Being inline, it is one log for the whole program, however many sources include the
// header.
inline std::vector<std::string> g_log;

// Takes the code apart from the top byte down, so 0x6F6B2020 becomes "ok" and two spaces. The
// result has four characters even when some bytes are zero.
inline std::string Four(UInt32 c) {
  return {static_cast<char>(c >> 24), static_cast<char>(c >> 16), static_cast<char>(c >> 8),
          static_cast<char>(c)};
}

// Logs every control hit and command that reaches the window, and lets them go on.
inline OSStatus LogHitsAndCommands(EventHandlerCallRef, EventRef e, void*) {
  if (GetEventClass(e) == kEventClassControl) {
    ControlRef c = nullptr;
    ControlPartCode part = 0;
    GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof c, nullptr, &c);
    GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
    carbon::ControlState state;
    carbon::ReadControlState(c, &state);
    g_log.push_back("hit " + state.kind + " " + std::to_string(part));
  } else {
    HICommandExtended cmd;
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    // The menu half of the source is read once the attributes say the command came from a menu;
    // other values are logged as a control's.
    std::string from = cmd.attributes == kHICommandFromMenu
                           ? " menu item " + std::to_string(cmd.source.menu.menuItemIndex)
                           : " control";
    g_log.push_back("command " + Four(cmd.commandID) + from);
  }
  return eventNotHandledErr;
}

class ControlsTest : public ::testing::Test {
 protected:
  // The engine, the recorded state and the clock are put back before the window is built, so
  // nothing from an earlier test reaches it. The handler goes in before the window is shown. A
  // failed ASSERT leaves the later members null.
  void SetUp() override {
    ui::engine().reset();
    carbon::ResetRecordedState();
    core::Clock::useVirtualTime(core::Date());
    g_log.clear();
    std::shared_ptr<core::Bundle> bundle = core::Bundle::open("tests");
    ASSERT_TRUE(bundle);
    ASSERT_EQ(CreateNibReferenceWithCFBundle(*bundle, "controls", &nib), noErr);
    ASSERT_EQ(CreateWindowFromNib(nib, "Controls", &window), noErr);
    static const EventTypeSpec kinds[] = {{kEventClassControl, kEventControlHit},
                                          {kEventClassCommand, kEventCommandProcess}};
    InstallEventHandler(GetWindowEventTarget(window), LogHitsAndCommands, 2, kinds, nullptr, nullptr);
    ShowWindow(window);
  }
  void TearDown() override {
    DisposeWindow(window);
    DisposeNibReference(nib);
    // The clock setting is global, so virtual time left on would carry over into whatever test
    // runs next.
    core::Clock::useRealTime();
  }
  // The array type admits a literal of exactly four characters; a signature of another length does
  // not compile. A failed look-up is recorded with the control's ID, and the test goes on.
  ControlRef Control(const char (&sig)[5], SInt32 n) {
    ControlID id{FOUR(sig), n};
    ControlRef c = nullptr;
    EXPECT_EQ(GetControlByID(window, &id, &c), noErr) << ControlIDText(id);
    return c;
  }
  IBNibRef nib = nullptr;
  WindowRef window = nullptr;
  ui::Robot robot;
};

// A scroll bar action as a preview's: arrows move by 1, pages by the view size, thumb drags are logged.
inline std::vector<std::string> g_actions;
// Sets the new value, then reads it back, so the log holds what the control kept and not what was
// asked for. With a view size of 10, a page down at 5 asks for 15. Parts without a case have a
// delta of 0. The fixture's SetUp does not clear g_actions, so a test empties it before counting
// entries.
inline void ScrollAction(ControlRef c, ControlPartCode part) {
  SInt32 v = GetControl32BitValue(c), delta = 0;
  switch (part) {
    case kControlUpButtonPart:
      delta = -1;
      break;
    case kControlDownButtonPart:
      delta = 1;
      break;
    case kControlPageUpPart:
      delta = -GetControlViewSize(c);
      break;
    case kControlPageDownPart:
      delta = GetControlViewSize(c);
      break;
    default:
      break;
  }
  SetControl32BitValue(c, v + delta);
  g_actions.push_back(std::to_string(part) + ":" + std::to_string(GetControl32BitValue(c)));
}

// A slider's live action: logs the values it passes through.
inline std::vector<SInt32> g_sliderValues;
inline void SliderFeedback(ControlRef c, ControlPartCode part) {
  EXPECT_EQ(part, kControlIndicatorPart);
  g_sliderValues.push_back(GetControl32BitValue(c));
}

// Counts the validation procedure's calls.
inline int g_validations = 0;
// The count runs on from test to test unless the test zeroes it first.
inline void CountValidation(ControlRef) { ++g_validations; }

}  // namespace carbontest
