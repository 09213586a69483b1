// Open and save panels: the robot's answers headless, the host's file chooser on a live display.
#include "appkit/SavePanel.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "appkit/Window.h"
#include "core/runloop.h"
#include "ui/Backend.h"
#include "ui/Engine.h"
#include "ui/FileChooser.h"

namespace appkit {

namespace {

// Runs each panel from beginSheetForDirectory to a single exit, finish(), which both answer() and
// cancel() lead to. Beginning a panel adds it to the list kept here, whose shared pointers keep it
// alive while it is up. With the headless backend it then waits for a call to answer() or
// cancel(); otherwise the host's chooser gets a request and its reply is posted to the main run
// loop. finish() takes the panel off the list, releases the window's sheet and calls the handler
// last. Open panels reuse this path and change only which paths are allowed and whether an
// extension is added.
std::vector<std::shared_ptr<NSSavePanel>>& shown() {
  static std::vector<std::shared_ptr<NSSavePanel>> s;
  return s;
}

std::string extensionOf(const std::string& path) {
  // The folder part is cut off first so that a dot in it doesn't count: "/a.b/file" has no
  // extension. "x.tar.gz" gives "gz", and a leading dot as in ".profile" is part of the name.
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot + 1);
}

// The first radio matrix of a view's subtree.
NSMatrix* findMatrix(ui::View* v) {
  if (!v) return nullptr;
  // The view itself is tested before its children, so the search is depth first and the outermost
  // matrix on a branch wins.
  if (auto* m = dynamic_cast<NSMatrix*>(v)) return m;
  for (auto& c : v->subviews())
    if (NSMatrix* m = findMatrix(c.get())) return m;
  return nullptr;
}

// The first label of a view's subtree (the choice's title on a host's chooser).
std::string firstLabel(ui::View* v) {
  if (!v) return {};
  // A label with empty text yields an empty string, which makes the caller's loop go on to the
  // next subview.
  if (v->kind() == "label") return v->stringValue();
  for (auto& c : v->subviews())
    if (std::string t = firstLabel(c.get()); !t.empty()) return t;
  return {};
}

}  // namespace

NSSavePanel::NSSavePanel() = default;
NSSavePanel::~NSSavePanel() = default;

// Panels must be owned by a shared_ptr, since beginning and finishing one call shared_from_this().
std::shared_ptr<NSSavePanel> NSSavePanel::savePanel() { return std::make_shared<NSSavePanel>(); }

std::shared_ptr<NSOpenPanel> NSOpenPanel::openPanel() { return std::make_shared<NSOpenPanel>(); }

NSMatrix* NSSavePanel::accessoryMatrix() const { return findMatrix(m_accessory); }

std::vector<std::string> NSSavePanel::chooserTypes() const {
  return m_requiredType.empty() ? std::vector<std::string>{} : std::vector<std::string>{m_requiredType};
}

// Returns a copy, so a caller can end panels while holding the result even though finish() erases
// from the real list.
std::vector<std::shared_ptr<NSSavePanel>> NSSavePanel::shownPanels() { return shown(); }

void NSSavePanel::beginSheetForDirectory(const std::string& directory, const std::string& name,
                                         NSWindow* window, EndHandler handler) {
  if (m_shown) ui::engine().fail("panel \"" + m_title + "\" begun while it is up");
  m_directory = directory;
  m_name = name;
  m_window = window;
  m_handler = std::move(handler);
  // Clears the path of an earlier run, so a reused panel doesn't report an old choice while it is
  // up.
  m_filename.clear();
  m_shown = true;
  shown().push_back(shared_from_this());
  ui::Engine& e = ui::engine();
  // Paired with removePanelSheet() in finish(); both are skipped for a panel without a window.
  if (window) e.addPanelSheet(window);
  // Headless, the robot's answerPanel or cancelPanel step ends the panel.
  if (e.backend() == &ui::headlessBackend()) return;
  const ui::FileChooserHost& host = ui::fileChooserHost();
  // Weak, so a callback that is late or never comes doesn't keep the panel alive; the list of
  // shown panels does that while it is up.
  std::weak_ptr<NSSavePanel> self = shared_from_this();
  if (!host) {
    // Nobody can answer: the panel is cancelled, as a person closing it would.
    std::fprintf(stderr, "panel \"%s\": no file chooser on this display, cancelled\n", m_title.c_str());
    // The cancel is posted instead of called here, so that the handler runs in a later pass, as it
    // does for a real answer.
    core::RunLoop::main().performOnMainThread(
        [self] {
          if (auto p = self.lock()) p->cancel();
        },
        false, false);
    return;
  }
  ui::FileChooserRequest request;
  request.save = !isOpenPanel();
  request.title = m_title;
  request.parent = window;
  request.types = chooserTypes();
  request.directory = directory;
  request.name = name;
  if (NSMatrix* m = accessoryMatrix()) {
    // Only enabled buttons are offered, because answer() refuses the tag of a disabled cell.
    for (auto& c : m->subviews())
      if (auto* b = dynamic_cast<NSButton*>(c.get()); b && b->isEnabled())
        request.choices.push_back({b->tag(), b->title()});
    request.choiceTitle = firstLabel(m_accessory);
    request.selectedChoice = m->selectedTag();
    // The preselected choice must be one of those offered. If tag 1 is selected but disabled and 2
    // and 3 are enabled, 2 is used; with none enabled it is -1, which answer() takes as no choice.
    if (!m->cellWithTag(request.selectedChoice) || !m->cellWithTag(request.selectedChoice)->isEnabled())
      request.selectedChoice = request.choices.empty() ? -1 : request.choices.front().first;
  }
  host(request, [self](bool ok, const std::string& path, int choice) {
    // The answer is handed over as a main-thread call of its own, outside any modal session.
    core::RunLoop::main().performOnMainThread(
        [self, ok, path, choice] {
          auto p = self.lock();
          // The panel may have ended or gone between the host's reply and this call, and then the
          // reply is dropped.
          if (!p || !p->isShown()) return;
          std::string why;
          // A refused answer cancels the panel too, so the handler still gets called and the sheet
          // doesn't stay up.
          if (!ok || path.empty() || !p->answer(path, choice, &why)) p->cancel();
        },
        false, false);
  });
}

