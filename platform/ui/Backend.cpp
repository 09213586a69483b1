// The registry of display back ends and the headless robot's own.
#include "Backend.h"

#include <deque>
#include <map>

#include "Window.h"

namespace ui {

namespace {

std::map<std::string, Backend>& registry() {
  static std::map<std::string, Backend> r;
  return r;
}

const Backend* g_display = nullptr;

std::vector<std::string>& journal() {
  static std::vector<std::string> l;
  return l;
}

// Keeps the last lines only: a long test run shows many windows.
void note(const std::string& line) {
  constexpr size_t kKept = 512;
  auto& l = journal();
  if (l.size() == kKept) l.erase(l.begin(), l.begin() + kKept / 2);
  l.push_back(line);
}

const Backend kHeadless{
    "headless",
    [](Window& w) { note("show " + w.title()); },
    [](Window& w) { note("hide " + w.title()); },
    [](Window& w) { note("close " + w.title()); },
    [](Window& w) { note("order " + w.title()); },
    [](Window& w) { note("title " + w.title()); },
    [](Window& w) {
      Rect f = w.frame();
      note("frame " + w.title() + " " + std::to_string(static_cast<int>(f.width)) + "x" +
           std::to_string(static_cast<int>(f.height)));
    },
    [](Window&) {},  // the recorder redraws at the end of the pass; nothing to tell
    [](Window& w, bool modal) { note((modal ? "modal " : "modeless ") + w.title()); },
};

}  // namespace

void registerBackend(const Backend& b) {
  registry()[b.name] = b;
  if (g_display && std::string(g_display->name) == b.name) g_display = &registry()[b.name];
}

const Backend* findBackend(const std::string& name) {
  if (name == kHeadless.name) return &kHeadless;
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : &it->second;
}

bool useDisplay(const std::string& name) {
  const Backend* b = name == kHeadless.name ? nullptr : findBackend(name);
  g_display = b;
  return b != nullptr;
}

const Backend* display() { return g_display; }

const Backend& headlessBackend() { return kHeadless; }

const std::vector<std::string>& headlessLog() { return journal(); }

void clearHeadlessLog() { journal().clear(); }

}  // namespace ui
