// A small GTK 4 program that loads the data source as a GTK 4 scanning program would: its own
// window up and its main loop running, it opens the source and scans a page from a main-loop callback.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "twain/host/host.h"

namespace {

struct Run {
  std::string source;
  int status = 1;
  GMainLoop* loop = nullptr;
};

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
  if (argc != 2) {
    std::fprintf(stderr, "usage: gtk4host SOURCE.ds\n");
    return 2;
  }
  if (!gtk_init_check()) {
    std::fprintf(stderr, "gtk4host: no display\n");
    return 1;
  }
  Run run{argv[1]};
  run.loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "GTK 4 scanning program");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
  gtk_window_present(GTK_WINDOW(window));
  g_timeout_add(200, scan, &run);
  g_main_loop_run(run.loop);
  gtk_window_destroy(GTK_WINDOW(window));
  g_main_loop_unref(run.loop);
  return run.status;
}
