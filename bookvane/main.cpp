// Bookvane's program: registers its classes and hands control to the application framework.
#include <memory>

#include "AppDelegate.h"
#include "Formatters.h"
#include "appkit/Application.h"
#include "appkit/Nib.h"

int main(int argc, char** argv) {
  appkit::registerClass("AppDelegate", [] { return std::make_unique<bookvane::AppDelegate>(); });
  bookvane::registerBookvaneClasses();
  int status = appkit::NSApplicationMain(argc, argv, "MainMenu");
  // A window that could not be loaded ends the program as a failure, not as a Close.
  return status == 0 && !bookvane::g_launchError.empty() ? 1 : status;
}
