// A small GTK 4 program that loads the data source as a GTK 4 scanning program would: its own
// window up and its main loop running, it opens the source and scans a page from a main-loop callback
// (with --ui it enables the source's window and takes the pages of each Scan until the window's Close).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "twain/host/host.h"

namespace {

struct Run {
  std::string source;
  int status = 1;
  GMainLoop* loop = nullptr;
  bool ui = false;
  std::unique_ptr<twainhost::Host> host;
  std::size_t seen = 0;
  int pages = 0;
};

// The source's notices as the main loop turns: the pages of a Scan, or the close request.
gboolean watch(gpointer data) {
  auto* run = static_cast<Run*>(data);
  TW_UINT16 msg = run->host->WaitNotice(0, run->seen);
  if (msg == MSG_XFERREADY) {
    for (TW_UINT16 count = 1; count != 0;) {
      twainhost::Image image;
      TW_UINT16 rc = run->host->MemoryTransfer(image, 1u << 20);
      if (rc != TWRC_XFERDONE) {
        std::printf("transfer rc %u\n", rc);
        run->host->ResetXfers(count);
        break;
      }
      std::printf("page %d: %dx%d, %u bits\n", ++run->pages, image.width, image.height, image.bitsPerPixel);
      std::fflush(stdout);
      run->host->EndXfer(count);
    }
  } else if (msg == MSG_CLOSEDSREQ) {
    std::printf("the source asks to be closed\n");
    run->host->Disable();
    run->host->CloseDS();
    run->host.reset();
    run->status = 0;
    g_main_loop_quit(run->loop);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Enables the source with its window and leaves the rest to the main loop.
gboolean enableWithWindow(gpointer data) {
  auto* run = static_cast<Run*>(data);
  run->host = std::make_unique<twainhost::Host>("gtk4 host");
  run->host->DeclareApp2();
  if (!run->host->Load(run->source) || run->host->OpenDS() != TWRC_SUCCESS ||
      run->host->Enable(true) != TWRC_SUCCESS) {
    std::fprintf(stderr, "gtk4host: cannot enable the source with its window: %s\n",
                 run->host->error().c_str());
    g_main_loop_quit(run->loop);
    return G_SOURCE_REMOVE;
  }
  g_timeout_add(50, watch, run);
  return G_SOURCE_REMOVE;
}

gboolean scan(gpointer data) {
  auto* run = static_cast<Run*>(data);
  twainhost::Host host("gtk4 host");
  if (!host.Load(run->source) || host.OpenDS() != TWRC_SUCCESS) {
    std::fprintf(stderr, "gtk4host: cannot open the source: %s\n", host.error().c_str());
  } else if (host.Enable(false) != TWRC_SUCCESS) {
    std::fprintf(stderr, "gtk4host: MSG_ENABLEDS failed, condition %u\n", host.Status());
  } else {
    twainhost::Image image;
    TW_UINT16 rc = host.Count(MSG_XFERREADY) ? host.MemoryTransfer(image, 1u << 20) : TWRC_FAILURE;
    std::printf("transfer rc %u, condition %u\n", rc, host.Status());
    TW_UINT16 count = 0;
    host.ResetXfers(count);
    host.Disable();
    host.CloseDS();
    run->status = 0;
  }
  g_main_loop_quit(run->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  bool ui = argc == 3 && std::strcmp(argv[2], "--ui") == 0;
  if (argc != 2 && !ui) {
    std::fprintf(stderr, "usage: gtk4host SOURCE.ds [--ui]\n");
    return 2;
  }
  if (!gtk_init_check()) {
    std::fprintf(stderr, "gtk4host: no display\n");
    return 1;
  }
  Run run{argv[1]};
  run.ui = ui;
  run.loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "GTK 4 scanning program");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
  gtk_window_present(GTK_WINDOW(window));
  g_timeout_add(200, ui ? enableWithWindow : scan, &run);
  g_main_loop_run(run.loop);
  gtk_window_destroy(GTK_WINDOW(window));
  g_main_loop_unref(run.loop);
  return run.status;
}
