// Cursors and the keyboard input method as recorded state the robot reads, and the opener over the
// shared one.
#include "carbon/CarbonSystem.h"

#include <deque>
#include <memory>

#include "GraphicsInternal.h"
#include "core/opener.h"

// Backs the cursor, input-method and opening calls with one process-wide record instead of real
// system services. The calls write into that record, which CurrentCursor and InputMethods hand out
// by reference to be read back. Input-method calls enter themselves in a log before they check
// their arguments, so a refused call shows there too. Input methods are owned by a list that this
// code adds to and does not shorten, and a Component is a plain pointer into it. Opening a file or
// address goes to the core opener, whose result is turned into an OSStatus.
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
};

void reset(System& s);

// The first call fills the record through the second static, which runs once, after s exists.
// reset takes the record as a parameter because calling sys() from inside this initialisation
// would re-enter it.
System& sys() {
  static System s;
  static const bool made = (reset(s), true);
  (void)made;
  return s;
}

// Returns the cursor and input state to their defaults but keeps the method list, so a Component
// handed out earlier still points at a live record. "U.S." is added just on the first run, which
// makes it the front entry and thus the default after each reset.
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

// Appends and then drops the oldest entry beyond 256: the 257th call pushes out the first.
void note(std::string call) {
  auto& calls = sys().input.calls;
  calls.push_back(std::move(call));
  if (calls.size() > 256) calls.erase(calls.begin());
}

// Compares addresses without following c, so a null or unknown pointer can be asked about; callers
// read method->name after this has said yes.
bool installed(Component c) {
  for (auto& m : sys().methods)
    if (m.get() == c) return true;
  return false;
}

}  // namespace

// ---- cursors ----

OSStatus SetThemeCursor(ThemeCursor cursor) {
  if (cursor != kThemeArrowCursor && cursor != kThemeWatchCursor) return paramErr;
  carbon::CursorState& c = sys().cursor;
  // The count is saved first because the next line resets the whole state, which clears what an
  // image cursor left there: path, size and hot spot.
  int changes = c.changes + 1;
  c = {};
  c.themeCursor = cursor;
  c.changes = changes;
  return noErr;
}

// The cursor takes its own reference to the image, given back in ReleaseImageCursor. A null image
// gives a null cursor, which SetImageCursor answers with paramErr.
ImageCursorRef CreateImageCursor(CGImageRef image, CGPoint hotSpot) {
  if (!image) return nullptr;
  return new OpaqueImageCursor{CGImageRetain(image), hotSpot};
}

OSStatus SetImageCursor(ImageCursorRef cursor) {
  if (!cursor) return paramErr;
  carbon::CursorState& c = sys().cursor;
  // Zero is also the arrow's code, so a reader has to look at theme before themeCursor.
  c.theme = false;
  c.themeCursor = 0;
  // Path, size and hot spot are stored by value, so the record does not depend on the cursor after
  // this call and the caller may release it at once.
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
  // The log line is built before the checks, so it must cope with bad arguments itself: a method
  // that is not installed is written as "(none)", and a null language is left out.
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

// A code of 0x81 is recorded as script 1 with the force flag set, and 0x01 as script 1 without it.
// A negative code is logged but leaves the last script and flag as they were.
void KeyScript(SInt16 code) {
  note("KeyScript " + std::to_string(code));
  if (code < 0) return;  // the script verbs (next, system script, ...) are not offered
  sys().input.keyScript = static_cast<ScriptCode>(code & ~smKeyForceKeyScriptMask);
  sys().input.keyScriptForced = (code & smKeyForceKeyScriptMask) != 0;
}

// ---- opening ----

OSStatus LSOpenCFURLRef(const std::string& url, std::string* launchedURL) {
  OSStatus r = carbon::OpenWithDefaultApplication(url);
  // launchedURL is written on success alone; after a failure the caller's string keeps its old
  // text.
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
  switch (core::openWithDefaultApplication(fileOrAddress)) {
    case core::OpenResult::Started:
      return noErr;
    case core::OpenResult::BadArgument:
      return paramErr;
    case core::OpenResult::ProgramNotFound:
      break;
  }
  return kLSApplicationNotFoundErr;
}

void SetOpenerProgram(const std::string& program) { core::setOpenerProgram(program); }

void WaitForOpeners() { core::waitForOpeners(); }

void ResetSystemState() { reset(sys()); }

}  // namespace carbon
