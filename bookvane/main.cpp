// Bookvane's program: registers its classes, opens the desktop's display and hands control to the
// application framework.
#include <cstdio>
#include <memory>
#include <string>

#include "AppDelegate.h"
#include "Formatters.h"
#include "appkit/Application.h"
#include "appkit/Nib.h"
#include "appkit/Window.h"
#include "display/GtkHost.h"
#include "display/Host.h"

int main(int argc, char** argv) {
  appkit::registerClass("AppDelegate", [] { return std::make_unique<bookvane::AppDelegate>(); });
  bookvane::registerBookvaneClasses();
  // Without a display the first window to show ends the program with "no display".
  std::string why;
  if (!display::startGtkHost(&why)) std::fprintf(stderr, "Bookvane: %s\n", why.c_str());
  display::setCloseCommand([](ui::Window& w) {
    if (auto* ns = dynamic_cast<appkit::NSWindow*>(&w))
      ns->performClose();
    else
      w.close();
  });
  int status = appkit::NSApplicationMain(argc, argv, "MainMenu");
  display::stopGtkHost();
  // A window that could not be loaded ends the program as a failure, not as a Close.
  return status == 0 && !bookvane::g_launchError.empty() ? 1 : status;
}
