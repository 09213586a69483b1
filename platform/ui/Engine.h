// The engine under both toolkits: windows, the event passes, modal sessions, alerts and sheets.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Window;
struct Backend;

// What changed of a window, for its host.
enum class WindowChange { Shown, Hidden, Closed, Ordered, Title, Frame, NeedsDisplay };

// Answers of a modal session run (the values the toolkits use).
constexpr int kRunStopped = -1000;
constexpr int kRunAborted = -1001;
constexpr int kRunContinues = -1002;

// An alert or sheet: message, informative text, and 1 to 3 button titles (first is the default),
// and its icon ("note", "caution", "stop"; empty: note).
struct AlertContent {
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;
  std::string icon;
};

// An alert as it was shown, with the answer it got (1 first button, 0 second, -1 third).
struct ShownAlert {
  AlertContent content;
  int answer = 0;
  std::string sheetOf;  // title of the window a sheet was attached to; empty for alerts
};

// One scripted input: what it is (for failure messages) and what it does when its pass comes.
struct Step {
  std::string what;
  std::function<void()> act;  // input steps
  bool isAnswer = false;      // answers the next alert, sheet or panel
  int answer = 0;             // 1, 0 or -1
  std::string answerTitle;    // or the button by its title
};

// A modal session for one window (or an alert), on the engine's stack.
struct ModalSession {
  Window* window = nullptr;
  std::string title;
  int code = kRunContinues;
};

// The process's engine: one per process, used only on the main thread (except the call source).
class Engine {
 public:
  Engine();
  ~Engine();

  // Windows (registered by their constructors).
  void addWindow(Window* w);
  void removeWindow(Window* w);
  // Puts the window in front of the others; its key state, sheets and modal session stay.
  void bringToFront(Window* w);
  const std::vector<Window*>& windows() const { return m_windows; }
  // The visible window with that title, or else with that interface name; null when none.
  Window* findWindow(const std::string& titleOrName) const;
  Window* keyWindow() const { return m_key; }
  void setKeyWindow(Window* w) { m_key = w; }

  // Modal sessions: begin, run one pass at a time, end. Stop and abort act on the innermost one.
  ModalSession* beginModalSession(Window* w);
  int runModalSession(ModalSession* s);
  // Runs a session polled between steps of work: one pass when input or a robot step waits, else it
  // continues at once (no wait for a person, no failure for a robot with nothing left to do).
  int pollModalSession(ModalSession* s);
  void endModalSession(ModalSession* s);
  int runModalForWindow(Window* w);
  void stopModal() { stopModalWithCode(kRunStopped); }
  void stopModalWithCode(int code);
  void abortModal() { stopModalWithCode(kRunAborted); }
  // The innermost session, or null; its window receives input, no other does.
  ModalSession* currentSession() const { return m_sessions.empty() ? nullptr : m_sessions.back(); }
  size_t sessionDepth() const { return m_sessions.size(); }
  // "begin TITLE" and "end TITLE" lines in the order sessions began and ended.
  const std::vector<std::string>& sessionLog() const { return m_sessionLog; }

  // Runs an application-modal alert in a window of the alert template; answers 1, 0 or -1 for the
  // first, second or third button. The robot's answer is a click on that button; a display host's
  // person clicks one. With neither (a background module) the alert is written to standard error
  // and takes its default button, as Return would.
  int runAlert(const AlertContent& a);
  // Attaches a sheet (a window of the alert template over the window's top) to the window; the
  // answer comes to the handler in a later pass. Sheets queue per window: one shows at a time, and
  // only while its window is on screen (a sheet begun before the window shows waits for it).
  void beginSheet(const AlertContent& a, Window* w, std::function<void(int)> done);
  // Whether the window has a sheet or a façade's panel up (input to it is refused then).
  bool hasSheet(const Window* w) const;
  // Sheets begun on the window that wait for it to show or for the sheet before them.
  size_t queuedSheets(const Window* w) const;
  // A façade's open or save panel is up on the window, or no longer.
  void addPanelSheet(const Window* w) { m_panels.push_back(w); }
  void removePanelSheet(const Window* w);
  // The window a sheet window is attached to, or null when the window is no sheet.
  Window* sheetParent(const Window* sheet) const;
  // Every alert and sheet answered so far, in order.
  const std::vector<ShownAlert>& shownAlerts() const { return m_shown; }

  // One pass outside any modal session: the next main-thread call or due timer of the core run
  // loop, else the next scripted step; then the run loop's end-of-pass work (undo groups, hooks,
  // our redraw). False when there was nothing to do.
  bool pass();
  // Runs passes until nothing is left to do now.
  void runUntilIdle();

  // Scripted input, taken one step per pass.
  void queueStep(Step s) { m_steps.push_back(std::move(s)); }
  size_t pendingSteps() const { return m_steps.size(); }
  // The step the next pass takes, or null (a toolkit's alert with a time-out looks for an answer).
  const Step* nextStep() const { return m_steps.empty() ? nullptr : &m_steps.front(); }

  // The host windows are shown through: the headless robot's while a robot is attached, else the
  // display host in use; null when there is neither.
  const Backend* backend() const;
  // Tells the host of a change of a window (windows call this). Showing a window with no host
  // ends the program: see noDisplay.
  void windowChanged(Window& w, WindowChange what);
  // A window cannot be shown (no robot, no display host): says so on standard error with the
  // window's title and ends the program with a non-zero status, without a core dump.
  [[noreturn]] void noDisplay(const std::string& title) const;

  // How long a modal session with no script left waits for worker calls before it fails (only
  // while a robot is attached: otherwise it waits on the host for a person's input).
  void setIdleGrace(std::chrono::milliseconds g) { m_grace = g; }

  // Reports a fault of the script or the program (a session nobody answers) and never returns.
  [[noreturn]] void fail(const std::string& why) const;
  // The handler reports the failure; the process then ends (tests see it as a failed test, no hang).
  void setFailureHandler(std::function<void(const std::string&)> h) { m_onFailure = std::move(h); }
  // Fails unless input may reach the window now (no modal session of another window, no sheet).
  void checkReachable(Window* w, const std::string& what) const;

  // Robots alive: while one is, input nobody scripted is a fault of the script.
  void attachRobot() { ++m_robots; }
  void detachRobot() { --m_robots; }

  // Forgets script, alerts and logs (between tests).
  void reset();

 private:
  bool passIn(ModalSession* s);
  void redraw();
  bool answerSheet(const Step& s);
  static int answerFor(const AlertContent& a, const Step& s, std::string* err);

  struct Sheet {
    AlertContent content;
    Window* window;
    std::function<void(int)> done;
    std::unique_ptr<Window> sheet;
    bool shown = false;
  };
  // Shows the first waiting sheet of the window when it is on screen and shows none.
  void showNextSheet(Window* w);
  // Clicks the alert window's button for the answer step; fails when the step names none.
  int clickAnswer(Window& alert, const AlertContent& a, const Step& step, const char* what);

  std::vector<Window*> m_windows;
  Window* m_key = nullptr;
  std::vector<ModalSession*> m_sessions;
  std::vector<std::string> m_sessionLog;
  std::vector<ShownAlert> m_shown;
  std::vector<Sheet> m_sheets;
  std::vector<const Window*> m_panels;
  std::deque<Step> m_steps;
  int m_robots = 0;
  std::chrono::milliseconds m_grace{10000};
  std::function<void(const std::string&)> m_onFailure;
};

// The process's engine.
Engine& engine();
// Whether engine() was called yet (a library asks before it makes the engine, and the run loop with it,
// for nothing).
bool engineMade();

}  // namespace ui
