// The GTK 4 host in this process on a private Xvfb: windows appear with their titles and sizes,
// typed text (digits into a secure field, composed and non-Latin text into a field) arrives whole
// through GTK's input method, a click reaches the button under it, the wheel the view under the
// pointer, and the screen shows what the renderer paints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "appkit/Application.h"
#include "appkit/Controls.h"
#include "appkit/Window.h"
#include "core/bundle.h"
#include "core/plist.h"
#include "core/runloop.h"
#include "display/GtkHost.h"
#include "display/Host.h"
#include "display/tests/Pumping.h"
#include "render/Render.h"
#include "testsupport/TestSupport.h"
#include "testsupport/Xvfb.h"
#include "ui/Engine.h"
#include "ui/View.h"

namespace {

using namespace appkit;
using displaytest::pumpUntil;
using displaytest::xdotoolWhilePumping;

const char* kFields = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Windows</key><array>
<dict><key>Name</key><string>Fields</string><key>Title</key><string>Typing test</string>
<key>Frame</key><string>0 0 360 170</string><key>Resizable</key><true/><key>MinSize</key><string>300 150</string>
<key>Views</key><array>
 <dict><key>Kind</key><string>text</string><key>Outlet</key><string>nameField</string>
  <key>Frame</key><string>20 20 320 24</string><key>FocusOrder</key><integer>1</integer></dict>
 <dict><key>Kind</key><string>secure</string><key>Outlet</key><string>password</string>
  <key>Frame</key><string>20 60 320 24</string><key>FocusOrder</key><integer>2</integer></dict>
 <dict><key>Kind</key><string>button</string><key>Outlet</key><string>btnOK</string>
  <key>Frame</key><string>260 120 80 32</string><key>Title</key><string>OK</string>
  <key>Action</key><string>done:</string><key>Target</key><string>File's Owner</string></dict>
</array></dict></array></dict></plist>)";

class Fields : public NSWindowController {
 public:
  Fields() : NSWindowController("Fields") {
    outlet("nameField", nameField);
    outlet("password", password);
    outlet("btnOK", btnOK);
    addAction("done:", [this](NSObject*) { ++done; });
  }
  NSTextField* nameField = nullptr;
  NSTextField* password = nullptr;
  NSButton* btnOK = nullptr;
  int done = 0;
};

// A view that keeps where the wheel scrolled over it.
class WheelView : public ui::View {
 public:
  WheelView() : ui::View("custom") {}
  bool scrollWheel(const ui::InputEvent& e) override {
    m_scrolls.push_back({e.x, e.y});
    return true;
  }
  const std::vector<ui::Point>& scrolls() const { return m_scrolls; }

 private:
  std::vector<ui::Point> m_scrolls;
};

// Types the text one character at a time, each when the last has arrived. xdotool binds a
// character that no key has to a spare key for the moment it types it; a host that reads that key
// only after the binding was undone (a loaded machine) sees no key at all, so a character that did
// not arrive is typed again. One that arrived wrong, split or doubled fails at once.
bool typeInto(NSTextField& field, const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    const std::string ch = text.substr(i, n), before = field.stringValue();
    bool arrived = false;
    for (int attempt = 0; attempt < 4 && !arrived; ++attempt) {
      if (!xdotoolWhilePumping({"type", "--delay", "80", ch})) return false;
      pumpUntil([&] { return field.stringValue() != before; }, 2);
      if (field.stringValue() == before + ch)
        arrived = true;
      else if (field.stringValue() != before) {
        ADD_FAILURE() << "typing \"" << ch << "\" after \"" << before << "\" gave \"" << field.stringValue()
                      << "\"";
        return false;
      }
    }
    if (!arrived) return false;
    i += n;
  }
  return true;
}