// All tests come before the first change, so a refusal leaves the panel up with its accessory
// untouched and another answer can follow.
bool NSSavePanel::answer(const std::string& path, int tag, std::string* why) {
  if (!m_shown) {
    if (why) *why = "the panel is not up";
    return false;
  }
  if (path.empty()) {
    if (why) *why = "no path";
    return false;
  }
  if (!allows(path, why)) return false;
  if (tag != -1) {
    NSMatrix* m = accessoryMatrix();
    NSButton* cell = m ? m->cellWithTag(tag) : nullptr;
    if (!cell) {
      if (why) *why = "the accessory has no cell with tag " + std::to_string(tag);
      return false;
    }
    if (!cell->isEnabled()) {
      if (why) *why = "the accessory's cell \"" + cell->title() + "\" is disabled";
      return false;
    }
    // Selected before finish(), so the handler already sees the new choice in the accessory.
    m->selectCell(cell);
  }
  std::string chosen = path;
  // With "pdf" required, "/tmp/a" becomes "/tmp/a.pdf" and "/tmp/a.txt" becomes "/tmp/a.txt.pdf".
  // The comparison is case-sensitive, so "a.PDF" gets the suffix as well.
  if (!m_requiredType.empty() && extensionOf(chosen) != m_requiredType) chosen += "." + m_requiredType;
  finish(NSOKButton, chosen);
  return true;
}

void NSSavePanel::cancel() {
  // Does nothing once the panel has ended, so the handler isn't called a second time.
  if (m_shown) finish(NSCancelButton, {});
}

void NSSavePanel::finish(int code, const std::string& path) {
  // Erasing the list entry may drop the last other reference, so this one keeps the panel alive
  // until the handler returns.
  std::shared_ptr<NSSavePanel> keep = shared_from_this();
  m_shown = false;
  m_filename = path;
  std::erase(shown(), keep);
  if (m_window) ui::engine().removePanelSheet(m_window);
  // The handler is moved out and the member emptied before the call. With m_shown already false,
  // the handler may begin the same panel again without its new handler being lost.
  EndHandler handler = std::move(m_handler);
  m_handler = nullptr;
  if (handler) handler(code, path);
}

std::vector<std::string> NSOpenPanel::filenames() const {
  return filename().empty() ? std::vector<std::string>{} : std::vector<std::string>{filename()};
}

void NSOpenPanel::beginSheetForDirectory(const std::string& directory, const std::string& name,
                                         const std::vector<std::string>& types, NSWindow* window,
                                         EndHandler handler) {
  // Replaces whatever setAllowedFileTypes() stored, and must come first because the base call
  // reads the types for the host's chooser.
  m_types = types;
  NSSavePanel::beginSheetForDirectory(directory, name, window, std::move(handler));
}

bool NSOpenPanel::answer(const std::string& path, int tag, std::string* why) {
  // An open panel names an existing file as it is; no type is appended.
  const std::string required = requiredFileType();
  setRequiredFileType({});
  bool ok = NSSavePanel::answer(path, tag, why);
  setRequiredFileType(required);
  return ok;
}

bool NSOpenPanel::allows(const std::string& path, std::string* why) const {
  std::error_code ec;
  // Folders are decided before types, so an allowed folder needs no matching extension. With the
  // error code the test doesn't throw, and a path that can't be examined goes on to the type test.
  if (std::filesystem::is_directory(path, ec)) {
    if (m_directories) return true;
    if (why) *why = "the panel does not choose folders (\"" + path + "\")";
    return false;
  }
  if (m_types.empty()) return true;
  const std::string ext = extensionOf(path);
  // Exact comparison: "txt" doesn't admit "a.TXT", and a name without an extension passes only if
  // the list holds an empty string.
  if (std::find(m_types.begin(), m_types.end(), ext) != m_types.end()) return true;
  if (why) *why = "the panel does not offer \"" + path + "\" (not one of its types)";
  return false;
}

}  // namespace appkit
