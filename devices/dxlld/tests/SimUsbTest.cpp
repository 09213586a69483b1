// Checks the simulated scanner's button pipe: press scripts, knobs, and presses answered after N reads.
#include "SimUsbFunction.h"

#include <gtest/gtest.h>

#include <usb/EventLoop.h>

namespace dxlld {
namespace {

// Checks the text parsers on their own first, then runs one simulated function behind a scripted
// bus. The second test follows a single pipe through its states: stalled, cleared, one read that
// waits and is aborted, and one read that the queued press answers. The shared completion handler
// stores the byte count and stops the event loop.
TEST(SimPress, ParsesScriptsAndRefusesBadItems) {
  std::vector<SimPress> presses;
  std::string error;
  ASSERT_TRUE(ParsePress("after=2;event=48 44 01 01 04 02 00 00 00 01 00 01;presses=2", presses, error));
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[0].afterReads, 2);
  EXPECT_EQ(presses[0].event.size(), 12u);
  EXPECT_EQ(presses[0].event[4], 4);
  // Emptied so that at(0) below can only be an entry of the second script.
  presses.clear();
  ASSERT_TRUE(ParsePress("delay=500;short=6", presses, error));
  EXPECT_EQ(presses.at(0).delayMs, 500);
  EXPECT_EQ(presses.at(0).size, 6u);
  EXPECT_EQ(presses.at(0).event, DefaultPressEvent());
  for (const char* bad : {"after", "after=x", "event=4G", "colour=1", "event="}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParsePress(bad, presses, error));
  }
  SimUsbKnobs knobs;
  ASSERT_TRUE(ParseUsbKnobs("alt=1;stall=1;busy=0", knobs, error));
  EXPECT_TRUE(knobs.alternateOnly && knobs.stalled && !knobs.busy);
  EXPECT_FALSE(ParseUsbKnobs("alt=2", knobs, error));
}

TEST(SimUsbFunction, AnswersTheNthReadAndAStallHoldsUntilCleared) {
  usb::ScriptedBackend bus;
  auto function = std::make_shared<SimUsbFunction>(SimUsbKnobs{false, true, false});
  bus.plug(SimUsbScanner(7, function));
  function->addPresses({SimPress{2, -1, DefaultPressEvent(), 12}});
  auto intf = bus.createInterface(bus.matchingInterfaces({}).at(0));
  ASSERT_EQ(intf->USBInterfaceOpen(), usb::kIOReturnSuccess);
  auto loop = std::make_shared<usb::EventLoop>();
  ASSERT_EQ(intf->CreateInterfaceAsyncEventSource(loop), usb::kIOReturnSuccess);
  std::uint8_t buffer[12] = {};
  std::uint32_t got = 0;
  auto done = [&](usb::IOReturn, std::uint32_t n) {
    got = n;
    loop->stop();
  };
  EXPECT_EQ(intf->ReadPipeAsync(1, buffer, 12, done), usb::kIOUSBPipeStalled);
  // A standard CLEAR_FEATURE request for the halt feature (0) of endpoint 0x81, the IN side of
  // endpoint 1.
  usb::IOUSBDevRequest clear{0x02, 1, 0, 0x81, 0, nullptr, 0};
  ASSERT_EQ(intf->ControlRequest(0, clear), usb::kIOReturnSuccess);
  ASSERT_EQ(intf->ReadPipeAsync(1, buffer, 12, done), usb::kIOReturnSuccess);
  EXPECT_FALSE(loop->hasWork());  // the first read waits
  // The aborted read still counts as the first, so the next one is the second, which the press set
  // to two reads answers.
  intf->AbortPipe(1);
  loop->run();
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(intf->ReadPipeAsync(1, buffer, 12, done), usb::kIOReturnSuccess);
  loop->run();
  EXPECT_EQ(got, 12u);
  // 'H' is 0x48, the first byte of the default event.
  EXPECT_EQ(buffer[0], 'H');
  EXPECT_EQ(function->pressesSent(), 1);
}

}  // namespace
}  // namespace dxlld
