// printdialog [-d QUEUE] [--plugins DIR] [--pane CLASS]... FILE.pdf: the print dialog for one PDF, live on
// the desktop; --pane adds a pane of a class the queue's plug-in makes.
// Exit 0 printed or saved, 1 cancelled, 2 failure.
#include <linux/limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "appkit/Window.h"
#include "core/bundle.h"
#include "core/runloop.h"
#include "display/GtkHost.h"
#include "display/Host.h"
#include "printing/host/PrintDialogController.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: printdialog [-d QUEUE] [--plugins DIR] [--pane CLASS]... FILE.pdf\n");
  return 2;
}

// The bundle the program lives in: <bundle>/Contents/MacOS/printdialog.
std::string ownBundle() {
  // The path is resolved at run time from the kernel's link to the running executable, so it does
  // not depend on the current folder or on how the program was started.
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink writes no terminating zero, so the string below is built from the returned length. A
  // failure gives an empty path.
  if (n <= 0) return {};
  std::string path(exe, static_cast<size_t>(n));
  // Drops three components: /x/App/Contents/MacOS/printdialog becomes /x/App. The test for a slash
  // keeps rfind from returning npos, which erase would reject with an exception.
  for (int i = 0; i < 3 && path.find('/') != std::string::npos; ++i) path.erase(path.rfind('/'));
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  std::string queue, plugins = PRINTDIALOG_PLUGIN_DIR, pdf;
  std::vector<std::string> panes;
  for (int i = 1; i < argc; ++i) {
    // An option matches only when a value follows it. A trailing -d therefore falls through to the
    // '-' test and ends in the usage message, as does a second file name.
    if (!std::strcmp(argv[i], "-d") && i + 1 < argc)
      queue = argv[++i];
    else if (!std::strcmp(argv[i], "--plugins") && i + 1 < argc)
      plugins = argv[++i];
    else if (!std::strcmp(argv[i], "--pane") && i + 1 < argc)
      panes.push_back(argv[++i]);
    else if (argv[i][0] == '-' || !pdf.empty())
      return usage();
    else
      pdf = argv[i];
  }
  if (pdf.empty()) return usage();
  if (access(pdf.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "printdialog: cannot read %s\n", pdf.c_str());
    return 2;
  }
  core::RunLoop::setMainThread();
  core::Bundle::setMain(core::Bundle::open(ownBundle()));
  std::string why;
  // A host that does not start is reported, yet the run goes on to the dialog.
  if (!display::startGtkHost(&why)) std::fprintf(stderr, "printdialog: %s\n", why.c_str());
  display::setCloseCommand([](ui::Window& w) {
    if (auto* ns = dynamic_cast<appkit::NSWindow*>(&w))
      ns->performClose();
    else
      w.close();
  });
  printing::CupsPrintQueues queues;
  int status;
  {
    // The inner scope destroys the dialog before the host is stopped. The queues are declared
    // outside it because the dialog holds them by reference.
    printing::PrintDialogController dialog(queues, plugins, pdf);
    dialog.setExtraPanes(panes);
    status = dialog.run(queue);
    if (status == 2) std::fprintf(stderr, "printdialog: %s\n", dialog.message().c_str());
  }
  display::stopGtkHost();
  return status;
}
