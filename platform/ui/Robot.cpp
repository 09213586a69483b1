// The test robot's steps and state readers.
#include "Robot.h"

#include <algorithm>
#include <vector>

#include "core/runloop.h"

namespace ui {

namespace {

// Splits a text into its UTF-8 characters, as a keyboard would send them one by one.
std::vector<std::string> splitCharacters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

Robot::Robot() { engine().attachRobot(); }

Robot::~Robot() { engine().detachRobot(); }

Window* Robot::target(const std::string& window) {
  Engine& e = engine();
  if (!window.empty()) return e.findWindow(window);
  if (ModalSession* s = e.currentSession()) return s->window;
  return e.keyWindow();
}

View& Robot::reach(const std::string& window, const std::string& outlet, const std::string& what) {
  Window* w = target(window);
  engine().checkReachable(w, what);
  View* v = w->find(outlet);
  if (!v) engine().fail(what + ": \"" + w->title() + "\" has no view \"" + outlet + "\"");
  if (!v->isReachable()) engine().fail(what + ": \"" + outlet + "\" is disabled or hidden");
  return *v;
}

void Robot::queue(std::string what, std::function<void()> act) {
  engine().queueStep(Step{std::move(what), std::move(act)});
}

Robot& Robot::click(const std::string& window, const std::string& outlet) {
  std::string what = "click " + outlet;
  queue(what, [=] {
    View& v = reach(window, outlet, what);
    if (!v.performClick()) engine().fail(what + ": the view takes no clicks");
  });
  return *this;
}

Robot& Robot::type(const std::string& outlet, const std::string& text) {
  std::string what = "type into " + outlet;
  queue(what, [=] {
    View& v = reach({}, outlet, what);
    if (!v.window()->makeFirstResponder(&v)) engine().fail(what + ": the field takes no focus");
  });
  for (const std::string& ch : splitCharacters(text)) {
    queue(what + " \"" + ch + "\"", [=] {
      View& v = reach({}, outlet, what);
      v.insertText(ch);  // a refused character is simply not taken, as with a real keyboard
    });
  }
  return *this;
}

Robot& Robot::paste(const std::string& outlet, const std::string& text) {
  std::string what = "paste into " + outlet;
  queue(what, [=] {
    View& v = reach({}, outlet, what);
    if (!v.window()->makeFirstResponder(&v)) engine().fail(what + ": the field takes no focus");
    v.insertText(text);
  });
  return *this;
}

Robot& Robot::press(Key k) {
  static const char* names[] = {"Return", "Enter", "Escape", "Tab", "BackTab", "Up", "Down", "Delete"};
  std::string what = std::string("press ") + names[static_cast<int>(k)];
  queue(what, [=] {
    Window* w = target({});
    engine().checkReachable(w, what);
    w->keyDown(k);
  });
  return *this;
}

Robot& Robot::select(const std::string& outlet, int row) {
  std::string what = "select row " + std::to_string(row) + " of " + outlet;
  queue(what, [=] {
    View& v = reach({}, outlet, what);
    v.window()->makeFirstResponder(&v);
    if (!v.mouseDown(1, row)) engine().fail(what + ": the view has no rows");
  });
  return *this;
}

Robot& Robot::doubleClick(const std::string& outlet, int row) {
  std::string what = "double-click row " + std::to_string(row) + " of " + outlet;
  queue(what, [=] {
    View& v = reach({}, outlet, what);
    Window* w = v.window();
    w->makeFirstResponder(&v);
    if (!v.mouseDown(1, row)) engine().fail(what + ": the view has no rows");
    // The first click's handlers may have closed the window (and freed the view): then the second
    // click has nothing to reach, as with a real mouse.
    const auto& all = engine().windows();
    if (std::find(all.begin(), all.end(), w) == all.end() || !w->isVisible()) return;
    View* again = w->find(outlet);
    if (!again) return;
    if (!again->mouseDown(2, row)) engine().fail(what + ": the view has no rows");
  });
  return *this;
}

Robot& Robot::choose(const std::string& outlet, const std::string& item) {
  std::string what = "choose \"" + item + "\" in " + outlet;
  queue(what, [=] {
    View& v = reach({}, outlet, what);
    if (!v.chooseItem(item)) engine().fail(what + ": no such item, or it is disabled");
  });
  return *this;
}

Robot& Robot::answer(int code) {
  engine().queueStep(Step{"answer " + std::to_string(code), {}, true, code, {}});
  return *this;
}

Robot& Robot::answer(const std::string& buttonTitle) {
  engine().queueStep(Step{"answer \"" + buttonTitle + "\"", {}, true, 0, buttonTitle});
  return *this;
}

Robot& Robot::advance(double seconds) {
  queue("advance " + std::to_string(seconds) + " s",
        [seconds] { core::RunLoop::main().advanceTime(seconds); });
  return *this;
}

Robot& Robot::then(std::string what, std::function<void()> act) {
  queue(std::move(what), std::move(act));
  return *this;
}

void Robot::run(const std::function<void()>& code) {
  code();
  drain();
}

Window& Robot::current() const {
  Window* w = target({});
  if (!w) engine().fail("no window takes input");
  return *w;
}

Window& Robot::window(const std::string& titleOrName) const {
  Window* w = engine().findWindow(titleOrName);
  if (!w) engine().fail("no window \"" + titleOrName + "\" is shown");
  return *w;
}

View& Robot::view(const std::string& outlet) const {
  Window& w = current();
  View* v = w.find(outlet);
  if (!v) engine().fail("\"" + w.title() + "\" has no view \"" + outlet + "\"");
  return *v;
}

View& Robot::view(const std::string& window, const std::string& outlet) const {
  Window& w = this->window(window);
  View* v = w.find(outlet);
  if (!v) engine().fail("\"" + w.title() + "\" has no view \"" + outlet + "\"");
  return *v;
}

}  // namespace ui
