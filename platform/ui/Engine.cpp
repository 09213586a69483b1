// The engine's passes, modal session stack, alerts and sheets.
#include "Engine.h"

#include <errno.h>  // program_invocation_short_name

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "AlertWindow.h"
#include "Backend.h"
#include "Input.h"
#include "Window.h"
#include "core/runloop.h"

namespace ui {

namespace {
std::atomic<bool> g_engineMade{false};
}  // namespace

// Asks without calling engine(), which would make the engine by the asking.
bool engineMade() { return g_engineMade.load(); }

Engine::Engine() {
  g_engineMade.store(true);
  // Each pass of the main run loop ends in a redraw, so changes made during a pass are drawn
  // together. The hook keeps `this`, which is why the engine has to outlive the loop's passes.
  core::RunLoop::main().addEndOfPassHook([this] { redraw(); });
}

Engine::~Engine() = default;

Engine& engine() {
  static Engine e;
  return e;
}

// The list runs from back to front, so a new window starts frontmost. It holds plain pointers: a
// window must be taken out with removeWindow before it is gone.
void Engine::addWindow(Window* w) { m_windows.push_back(w); }

void Engine::removeWindow(Window* w) {
  std::erase(m_windows, w);
  if (m_key == w) m_key = nullptr;
  // A sheet goes with its window; its own window is destroyed after it left the list.
  std::vector<Sheet> gone;
  // Sheets are moved out, not destroyed in the loop: a sheet's window leaves the lists through
  // this same method and would change m_sheets under the iterator. Their `done` functions are not
  // called.
  for (auto it = m_sheets.begin(); it != m_sheets.end();)
    if (it->window == w) {
      gone.push_back(std::move(*it));
      it = m_sheets.erase(it);
    } else {
      ++it;
    }
  std::erase(m_panels, w);
  // The session stays on the stack without a window; whoever began it must still end it.
  for (ModalSession* s : m_sessions)
    if (s->window == w) s->window = nullptr;
}

void Engine::bringToFront(Window* w) {
  auto it = std::find(m_windows.begin(), m_windows.end(), w);
  // Moves one window to the end and keeps the order of the rest: A, B, C with A brought forward
  // becomes B, C, A.
  if (it != m_windows.end()) std::rotate(it, it + 1, m_windows.end());
  if (w) windowChanged(*w, WindowChange::Ordered);
}

// While a robot is at work the headless host takes all operations, even if a real display is
// registered.
const Backend* Engine::backend() const { return m_robots > 0 ? &headlessBackend() : display(); }

void Engine::windowChanged(Window& w, WindowChange what) {
  const Backend* b = backend();
  if (!b) {
    // Without a host, showing a window ends the program; other changes are dropped, so windows can
    // be built and altered with no display.
    if (what == WindowChange::Shown) noDisplay(w.title().empty() ? w.name() : w.title());
    return;
  }
  switch (what) {
    case WindowChange::Shown:
      b->show(w);
      // A sheet that waited for its window shows over it now.
      return showNextSheet(&w);
    case WindowChange::Hidden:
      return b->hide(w);
    case WindowChange::Closed:
      return b->close(w);
    case WindowChange::Ordered:
      return b->order(w);
    case WindowChange::Title:
      return b->title(w);
    case WindowChange::Frame:
      return b->frame(w);
    case WindowChange::NeedsDisplay:
      return b->needsDisplay(w);
  }
}

void Engine::noDisplay(const std::string& title) const {
  std::fprintf(stderr, "%s: no display: cannot show the window \"%s\" (no display host, no test robot)\n",
               program_invocation_short_name, title.c_str());
  // _Exit need not write out buffered output, so it is flushed here.
  std::fflush(stderr);
  // Straight out: the program's state is that of a caller deep in a window's set-up, and no
  // destructor of it should run now.
  std::_Exit(3);
}

// A title match anywhere wins over a name match, even one further in front; within each search the
// frontmost visible window wins.
Window* Engine::findWindow(const std::string& titleOrName) const {
  for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
    if ((*it)->isVisible() && (*it)->title() == titleOrName) return *it;
  for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
    if ((*it)->isVisible() && (*it)->name() == titleOrName) return *it;
  return nullptr;
}

// The title is copied so that logs and messages can still name the session after its window is
// gone. endModalSession frees the session.
ModalSession* Engine::beginModalSession(Window* w) {
  auto* s = new ModalSession{w, w ? w->title() : std::string(), kRunContinues};
  if (w) w->makeKeyAndOrderFront();
  if (const Backend* b = backend(); b && w) b->modality(*w, true);
  m_sessions.push_back(s);
  m_sessionLog.push_back("begin " + s->title);
  return s;
}

// Makes one pass, not a whole run: kRunContinues means call again. With a robot, an idle loop and
// an empty script allow one wait of m_grace for a worker's call, and then the run fails instead of
// hanging.
int Engine::runModalSession(ModalSession* s) {
  if (s->code == kRunContinues && !passIn(s)) {
    if (m_robots > 0) {
      // Nothing scripted is left: only a worker's call may still come.
      double grace = std::chrono::duration<double>(m_grace).count();
      if (!core::RunLoop::main().runOnce(grace, core::RunMode::Modal))
        fail("modal session of \"" + s->title + "\" waits for input that no script gives");
    } else {
      if (!backend()) noDisplay(s->title);
      // A person's input comes through the host, which wakes the run loop's waiter.
      constexpr double kPersonWait = 1.0;
      core::RunLoop::main().runOnce(kPersonWait, core::RunMode::Modal);
    }
  }
  int code = s->code;
  s->code = kRunContinues;  // a stopped session may be run again, as the toolkits allow
  return code;
}

// For callers with a loop of their own: it waits zero seconds and, unlike runModalSession, takes
// an idle loop as neither a failure nor a missing display.
int Engine::pollModalSession(ModalSession* s) {
  if (s->code == kRunContinues && !passIn(s)) core::RunLoop::main().runOnce(0, core::RunMode::Modal);
  int code = s->code;
  s->code = kRunContinues;
  return code;
}

void Engine::endModalSession(ModalSession* s) {
  auto it = std::find(m_sessions.begin(), m_sessions.end(), s);
  if (it == m_sessions.end()) fail("ending a modal session that is not running: \"" + s->title + "\"");
  // Sessions nest strictly: only the innermost may end, as the one below it is still waiting for
  // it.
  if (it + 1 != m_sessions.end())
    fail("modal session of \"" + s->title + "\" ended while \"" + m_sessions.back()->title +
         "\" still runs inside it");
  m_sessions.pop_back();
  m_sessionLog.push_back("end " + s->title);
  if (const Backend* b = backend(); b && s->window) b->modality(*s->window, false);
  // Input goes back to the window of the session around this one.
  if (!m_sessions.empty() && m_sessions.back()->window) m_key = m_sessions.back()->window;
  delete s;
}

int Engine::runModalForWindow(Window* w) {
  ModalSession* s = beginModalSession(w);
  int code;
  while ((code = runModalSession(s)) == kRunContinues) {
  }
  endModalSession(s);
  return code;
}

// Only marks the innermost session; its runner sees the code when the current pass returns.
// Without a session this does nothing.
void Engine::stopModalWithCode(int code) {
  if (!m_sessions.empty()) m_sessions.back()->code = code;
}

// Turns a scripted answer into a button position and back: positions 0, 1, 2 stand for answers 1,
// 0, -1. A title takes precedence over the number, and the last of equal titles counts. With
// buttons "Save" and "Cancel", the title "Cancel" gives position 1 and so answer 0, while answer
// -1 means position 2 and sets `err`. A list without buttons counts as one, for the button the
// window adds itself.
int Engine::answerFor(const AlertContent& a, const Step& s, std::string* err) {
  int index = -1;
  if (!s.answerTitle.empty()) {
    for (size_t i = 0; i < a.buttons.size(); ++i)
      if (a.buttons[i] == s.answerTitle) index = static_cast<int>(i);
  } else {
    index = s.answer == 1 ? 0 : s.answer == 0 ? 1 : s.answer == -1 ? 2 : -1;
  }
  size_t count = std::max<size_t>(a.buttons.size(), 1);
  if (index < 0 || static_cast<size_t>(index) >= count) {
    *err = "\"" + a.message + "\" has no button for the answer " +
           (s.answerTitle.empty() ? std::to_string(s.answer) : "\"" + s.answerTitle + "\"");
    return 0;
  }
  return index == 0 ? 1 : index == 1 ? 0 : -1;
}

// Answers by a real press and release at the button's centre, so a script takes the same path as a
// person. The result is read from the window, not from the script. `alert` must be an AlertWindow,
// as the cast is unchecked.
int Engine::clickAnswer(Window& alert, const AlertContent& a, const Step& step, const char* what) {
  std::string err;
  int answer = answerFor(a, step, &err);
  if (!err.empty()) fail(what + (" " + err));
  auto& w = static_cast<AlertWindow&>(alert);
  View* b = w.button(answer == 1 ? 0 : answer == 0 ? 1 : 2);
  Rect f = b ? b->frameInWindow() : Rect{};
  InputEvent e;
  e.window = &w;
  e.x = f.x + f.width / 2;
  e.y = f.y + f.height / 2;
  deliver(e);
  e.type = InputEvent::Type::PointerUp;
  deliver(e);
  // Still kRunContinues means that the click did not reach the button's action.
  if (w.answer() == kRunContinues)
    fail(std::string(what) + " \"" + a.message + "\": its button \"" + (b ? b->title() : "") +
         "\" did not take the click");
  return w.answer();
}

int Engine::runAlert(const AlertContent& a) {
  // With no script, robot or display, the alert becomes a line on stderr and gets the first
  // button's answer. The session without a window is there for the stack and the log.
  if (m_steps.empty() && m_robots == 0 && !display()) {
    auto* s = new ModalSession{nullptr, a.message, kRunContinues};
    m_sessions.push_back(s);
    m_sessionLog.push_back("begin " + s->title);
    std::fprintf(stderr, "%s%s%s\n", a.message.c_str(), a.informative.empty() ? "" : " ",
                 a.informative.c_str());
    std::fflush(stderr);
    m_shown.push_back({a, 1, {}});
    endModalSession(s);
    return 1;
  }
  // Showing the alert changes the key window, so the earlier one is remembered.
  Window* key = m_key;
  AlertWindow w(a, nullptr);
  ModalSession* s = beginModalSession(&w);
  w.display();  // drawn at once: a scripted answer ends it within this pass
  int answer;
  if (m_robots > 0) {
    if (m_steps.empty()) fail("alert \"" + a.message + "\" waits for an answer that no script gives");
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    // While an alert is up the script can do nothing but answer it.
    if (!step.isAnswer)
      fail("alert \"" + a.message + "\" is up, but the script's next step is: " + step.what);
    answer = clickAnswer(w, a, step, "alert");
  } else {
    // The host shows it; a person's click on a button ends the session.
    while (runModalSession(s) == kRunContinues) {
    }
    answer = w.answer();
  }
  m_shown.push_back({a, answer, {}});
  w.orderOut();
  endModalSession(s);
  // The earlier key window may have been destroyed while the alert ran, so its pointer is only
  // compared with the list, not followed.
  if (std::find(m_windows.begin(), m_windows.end(), key) != m_windows.end()) m_key = key;
  return answer;
}

// Returns at once; `done` gets the answer later. If the window already shows a sheet or is not on
// screen, the new one waits in the queue.
void Engine::beginSheet(const AlertContent& a, Window* w, std::function<void(int)> done) {
  auto sheet = std::make_unique<AlertWindow>(a, w);
  m_sheets.push_back({a, w, std::move(done), std::move(sheet)});
  showNextSheet(w);
}

// Shows the oldest waiting sheet, one at a time per window. A null window counts as on screen.
void Engine::showNextSheet(Window* w) {
  const bool onScreen =
      !w || (std::find(m_windows.begin(), m_windows.end(), w) != m_windows.end() && w->isVisible());
  if (!onScreen) return;
  for (const Sheet& s : m_sheets)
    if (s.window == w && s.shown) return;
  for (Sheet& s : m_sheets)
    if (s.window == w) {
      s.shown = true;
      s.sheet->orderFront();
      return;
    }
}

bool Engine::hasSheet(const Window* w) const {
  return std::any_of(m_sheets.begin(), m_sheets.end(),
                     [w](const Sheet& s) { return s.window == w && s.shown; }) ||
         std::find(m_panels.begin(), m_panels.end(), w) != m_panels.end();
}

size_t Engine::queuedSheets(const Window* w) const {
  return std::count_if(m_sheets.begin(), m_sheets.end(),
                       [w](const Sheet& s) { return s.window == w && !s.shown; });
}

// Takes out a single entry, so a window listed twice still counts as having a sheet; removeWindow
// drops them all.
void Engine::removePanelSheet(const Window* w) {
  auto it = std::find(m_panels.begin(), m_panels.end(), w);
  if (it != m_panels.end()) m_panels.erase(it);
}

// Null also for a sheet that was begun without a window.
Window* Engine::sheetParent(const Window* sheet) const {
  for (const Sheet& s : m_sheets)
    if (s.sheet.get() == sheet) return s.window;
  return nullptr;
}

bool Engine::answerSheet(const Step& step) {
  // The shown sheet of the window that takes input now, else the latest shown one.
  auto it = m_sheets.end();
  for (auto i = m_sheets.begin(); i != m_sheets.end(); ++i)
    if (i->shown) it = i;
  if (it == m_sheets.end()) return false;
  if (ModalSession* s = currentSession())
    for (auto i = m_sheets.begin(); i != m_sheets.end(); ++i)
      if (i->shown && i->window == s->window) it = i;
  int answer = clickAnswer(*it->sheet, it->content, step, "sheet");
  // Taken out of the list before `done` runs, because `done` may begin or remove sheets and so
  // invalidate the iterator.
  Sheet sheet = std::move(*it);
  m_sheets.erase(it);
  sheet.sheet->orderOut();
  m_shown.push_back({sheet.content, answer, sheet.window ? sheet.window->title() : std::string()});
  if (sheet.done) sheet.done(answer);
  // `done` may have destroyed the window; showNextSheet looks the pointer up in the window list
  // before using it.
  showNextSheet(sheet.window);
  return true;
}

void Engine::checkReachable(Window* w, const std::string& what) const {
  if (!w) fail(what + ": no such window is shown");
  if (ModalSession* s = currentSession(); s && s->window != w)
    fail(what + ": \"" + w->title() + "\" is behind the modal session of \"" + s->title + "\"");
  if (hasSheet(w)) fail(what + ": \"" + w->title() + "\" has a sheet up");
}

bool Engine::passIn(ModalSession* s) {
  core::RunLoop& loop = core::RunLoop::main();
  // Pending loop work goes first, and a script step is taken only when there is none, so what one
  // step sets off is handled before the next. False means that both are empty.
  if (loop.runOnce(0, s ? core::RunMode::Modal : core::RunMode::Default)) return true;
  if (m_steps.empty()) return false;
  Step step = std::move(m_steps.front());
  // Off the queue before it acts: a step that raises an alert needs the next step as its answer.
  m_steps.pop_front();
  if (step.isAnswer) {
    if (!answerSheet(step)) fail("script answers an alert or sheet, but none is up: " + step.what);
  } else if (step.act) {
    step.act();
  }
  // The step ran outside runOnce, so the end-of-pass hooks, redraw among them, are run by hand.
  loop.endOfPass();
  return true;
}

bool Engine::pass() { return passIn(nullptr); }

void Engine::runUntilIdle() {
  while (pass()) {
  }
}

void Engine::redraw() {
  // Drawing code must not add, remove or reorder windows, as this loop is walking the list.
  for (Window* w : m_windows)
    if (w->isVisible() && w->needsDisplay()) w->display();
}

// Does not return to its caller, and callers count on that: checkReachable uses the window right
// after the null check.
void Engine::fail(const std::string& why) const {
  if (m_onFailure) m_onFailure(why);
  std::fprintf(stderr, "ui: %s\n", why.c_str());
  std::fflush(stderr);
  std::abort();
}

// Clears the script, the records and the sheets, whose `done` functions are not called. Running
// sessions and the key window stay as they are.
void Engine::reset() {
  m_steps.clear();
  m_shown.clear();
  m_sessionLog.clear();
  // The sheets' windows leave the window list as they are destroyed, after the sheets left theirs.
  std::vector<Sheet> gone = std::move(m_sheets);
  m_sheets.clear();
  m_panels.clear();
}

}  // namespace ui
