// The framework's side of a device module: the loop, the periodic task and the calls a module makes.
#include "ica/ICADevices.h"
#include "ica/ScriptedClient.h"

#include <core/runloop.h>

#include <atomic>
#include <mutex>

namespace ica {

// Holds the state shared by a device module and the one attached client, and runs the loop that
// serves them. Setters, attach and detach write that state under one lock. ICD_ScannerMain copies
// the script and interval out, adds the periodic timer, queues the script and runs until the
// script stops the loop. The module's calls fetch the current client and forward to it.
ICD_scannerCallbackFunctions gICDScannerCallbackFunctions;
int gArgc = 0;
char** gArgv = nullptr;

namespace {

struct Framework {
  std::mutex lock;
  ScriptedClient* client = nullptr;
  std::function<int()> script;
  double periodicInterval = 0;
  std::atomic<int> entries{0};
};

Framework& framework() {
  static Framework instance;
  return instance;
}

// The lock covers only the pointer read. Callers use the client after its release, so a nested
// framework call can take this non-recursive mutex again.
ScriptedClient* client() {
  std::lock_guard<std::mutex> hold(framework().lock);
  return framework().client;
}

}  // namespace

void SetClientScript(std::function<int()> script) {
  std::lock_guard<std::mutex> hold(framework().lock);
  framework().script = std::move(script);
}

void SetPeriodicInterval(double seconds) {
  std::lock_guard<std::mutex> hold(framework().lock);
  framework().periodicInterval = seconds;
}

void AttachClient(ScriptedClient* c) {
  std::lock_guard<std::mutex> hold(framework().lock);
  framework().client = c;
}

void DetachClient(ScriptedClient* c) {
  std::lock_guard<std::mutex> hold(framework().lock);
  // A client destroyed after another has attached must not detach its successor.
  if (framework().client == c) framework().client = nullptr;
}

int ICD_ScannerMain(int, char**) {
  ++framework().entries;
  core::RunLoop& loop = core::RunLoop::main();
  core::RunLoop::setMainThread();
  std::function<int()> script;
  double interval = 0;
  {
    // Both values are read once, so setting them later does not change the running loop. The lock
    // ends with this block because the script may construct a client, which takes it too.
    std::lock_guard<std::mutex> hold(framework().lock);
    script = framework().script;
    interval = framework().periodicInterval;
  }
  core::RunLoop::TimerId timer = 0;
  if (interval > 0) {
    timer = loop.addTimer(interval, true, [] {
      if (ScriptedClient* c = client())
        for (ScannerObjectInfo* device : c->devices()) c->periodic(device);
    });
  }
  int result = 0;
  if (script) {
    loop.performOnMainThread(
        [&] {
          result = script();
          loop.stop();
        },
        false);
  }
  loop.run();
  if (timer) loop.cancelTimer(timer);
  return result;
}

int ICDScannerMainEntries() { return framework().entries; }

ICAError ICDConnectUSBDevice(std::uint32_t locationID) {
  ScriptedClient* c = client();
  return c ? c->connectUSB(locationID) : paramErr;
}

ICAError ICDSendNotification(const core::Dict& notification) {
  ScriptedClient* c = client();
  // Without a client a notification still returns noErr, while a connect or a new object gives
  // paramErr.
  return c ? c->receive(notification, false) : noErr;
}

ICAError ICDSendNotificationAndWaitForReply(const core::Dict& notification) {
  ScriptedClient* c = client();
  return c ? c->receive(notification, true) : noErr;
}

ICAError ICDScannerNewObjectInfoCreated(const ScannerObjectInfo* parent, std::uint32_t,
                                        ICAObject* newObject) {
  ScriptedClient* c = client();
  if (!parent || !newObject || !c) return paramErr;
  *newObject = c->newObject();
  return noErr;
}

}  // namespace ica
