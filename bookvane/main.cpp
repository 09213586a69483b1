// Bookvane's program: registers its classes and hands control to the application framework.
#include <memory>

#include "AppDelegate.h"
#include "Formatters.h"
#include "appkit/Application.h"
#include "appkit/Nib.h"

int main(int argc, char** argv) {
  appkit::registerClass("AppDelegate", [] { return std::make_unique<AppDelegate>(); });
  registerBookvaneClasses();
  return appkit::NSApplicationMain(argc, argv, "MainMenu");
}
