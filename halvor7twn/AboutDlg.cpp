// The about box: building and texts, Escape and Command-Return, and the localized support page.
#include "halvor7twn/AboutDlg.h"

#include <optional>

#include "carbon/Carbon.h"
#include "carbon/CarbonDrawing.h"
#include "carbon/CarbonImages.h"
#include "carbon/CarbonSystem.h"
#include "core/plist.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/NibWindows.h"
#include "scanner/BundleHelpers.h"

namespace halvor7twn {

namespace {

// The version the source reports as its identity.
constexpr const char* kVersion = "1.034";

// Localization folders and the language of their support page, first match wins.
constexpr std::pair<const char*, const char*> kLanguages[] = {
    {"English.lproj", "English"}, {"French.lproj", "French"},      {"Italian.lproj", "Italian"},
    {"German.lproj", "German"},   {"Spanish.lproj", "Spanish"},    {"Danish.lproj", "Danish"},
    {"Dutch.lproj", "Dutch"},     {"Swedish.lproj", "Swedish"},    {"Russian.lproj", "Russian"},
    {"Turkish.lproj", "Turkish"}, {"pt.lproj", "Portuguese"},      {"pl.lproj", "Polish"},
    {"cs.lproj", "Czech"},        {"Hungarian.lproj", "Hungarian"}};

// Finds the control by signature 'ABOU' and the given id, and leaves the window as it is when
// there is no such control. With title set the text becomes the control's title, as for the
// buttons; otherwise it goes in as static text data, where the size passed is that of the string
// object, not its character count.
void SetText(WindowRef w, SInt32 id, const std::string& text, bool title) {
  ControlID cid{FOUR("ABOU"), id};
  ControlRef c = nullptr;
  if (GetControlByID(w, &cid, &c) != noErr) return;
  if (title)
    SetControlTitleWithCFString(c, text);
  else
    SetControlData(c, 0, kControlStaticTextCFStringTag, sizeof text, &text);
}

}  // namespace

// The window is still set here only if Close() has not run; the logo outlives Close(), so it is
// released here.
CAboutDlg::~CAboutDlg() {
  if (m_window) DisposeWindow(m_window);
  if (m_logo) CGImageRelease(m_logo);
}

void CAboutDlg::ShowDialog(WindowRef parent) {
  const core::Bundle* bundle = m_owner->Bundle();
  m_window = CreateMainNibWindow(bundle, "AboutDlgF__");
  if (!m_window) return;
  Init(m_window);
  RepositionWindow(m_window, parent, kWindowCenterOnParentWindow);
  if (std::optional<std::string> resources = scanner::BundleGetResourcePath(bundle)) {
    // A logo from an earlier showing is dropped first. Clearing the pointer matters when the load
    // below fails: the destructor would otherwise release the same image again.
    if (m_logo) CGImageRelease(m_logo);
    m_logo = nullptr;
    // The file name is appended with no separator, so the resource path has to end in a slash.
    if (CGImageSourceRef source = CGImageSourceCreateWithURL(*resources + "Zenta_Logo.png", nullptr)) {
      m_logo = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
      CGImageSourceRelease(source);
    }
    HIViewRef view = nullptr;
    if (m_logo && HIViewFindByID(HIViewGetRoot(m_window), {FOUR("ABOU"), 1}, &view) == noErr)
      HIImageViewSetImage(view, m_logo);
  }
  static const EventTypeSpec kKeys[] = {{kEventClassKeyboard, kEventRawKeyDown}};
  RegisterForEvents(1, kKeys);
  auto localized = [this](const char* key) { return m_owner->Localized(key); };
  SetWindowTitleWithCFString(m_window, localized("Zenta Kestrelbox 4410 TWAIN Driver"));
  // The number follows the localized prefix directly, so a prefix of "Version " gives "Version
  // 1.034"; control 103 reuses the result.
  std::string version = localized("VersionInfo") + kVersion;
  SetText(m_window, 2, localized("OK"), true);
  SetText(m_window, 3, localized("Zenta Web Site"), true);
  SetText(m_window, 100, version, false);
  SetText(m_window, 101, localized("Copyright"), false);
  SetText(m_window, 102, localized("Zenta Kestrelbox 4410"), false);
  SetText(m_window, 103, localized("Zenta TWAIN Driver") + " " + version, false);
  Show();
}

// The base class sees every event first, but its result is returned only for events other than a
// raw key down. For key downs the code below decides.
OSStatus CAboutDlg::HandleEvent(EventHandlerCallRef call, twainui::TCarbonEvent& event) {
  OSStatus base = TWindow::HandleEvent(call, event);
  if (event.GetClass() != kEventClassKeyboard || event.GetKind() != kEventRawKeyDown) return base;
  // Stays 0 if the event carries no character, which matches no key below and ends as not handled.
  char key = 0;
  event.GetParameter(kEventParamKeyMacCharCodes, typeChar, 1, &key);
  UInt32 modifiers = 0;
  event.GetParameter(kEventParamKeyModifiers, &modifiers);
  if (key == 27) {
    Close();
    return noErr;
  }
  // Return and Enter alone press OK; with a modifier they are consumed.
  if ((key == 13 || key == 3) && (modifiers & (cmdKey | shiftKey | optionKey | controlKey))) return noErr;
  // Leaves other keys, and Return or Enter without a modifier, to the handlers further along.
  return eventNotHandledErr;
}

bool CAboutDlg::HandleCommand(const HICommandExtended& command) {
  if (command.commandID == FOUR("ABOK")) {
    Close();
    return true;
  }
  if (command.commandID == FOUR("ABHP")) {
    // With no address for the language nothing opens, yet the command still counts as handled.
    std::string address = WebAddress(WebLanguage());
    if (!address.empty()) LSOpenCFURLRef(address, nullptr);
    return true;
  }
  return false;
}

void CAboutDlg::Close() {
  m_owner->CloseSubDlg();
  if (m_window) DisposeWindow(m_window);
  // Keeps the destructor from disposing of the window a second time.
  m_window = nullptr;
}

// The language comes from the localized help file name, not from a system setting: a value
// containing "pt.lproj" gives "Portuguese", and one matching no table entry gives "English".
std::string CAboutDlg::WebLanguage() const {
  std::string help = m_owner->Localized("HelpFileName");
  for (const auto& [folder, language] : kLanguages)
    if (scanner::FindString(help, folder)) return language;
  return "English";
}

// A missing resource path, an unreadable list, a root that is not a dictionary, and an absent or
// non-string entry all give an empty string, which HandleCommand takes as no page to open.
std::string CAboutDlg::WebAddress(const std::string& language) const {
  std::optional<std::string> resources = scanner::BundleGetResourcePath(m_owner->Bundle());
  if (!resources) return {};
  std::optional<core::Value> pages = core::readPropertyList(*resources + "SupportPages.plist");
  const core::Value* address = pages && pages->dict() ? pages->dict()->find(language) : nullptr;
  return address && address->isString() ? address->stringValue() : std::string();
}

}  // namespace halvor7twn
