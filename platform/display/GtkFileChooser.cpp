// GTK 4's GtkFileChooserNative for the panels: filters from the types, the accessory matrix as a choice.
#include "display/GtkFileChooser.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace display {

namespace {

// Shows GTK's native open or save dialog and reports the outcome through a callback.
// showGtkFileChooser() returns once the dialog is shown; responded() runs later, from the main
// loop, when the user answers. A heap-allocated Pending carries the callback between the two, and
// responded() releases both it and the dialog.
constexpr const char* kChoiceId = "accessory";

// What the response handler needs; freed with the chooser.
struct Pending {
  ui::FileChooserDone done;
  bool hasChoice = false;
};

// Path and choice are read before the dialog is destroyed, and the callback runs last, when the
// dialog is already gone. The choice stays -1 on cancel or when none was offered.
void responded(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::string path;
  int choice = -1;
  const bool ok = response == GTK_RESPONSE_ACCEPT;
  if (ok) {
    if (GFile* file = gtk_file_chooser_get_file(chooser)) {
      // A file without a local path gives null here; the path then stays empty and the answer
      // counts as not accepted.
      if (char* p = g_file_get_path(file)) {
        path = p;
        g_free(p);
      }
      g_object_unref(file);
    }
    if (pending->hasChoice)
      if (const char* c = gtk_file_chooser_get_choice(chooser, kChoiceId)) choice = std::atoi(c);
  }
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
  pending->done(ok && !path.empty(), path, choice);
}

}  // namespace

void showGtkFileChooser(const ui::FileChooserRequest& request, ui::FileChooserDone done) {
  // The reference returned here is held until responded() drops it, since no window owns a native
  // dialog.
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      request.title.c_str(), gtkWindowOf(request.parent),
      request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  if (!request.types.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name;
    // Types "png" and "jpg" give the filter name "*.png, *.jpg".
    for (const std::string& t : request.types) {
      gtk_file_filter_add_suffix(filter, t.c_str());
      name += (name.empty() ? "*." : ", *.") + t;
    }
    gtk_file_filter_set_name(filter, name.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    g_object_unref(filter);
  }
  if (!request.directory.empty()) {
    GFile* folder = g_file_new_for_path(request.directory.c_str());
    gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
    g_object_unref(folder);
  }
  if (request.save && !request.name.empty()) gtk_file_chooser_set_current_name(chooser, request.name.c_str());
  auto* pending = new Pending{std::move(done), !request.choices.empty()};
  if (pending->hasChoice) {
    std::vector<std::string> ids, labels;
    // Tags travel as decimal text ids, which responded() turns back into numbers.
    for (const auto& [tag, label] : request.choices) {
      ids.push_back(std::to_string(tag));
      labels.push_back(label);
    }
    // Pointers are taken only once both string vectors are full, as growth could move the strings.
    std::vector<const char*> idPtrs, labelPtrs;
    for (size_t i = 0; i < ids.size(); ++i) {
      idPtrs.push_back(ids[i].c_str());
      labelPtrs.push_back(labels[i].c_str());
    }
    // GTK finds the end of each array by its null entry.
    idPtrs.push_back(nullptr);
    labelPtrs.push_back(nullptr);
    gtk_file_chooser_add_choice(chooser, kChoiceId, request.choiceTitle.c_str(), idPtrs.data(),
                                labelPtrs.data());
    gtk_file_chooser_set_choice(chooser, kChoiceId, std::to_string(request.selectedChoice).c_str());
  }
  g_signal_connect(native, "response", G_CALLBACK(&responded), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace display
