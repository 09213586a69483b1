// Serving a live display from a test's own thread: the engine's passes in GLib's main loop while a
// condition waits or while xdotool runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/runloop.h"
#include "testsupport/TestSupport.h"
#include "testsupport/Xvfb.h"
#include "ui/Engine.h"

namespace displaytest {

// Runs the engine's passes (waiting in GLib's main loop) until `done` or `seconds` passed.
inline bool pumpUntil(const std::function<bool()>& done, double seconds) {
  return core::RunLoop::main().runUntil(
      [&] {
        ui::engine().runUntilIdle();
        return done();
      },
      seconds);
}

// xdotool run in the background while the engine keeps serving the display: typing changes the
// server's key map as it goes, so the host must read each key while xdotool is still at it.
inline bool xdotoolWhilePumping(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::TempFolder logs("xdotool");
  testsupport::Started x(argv, {}, logs.file("out"), logs.file("err"));
  pumpUntil([&] { return !x.running(); }, 20);
  pumpUntil([] { return false; }, 0.3);  // the last events in flight
  return x.wait(0) == 0;
}

}  // namespace displaytest
