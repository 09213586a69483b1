// A test fixture on Bookvane's built bundle, with the engine and the robot reset for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "Formatters.h"
#include "PrinterSelectorController.h"
#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "core/bundle.h"

class BookvaneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    core::Bundle::setMain(core::Bundle::open(BOOKVANE_APP_DIR));
    ASSERT_TRUE(core::Bundle::main());
    registerBookvaneClasses();
  }
  void SetUp() override {
    ui::engine().reset();
    appkit::NSApp().reset();
    g_selectedRow = 0;
  }
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }

  appkit::Robot robot;
};
