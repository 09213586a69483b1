// Paints every window of every interface file, opened through its façade with sample state, to
// <out>/<deliverable>-<window>.png at scale 1 (and @2x at scale 2).
#include <cstdio>
#include <filesystem>
#include <string>

#include "render/Render.h"
#include "render/Text.h"
#include "testsupport/SampleWindows.h"
#include "tools/shots/FaxPrintWindow.h"
#include "tools/shots/TwainWindows.h"
#ifdef SHOTS_BOOKVANE
#include "BookvaneEditors.h"
#include "BookvaneMain.h"
#endif

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: shots OUTPUT-FOLDER [SOURCE-FOLDER]\n");
    return 2;
  }
  std::string out = argv[1], root = argc > 2 ? argv[2] : samples::sourceDir(), why;
  if (!render::fontsAvailable(&why)) {
    std::fprintf(stderr, "shots: %s\n", why.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  samples::Gallery gallery;
  if (!gallery.openAll(root, &why)) {
    std::fprintf(stderr, "shots: %s\n", why.c_str());
    return 1;
  }
  int written = 0;
  for (const samples::OpenWindow& w : gallery.windows()) {
    std::string base = out + "/" + w.deliverable + "-" + w.name;
    for (double scale : {1.0, 2.0}) {
      std::string path = base + (scale == 2 ? "@2x.png" : ".png");
      if (!render::renderWindowToPng(*w.window, scale, path, &why)) {
        std::fprintf(stderr, "shots: %s\n", why.c_str());
        return 1;
      }
      ++written;
    }
    std::printf("%s\n", (base + ".png").c_str());
  }
  // The print dialog on the fax queue, with faxdeck's pane in it.
  if (!shots::writeFaxPrintWindow(out, root, &why)) {
    std::fprintf(stderr, "shots: %s\n", why.c_str());
    return 1;
  }
  std::printf("%s\n", (out + "/printdialog-Print-fax.png").c_str());
  written += 2;
  // The TWAIN data source's window in its states: each tab, the about box, the progress window.
  int twain = 0;
  if (!shots::writeTwainWindows(out, root, &twain, &why)) {
    std::fprintf(stderr, "shots: %s\n", why.c_str());
    return 1;
  }
  written += twain;
#ifdef SHOTS_BOOKVANE
  // Bookvane's main window as its controller builds it, toolbar and rows included.
  if (!shootBookvaneMain(out, &why)) {
    std::fprintf(stderr, "shots: %s\n", why.c_str());
    return 1;
  }
  std::printf("%s\n", (out + "/Bookvane-MainWindow-controller.png").c_str());
  written += 2;
  // Its editors and choosers with their rows and row icons.
  if (!shootBookvaneEditors(out, &written, &why)) {
    std::fprintf(stderr, "shots: %s\n", why.c_str());
    return 1;
  }
#endif
  std::fprintf(stderr, "shots: %d files\n", written);
  return 0;
}
