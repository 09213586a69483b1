// The GTK 4 host's file chooser for the façades' open and save panels.
#pragma once

#include <gtk/gtk.h>

#include "ui/FileChooser.h"
#include "ui/Window.h"

namespace display {

// Shows GTK's file chooser (its own dialog, no portal) for a panel, transient for the panel's window,
// filtered by the types, with the accessory's choice; done runs on the main thread when answered.
void showGtkFileChooser(const ui::FileChooserRequest& request, ui::FileChooserDone done);
// The GTK window that shows an engine window, or null.
GtkWindow* gtkWindowOf(ui::Window* w);

}  // namespace display
