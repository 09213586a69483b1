// Cursors and the keyboard input method as recorded state the robot reads, and the opener started
// by argument vector.
#include "carbon/CarbonSystem.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <deque>
#include <memory>

#include "GraphicsInternal.h"
#include "core/runloop.h"

extern char** environ;

struct OpaqueImageCursor {
  CGImageRef image = nullptr;
  CGPoint hotSpot;
};

struct ComponentRecord {
  std::string name;
  ScriptLanguageRecord language;
};

namespace {

struct System {
  carbon::CursorState cursor;
  std::deque<std::unique_ptr<ComponentRecord>> methods;  // live for the process: components stay valid
  carbon::InputMethodState input;
  std::string opener = "xdg-open";
  std::vector<pid_t> openers;
  int reapHook = 0;  // the run loop's end-of-pass hook that collects ended openers
  ~System();
};

bool g_systemGone = false;
System::~System() { g_systemGone = true; }

void reset(System& s);

System& sys() {
  static System s;
  static const bool made = (reset(s), true);
  (void)made;
  return s;
}

void reset(System& s) {
  s.cursor = {};
  if (s.methods.empty())
    s.methods.push_back(std::make_unique<ComponentRecord>(ComponentRecord{"U.S.", {smRoman, langEnglish}}));
  s.input = {};
  s.input.defaultMethod = s.methods.front().get();
  s.input.defaultLanguage = s.methods.front()->language;
  s.input.textServiceLanguage = s.methods.front()->language;
}

std::string text(const ScriptLanguageRecord& l) {
  return std::to_string(l.fScript) + "/" + std::to_string(l.fLanguage);
}

void note(std::string call) {
  auto& calls = sys().input.calls;
  calls.push_back(std::move(call));
  if (calls.size() > 256) calls.erase(calls.begin());
}

bool installed(Component c) {
  for (auto& m : sys().methods)
    if (m.get() == c) return true;
  return false;
}

// Collects openers that have ended, so that none is left a zombie for long.
void reapOpeners(bool wait) {
  auto& pids = sys().openers;
  for (auto it = pids.begin(); it != pids.end();) {
    int status = 0;
    pid_t r = waitpid(*it, &status, wait ? 0 : WNOHANG);
    if (r == *it || (r < 0 && errno != EINTR))
      it = pids.erase(it);
    else if (r < 0)
      continue;  // interrupted: wait again
    else
      ++it;
  }
}

}  // namespace

// ---- cursors ----

OSStatus SetThemeCursor(ThemeCursor cursor) {
  if (cursor != kThemeArrowCursor && cursor != kThemeWatchCursor) return paramErr;
  carbon::CursorState& c = sys().cursor;
  int changes = c.changes + 1;
  c = {};
  c.themeCursor = cursor;
  c.changes = changes;
  return noErr;
}

ImageCursorRef CreateImageCursor(CGImageRef image, CGPoint hotSpot) {
  if (!image) return nullptr;
  return new OpaqueImageCursor{CGImageRetain(image), hotSpot};
}

OSStatus SetImageCursor(ImageCursorRef cursor) {
  if (!cursor) return paramErr;
  carbon::CursorState& c = sys().cursor;
  c.theme = false;
  c.themeCursor = 0;
  c.image = carbon::ImageSourcePath(cursor->image);
  c.width = CGImageGetWidth(cursor->image);
  c.height = CGImageGetHeight(cursor->image);
  c.hotSpot = cursor->hotSpot;
  ++c.changes;
  return noErr;
}

void ReleaseImageCursor(ImageCursorRef cursor) {
  if (!cursor) return;
  CGImageRelease(cursor->image);
  delete cursor;
}

// ---- keyboard input method ----

OSStatus GetDefaultInputMethodOfClass(Component* method, ScriptLanguageRecord* language,
                                      TextServiceClass cls) {
  note("GetDefaultInputMethodOfClass");
  if (!method || !language || cls != kKeyboardInputMethodClass) return paramErr;
  *method = sys().input.defaultMethod;
  *language = sys().input.defaultLanguage;
  return noErr;
}

OSStatus SetDefaultInputMethodOfClass(Component method, ScriptLanguageRecord* language,
                                      TextServiceClass cls) {
  note("SetDefaultInputMethodOfClass " + (installed(method) ? method->name : std::string("(none)")) +
       (language ? " " + text(*language) : std::string()));
  if (!installed(method) || !language || cls != kKeyboardInputMethodClass) return paramErr;
  sys().input.defaultMethod = method;
  sys().input.defaultLanguage = *language;
  return noErr;
}

OSStatus GetTextServiceLanguage(ScriptLanguageRecord* language) {
  note("GetTextServiceLanguage");
  if (!language) return paramErr;
  *language = sys().input.textServiceLanguage;
  return noErr;
}

OSStatus SetTextServiceLanguage(ScriptLanguageRecord* language) {
  note("SetTextServiceLanguage" + (language ? " " + text(*language) : std::string()));
  if (!language) return paramErr;
  sys().input.textServiceLanguage = *language;
  return noErr;
}

OSStatus ActivateTSMDocument(TSMDocumentID document) {
  note(document ? "ActivateTSMDocument" : "ActivateTSMDocument (null)");
  ++sys().input.documentActivations;
  return paramErr;
}

OSStatus DeactivateTSMDocument(TSMDocumentID document) {
  note(document ? "DeactivateTSMDocument" : "DeactivateTSMDocument (null)");
  ++sys().input.documentDeactivations;
  return paramErr;
}

void KeyScript(SInt16 code) {
  note("KeyScript " + std::to_string(code));
  if (code < 0) return;  // the script verbs (next, system script, ...) are not offered
  sys().input.keyScript = static_cast<ScriptCode>(code & ~smKeyForceKeyScriptMask);
  sys().input.keyScriptForced = (code & smKeyForceKeyScriptMask) != 0;
}

// ---- opening ----

OSStatus LSOpenCFURLRef(const std::string& url, std::string* launchedURL) {
  OSStatus r = carbon::OpenWithDefaultApplication(url);
  if (r == noErr && launchedURL) *launchedURL = url;
  return r;
}

namespace carbon {

const CursorState& CurrentCursor() { return sys().cursor; }

const InputMethodState& InputMethods() { return sys().input; }

Component InstallInputMethod(const std::string& name, ScriptLanguageRecord language) {
  sys().methods.push_back(std::make_unique<ComponentRecord>(ComponentRecord{name, language}));
  return sys().methods.back().get();
}

std::string InputMethodName(Component method) { return installed(method) ? method->name : std::string(); }

OSStatus OpenWithDefaultApplication(const std::string& fileOrAddress) {
  reapOpeners(false);
  if (fileOrAddress.empty() || fileOrAddress.find('\0') != std::string::npos) return paramErr;
  std::string program = sys().opener;
  std::string argument = fileOrAddress[0] == '-' ? "./" + fileOrAddress : fileOrAddress;
  char* argv[] = {program.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // the program gets none of our files
#endif
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return kLSApplicationNotFoundErr;
  System& s = sys();
  s.openers.push_back(pid);
  // Openers end on their own: each pass of the loop collects those that have, so that none stays a
  // zombie until the next open.
  if (!s.reapHook)
    s.reapHook = core::RunLoop::main().addEndOfPassHook([] {
      if (!g_systemGone && !sys().openers.empty()) reapOpeners(false);
    });
  return noErr;
}

void SetOpenerProgram(const std::string& program) { sys().opener = program.empty() ? "xdg-open" : program; }

void WaitForOpeners() { reapOpeners(true); }

void ResetSystemState() { reset(sys()); }

}  // namespace carbon
