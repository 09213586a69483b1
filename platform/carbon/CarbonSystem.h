// The system services the data source's windows call: cursors, the keyboard input method, and
// opening a file or address in the user's default application.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "carbon/CarbonImages.h"

// ---- cursors ----

using ThemeCursor = UInt32;
constexpr ThemeCursor kThemeArrowCursor = 0, kThemeWatchCursor = 7;
// paramErr for a cursor this layer does not offer.
OSStatus SetThemeCursor(ThemeCursor cursor);

// A cursor made from an image and its hot spot, as the data source's cursor helpers make them;
// it keeps a reference to the image.
struct OpaqueImageCursor;
using ImageCursorRef = OpaqueImageCursor*;
ImageCursorRef CreateImageCursor(CGImageRef image, CGPoint hotSpot);
OSStatus SetImageCursor(ImageCursorRef cursor);
void ReleaseImageCursor(ImageCursorRef cursor);

// ---- keyboard input method ----

using ScriptCode = SInt16;
using LangCode = SInt16;
struct ScriptLanguageRecord {
  ScriptCode fScript = 0;
  LangCode fLanguage = 0;
  bool operator==(const ScriptLanguageRecord&) const = default;
};
struct ComponentRecord;
using Component = ComponentRecord*;
using TextServiceClass = OSType;
constexpr TextServiceClass kKeyboardInputMethodClass = FOUR("inpm");
struct OpaqueTSMDocumentID;
using TSMDocumentID = OpaqueTSMDocumentID*;
constexpr ScriptCode smRoman = 0;
constexpr LangCode langEnglish = 0;
// Or'ed into KeyScript's script code: switch even when the script is the current one.
constexpr SInt16 smKeyForceKeyScriptMask = 0x80;

// The default input method of a class (only keyboard input methods here) and its script and
// language; setting it needs an installed method. Bad arguments give paramErr.
OSStatus GetDefaultInputMethodOfClass(Component* method, ScriptLanguageRecord* language,
                                      TextServiceClass cls);
OSStatus SetDefaultInputMethodOfClass(Component method, ScriptLanguageRecord* language, TextServiceClass cls);
OSStatus GetTextServiceLanguage(ScriptLanguageRecord* language);
OSStatus SetTextServiceLanguage(ScriptLanguageRecord* language);
// Text-services documents: this layer makes none, so any document (also null) gives paramErr;
// the calls are recorded.
OSStatus ActivateTSMDocument(TSMDocumentID document);
OSStatus DeactivateTSMDocument(TSMDocumentID document);
// Switches the keyboard script (codes from 0; the force flag may be or'ed in).
void KeyScript(SInt16 code);

// ---- opening files and addresses ----

constexpr OSStatus kLSApplicationNotFoundErr = -10814;
// Opens an address ("https://...", "file://...") in the user's default application.
OSStatus LSOpenCFURLRef(const std::string& url, std::string* launchedURL);

namespace carbon {

// The cursor shown now, as the robot reads it.
struct CursorState {
  bool theme = true;  // a theme cursor, else an image cursor
  ThemeCursor themeCursor = kThemeArrowCursor;
  std::string image;  // the image cursor's file ("" for images over buffers)
  std::size_t width = 0, height = 0;
  CGPoint hotSpot;
  int changes = 0;  // cursor calls since the reset
};
const CursorState& CurrentCursor();

// The input-method state, as the calls left it.
struct InputMethodState {
  Component defaultMethod = nullptr;
  ScriptLanguageRecord defaultLanguage;  // the default method's script and language
  ScriptLanguageRecord textServiceLanguage;
  ScriptCode keyScript = smRoman;
  bool keyScriptForced = false;  // the last KeyScript carried the force flag
  int documentActivations = 0, documentDeactivations = 0;
  std::vector<std::string> calls;  // the latest calls (the last 256), oldest first
};
const InputMethodState& InputMethods();
// Offers one more keyboard input method on the (virtual) system.
Component InstallInputMethod(const std::string& name, ScriptLanguageRecord language);
std::string InputMethodName(Component method);

// Hands a file path or an address to the opener program (xdg-open) as its one argument, through an
// argument vector (no shell); a text starting with "-" is passed as "./" followed by it, so that it
// cannot be taken for an option. paramErr for an empty text, kLSApplicationNotFoundErr when the
// program cannot be started. The opener gets none of our descriptors; once it has ended, the run
// loop's next pass collects it.
OSStatus OpenWithDefaultApplication(const std::string& fileOrAddress);
// The opener: a path, or a name looked up on PATH ("xdg-open" unless set).
void SetOpenerProgram(const std::string& program);
// Waits until the openers started so far have ended.
void WaitForOpeners();

// Back to the arrow cursor, one "U.S." input method (roman, English) and no recorded calls.
void ResetSystemState();

}  // namespace carbon