TEST(GtkHost, TypedTextArrivesWholeAndClicksReachTheButton) {
  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::UseGtkTestEnvironment();
  testsupport::TempFolder bundle("gtk-host-test");
  std::string error;
  std::optional<core::Value> file = core::parsePropertyList(kFields, &error);
  ASSERT_TRUE(file) << error;
  ASSERT_TRUE(core::writePropertyList(bundle.file("Fields.ui"), *file, 0644, &error)) << error;
  core::Bundle::setMain(core::Bundle::open(bundle.path));

  ASSERT_TRUE(display::startGtkHost(&error)) << error;
  int closeCommands = 0;
  display::setCloseCommand([&](ui::Window& w) {
    ++closeCommands;
    if (auto* ns = dynamic_cast<NSWindow*>(&w)) ns->performClose();
  });
  {
    Fields c;
    ASSERT_NE(c.window(), nullptr) << c.loadError();
    c.window()->makeKeyAndOrderFront();
    unsigned long id = 0;
    ASSERT_TRUE(pumpUntil([&] { return (id = testsupport::waitForWindow("Typing test", 0)) != 0; }, 20));
    testsupport::WindowGeometry g;
    ASSERT_TRUE(testsupport::windowGeometry(id, g));
    EXPECT_EQ(g.width, 360);
    EXPECT_EQ(g.height, 170);
    const std::string win = std::to_string(id);

    // Keys go to the window under the pointer (no window manager gives focus).
    ASSERT_TRUE(xdotoolWhilePumping({"mousemove", "--window", win, "30", "32", "click", "1"}));
    // (A capital letter outside ASCII would arrive in lower case from any program: xdotool binds
    // it to a spare key without Shift, and the server's key map gives that key both cases.)
    EXPECT_TRUE(typeInto(*c.nameField, "Zoë ångström 山田"));
    EXPECT_EQ(c.nameField->stringValue(), "Zoë ångström 山田");

    ASSERT_TRUE(xdotoolWhilePumping({"mousemove", "--window", win, "30", "72", "click", "1"}));
    EXPECT_TRUE(typeInto(*c.password, "0042"));
    EXPECT_EQ(c.password->stringValue(), "0042");

    // What the screen shows is the renderer's painting of the window: the secure field as bullets.
    render::Image painted = render::renderWindow(*c.window(), render::RenderOptions{1, false});
    testsupport::TempFolder pictures("gtk-host-pictures");
    ASSERT_TRUE(render::writePng(painted, pictures.file("painted.png"), &error)) << error;
    testsupport::Pnm shot, expected;
    ASSERT_TRUE(testsupport::readPng(pictures.file("painted.png"), expected, &error)) << error;
    double share = 1;
    for (int i = 0; i < 50 && share > 0.005; ++i) {
      pumpUntil([] { return false; }, 0.1);
      if (testsupport::screenshot(id, shot, &error)) share = testsupport::differingShare(shot, expected, 8);
    }
    EXPECT_LT(share, 0.005) << error;

    ASSERT_TRUE(xdotoolWhilePumping({"mousemove", "--window", win, "300", "136", "click", "1"}));
    EXPECT_EQ(c.done, 1);
    // The wheel scrolls the view under the pointer, not the one at the window's corner.
    auto wheel = std::make_unique<WheelView>();
    wheel->setFrame({20, 100, 200, 14});
    WheelView& w = *wheel;
    c.window()->contentView().addSubview(std::move(wheel));
    ASSERT_TRUE(xdotoolWhilePumping({"mousemove", "--window", win, "120", "107", "click", "5"}));
    pumpUntil([&] { return !w.scrolls().empty(); }, 5);
    ASSERT_FALSE(w.scrolls().empty());
    EXPECT_NEAR(w.scrolls()[0].x, 120, 1);
    EXPECT_NEAR(w.scrolls()[0].y, 107, 1);
    // A person makes the resizable window larger: the engine window follows, and the screen shows
    // the renderer's painting at the new size.
    ASSERT_TRUE(xdotoolWhilePumping({"windowsize", win, "480", "240"}));
    pumpUntil([&] { return c.window()->frame().width == 480; }, 5);
    EXPECT_EQ(c.window()->frame().width, 480);
    EXPECT_EQ(c.window()->frame().height, 240);
    share = 1;
    for (int i = 0; i < 50 && share > 0.005; ++i) {
      pumpUntil([] { return false; }, 0.1);
      render::Image larger = render::renderWindow(*c.window(), render::RenderOptions{1, false});
      if (render::writePng(larger, pictures.file("larger.png"), &error) &&
          testsupport::readPng(pictures.file("larger.png"), expected, &error) &&
          testsupport::screenshot(id, shot, &error))
        share = testsupport::differingShare(shot, expected, 8);
    }
    EXPECT_LT(share, 0.005) << error << " (screenshot " << shot.width << "x" << shot.height << ")";

    // The window manager's close button is the window's close command.
    // (Asked once more when a busy machine's host let the first request go unheard.)
    for (int ask = 0; ask < 3 && c.window()->isVisible(); ++ask) {
      ASSERT_TRUE(testsupport::askToClose(id));
      pumpUntil([&] { return !c.window()->isVisible(); }, 5);
    }
    EXPECT_FALSE(c.window()->isVisible());
    EXPECT_EQ(closeCommands, 1);
    pumpUntil([] { return false; }, 0.2);
    EXPECT_TRUE(testsupport::waitUntilGone("Typing test", 5));
  }
  display::stopGtkHost();
  display::setCloseCommand(nullptr);
  unsetenv("DISPLAY");
}

}  // namespace
