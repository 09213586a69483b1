// The scan-settings window: building from the interface file, texts, commands, applying the record, title.
#include "halvor7twn/MainScanSettingDlg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "carbon/Carbon.h"
#include "carbon/CarbonSystem.h"
#include "halvor7twn/AboutDlg.h"
#include "halvor7twn/ProgressDlg.h"
#include "halvor7twn/TwainContainer.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainTransfer.h"
#include "scanner/BundleHelpers.h"
#include "scanner/LLDOperator.h"
#include "scanner/MainSetting.h"
#include "scanner/ScanGlobals.h"

namespace halvor7twn {

using namespace scanner;

namespace {

constexpr OSType Sig(const char (&s)[5]) { return FOUR(s); }

ControlRef Find(WindowRef w, OSType signature, SInt32 id) {
  ControlID cid{signature, id};
  ControlRef c = nullptr;
  return GetControlByID(w, &cid, &c) == noErr ? c : nullptr;
}

_BasicScanning& Basic() { return MainScanSettingCore::m_MainSettings.basicScanning; }
_ImageQuality& Quality() { return MainScanSettingCore::m_MainSettings.imageQuality; }
_ImageOptions& Options() { return MainScanSettingCore::m_MainSettings.imageOptions; }

// The pop-up texts, in item order (keys of the string table).
const std::vector<std::string> kScanSource = {"Document Glass", "Auto Document Feeder"};
const std::vector<std::string> kColorMode = {"Black & White", "Grayscale", "Color (24-bit)"};
const std::vector<std::string> kGlassSizes = {"A4 (210 x 297 mm)",         "A5 (148 x 210 mm)",
                                              "B5 (182 x 257 mm)",         "Letter (8.5 x 11\")",
                                              "Executive (7.25 x 10.5\")", "Custom Size"};
const std::vector<std::string> kFeederSizes = {
    "A4 (210 x 297 mm)",         "A5 (148 x 210 mm)",     "B5 (182 x 257 mm)",     "Letter (8.5 x 11\")",
    "Executive (7.25 x 10.5\")", "Legal-13 (8.5 x 13\")", "Legal-14 (8.5 x 14\")", "Custom Size"};
const std::vector<std::string> kColorChannel = {"RGB", "Red", "Green", "Blue"};
const std::vector<std::string> kSharpness = {"Normal", "Sharpen", "More Sharpen"};
const std::vector<std::string> kDescreen = {"None", "HQ Press(175lpi)", "Magazine(135lpi)",
                                            "Newspaper(85lpi)"};
const std::vector<std::string> kRotation = {"No Rotation", "90 degrees clockwise",
                                            "90 degrees counterclockwise", "180 degrees"};
const std::vector<std::string> kRuler = {"Inches", "Centimeters", "Millimeters", "Pixels"};

// The 21 erase sizes: n millimetres and their inches, not looked up.
std::vector<std::string> EraseSizeItems() {
  std::vector<std::string> out;
  for (int n = 0; n <= 20; ++n) {
    char text[32];
    std::snprintf(text, sizeof text, "%dmm (%0.2f\")", n, static_cast<double>(static_cast<float>(n)) / 25.4);
    out.emplace_back(text);
  }
  return out;
}

// The paper sizes of each source: {millimetres, width, height}; the entry after the fixed ones is Custom.
struct PaperSize {
  bool millimetres;
  float width, height;
};
constexpr PaperSize kPaperSizes[2][8] = {{{true, 210, 297},
                                          {true, 148, 210},
                                          {true, 182, 257},
                                          {false, 8.5f, 11},
                                          {false, 7.25f, 10.5f},
                                          {false, 8.5f, 11.69f},
                                          {false, 0, 0},
                                          {false, 0, 0}},
                                         {{true, 210, 297},
                                          {true, 148, 210},
                                          {true, 182, 257},
                                          {false, 8.5f, 11},
                                          {false, 7.25f, 10.5f},
                                          {false, 8.5f, 13},
                                          {false, 8.5f, 14},
                                          {false, 8.5f, 11.69f}}};
// The index of the Custom size: glass 5, feeder 7.
int CustomSizeIndex(int source) { return source == 1 ? 7 : 5; }
float WidthInches(const PaperSize& p) { return p.millimetres ? p.width / 25.4f : p.width; }
float HeightInches(const PaperSize& p) { return p.millimetres ? p.height / 25.4f : p.height; }

}  // namespace

int MainScanSettingDlg::g_DefaultScansize = 0;
bool g_bCheckUSBorNetworkConnection = false;
int im_is_active = 0;
int g_nInputMethodRestores = 0;

namespace {
EventLoopTimerRef g_windowTimer = nullptr;
bool g_bInTick = false;
int g_nInputMethodTicks = 0;
int g_nMultiPageTicks = 0;

// The window's input method is put back (recorded only: the system's switching stays its own).
void im_on_window_switch(int state) {
  if (state == 1) ++g_nInputMethodRestores;
}
}  // namespace

void MouseTestTimerAction(EventLoopTimerRef, void* window) {
  if (g_bInTick) return;  // a tick inside a nested loop of an earlier one
  g_bInTick = true;
  if (window) static_cast<MainScanSettingDlg*>(window)->TimerTick();
  if (auto host = HostBundleIdentifier(); host && FindString(*host, "ImageCaptureApp")) {
    g_nMultiPageTicks = g_bMultiPage ? g_nMultiPageTicks + 1 : 0;
    if (g_nMultiPageTicks > 32) {
      g_nMultiPageTicks = 0;
      g_bMultiPage = false;
      DS_StartScan();
    }
  }
  g_bInTick = false;
}

void (*g_pfnProgressPause)(unsigned microseconds) = [](unsigned microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
};

MainScanSettingDlg::MainScanSettingDlg(std::shared_ptr<core::Bundle> bundle)
    : m_bundle(bundle ? std::move(bundle) : BundleOfLoadedCode()) {
  g_bGIMPClosed = false;
  m_bPreviewScan = false;
}

MainScanSettingDlg::~MainScanSettingDlg() {
  if (m_bOwnsTimer && g_windowTimer) {
    RemoveEventLoopTimer(g_windowTimer);
    g_windowTimer = nullptr;
  }
  // The dialogs' windows first, then ours.
  m_progress.reset();
  m_about.reset();
  if (m_pWindow) DisposeWindow(m_pWindow);
}

void MainScanSettingDlg::ShowProgressDlg() {
  if (!g_bIndicator) return;
  m_progress.reset();
  m_progress = std::make_unique<CProgressDlg>(this);
  m_progress->ShowDialog(m_pWindow);
  m_progress->SetProgressValue(0);
  m_bPreviewScan = true;
  Deactivate();
  m_bCancel = false;
}

bool MainScanSettingDlg::SetProgressDlg(int percent) {
  if (!g_bIndicator) return false;
  if (m_progress) {
    if (percent < 100) {
      m_progress->SetProgressValue(percent * 81 / 100);
    } else {
      for (int v = 81; v <= 100; ++v) {
        m_progress->SetProgressValue(v);
        g_pfnProgressPause(100);
      }
      g_pfnProgressPause(1000000);
    }
  }
  return m_bCancel;
}

void MainScanSettingDlg::DestroyProgressDlg() {
  m_progress.reset();
  m_bPreviewScan = false;
}

void MainScanSettingDlg::OnCancelScan() {
  MainScanSettingCore::OnCancelScan();
  Activate();
}

std::string MainScanSettingDlg::Localized(const std::string& key) const {
  return GetLocalizedString(m_bundle.get(), key);
}

std::string MainScanSettingDlg::WindowVariant() const {
  // Without a table entry the key comes back, and it names no folder.
  std::string help = Localized("HelpFileName");
  if (FindString(help, "pt_PT.lproj")) return "MainScanSettingDlg_pt";
  if (FindString(help, "Hungarian.lproj")) return "MainScanSettingDlgHG";
  return "MainScanSettingDlg";
}

bool MainScanSettingDlg::DisplayUserInterface(bool show, bool modal) {
  MainScanSettingCore::DisplayUserInterface(show, modal);
  m_bWindowNotBuildable = BuildWindow(show) == kWindowNotBuildable;
  return show && !m_bWindowNotBuildable;
}

bool MainScanSettingDlg::BindControls() {
  WindowRef w = m_pWindow;
  struct Binding {
    ControlRef* ref;
    OSType signature;
    SInt32 id;
  } bindings[] = {
      {&m_ruler, Sig("MAIN"), 7},
      {&m_selectTool, Sig("MAIN"), 8},
      {&m_enlargeTool, Sig("MAIN"), 9},
      {&m_reduceTool, Sig("MAIN"), 10},
      {&m_previewButton, Sig("MAIN"), 4},
      {&m_source, Sig("BASI"), 1},
      {&m_imageType, Sig("BASI"), 2},
      {&m_resolution, Sig("BASI"), 4},
      {&m_size, Sig("BASI"), 3},
      {&m_curveFields[0], Sig("QUAL"), 200},
      {&m_curveFields[1], Sig("QUAL"), 201},
      {&m_curveFields[2], Sig("QUAL"), 202},
      {&m_curveFields[3], Sig("QUAL"), 203},
      {&m_curveFields[4], Sig("QUAL"), 204},
      {&m_channel, Sig("QUAL"), 1},
      {&m_sRGB, Sig("QUAL"), 3},
      {&m_eraseChecks[0], Sig("OPTI"), 3},
      {&m_eraseChecks[1], Sig("OPTI"), 5},
      {&m_eraseChecks[2], Sig("OPTI"), 7},
      {&m_eraseSizes[0], Sig("OPTI"), 4},
      {&m_eraseSizes[1], Sig("OPTI"), 6},
      {&m_eraseSizes[2], Sig("OPTI"), 8},
      {&m_rotation, Sig("OPTI"), 14},
      {&m_sharpness, Sig("OPTI"), 1},
      {&m_descreen, Sig("OPTI"), 2},
  };
  for (const Binding& b : bindings) {
    *b.ref = Find(w, b.signature, b.id);
    if (*b.ref == nullptr) return false;
  }
  return true;
}

int MainScanSettingDlg::BuildWindow(bool show) {
  m_bNoUI = !show;
  if (m_pWindow) {
    DisposeWindow(m_pWindow);
    m_pWindow = nullptr;
  }
  if (!m_bundle) return kWindowNotBuildable;
  IBNibRef nib = nullptr;
  if (CreateNibReferenceWithCFBundle(*m_bundle, "main", &nib) != noErr) return kWindowNotBuildable;
  struct NibCloser {
    IBNibRef nib;
    ~NibCloser() { DisposeNibReference(nib); }
  } closer{nib};
  if (CreateWindowFromNib(nib, WindowVariant(), &m_pWindow) != noErr || !m_pWindow)
    return kWindowNotBuildable;
  Init(m_pWindow);
  RepositionWindow(m_pWindow, nullptr, kWindowCenterOnMainScreen);
  // A window missing one of its controls stays created and hidden; the enable fails.
  if (!BindControls()) return kWindowNotBuildable;
  g_DefaultScansize = LocaleUsesMetricSystem() ? 0 : 3;
  LoadTexts();
  m_nPreviewTool = 0;
  SetControl32BitValue(m_selectTool, 1);
  EnableControl(m_enlargeTool);
  DisableControl(m_reduceTool);
  InitResolutionsItems();
  static const EventTypeSpec kMore[] = {{kEventClassWindow, kEventWindowGetClickActivation},
                                        {kEventClassKeyboard, kEventRawKeyDown},
                                        {kEventClassKeyboard, kEventRawKeyRepeat},
                                        {kEventClassControl, kEventControlHit},
                                        {kEventClassMouse, kEventMouseDown},
                                        {kEventClassMouse, kEventMouseMoved},
                                        {kEventClassMouse, kEventMouseUp}};
  RegisterForEvents(static_cast<UInt32>(std::size(kMore)), kMore);
  if (ControlRef tab = Find(m_pWindow, Sig("TABC"), 128)) {
    SetControl32BitValue(tab, 1);
    SwitchItemOfTabControl(1);
  }
  g_bCheckUSBorNetworkConnection = true;
  if (show) {
    ApplySetting(true);
    g_bCheckUSBorNetworkConnection = false;  // the first tick checks the connection
    if (auto host = HostBundleIdentifier(); host && FindString(*host, "microsoft"))
      SetWindowModality(m_pWindow, kWindowModalityAppModal, nullptr);
    ShowWindowsTitle();
    Show();
  }
  if (!g_windowTimer && InstallEventLoopTimer(GetMainEventLoop(), 0, 1.0 / 32, MouseTestTimerAction, this,
                                              &g_windowTimer) == noErr)
    m_bOwnsTimer = true;
  return kWindowBuilt;
}

void MainScanSettingDlg::FillPopup(ControlRef popup, const std::vector<std::string>& items) {
  MenuRef menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
  if (!menu) return;
  DeleteMenuItems(menu, 1, CountMenuItems(menu));
  for (const std::string& item : items) AppendMenuItemTextWithCFString(menu, item, 0, 0, nullptr);
  SetControl32BitMaximum(popup, static_cast<SInt32>(items.size()));
}

void MainScanSettingDlg::LoadTexts() {
  WindowRef w = m_pWindow;
  SetWindowTitleWithCFString(w, Localized("Zenta Kestrelbox 4410 TWAIN Driver"));
  struct Text {
    OSType signature;
    SInt32 id;
    const char* key;
    bool title;  // a control's title, else a static text's content
    bool colon;
  } texts[] = {
      {Sig("MAIN"), 1, "About...", true, false},
      {Sig("MAIN"), 2, "Help...", true, false},
      {Sig("MAIN"), 3, "Port...", true, false},
      {Sig("MAIN"), 4, "Preview", true, false},
      {Sig("MAIN"), 5, "Scan", true, false},
      {Sig("MAIN"), 6, "Close", true, false},
      {Sig("MAIN"), 1000, "Units", false, true},
      {Sig("MAIN"), 2001, "W", false, true},
      {Sig("MAIN"), 2002, "H", false, true},
      {Sig("MAIN"), 2003, "Size", false, true},
      {Sig("BASI"), 100, "Scan From", false, true},
      {Sig("BASI"), 101, "Image Type", false, true},
      {Sig("BASI"), 102, "Scan Size", false, true},
      {Sig("BASI"), 103, "Resolution", false, true},
      {Sig("BASI"), 7, "Favorites...", true, false},
      {Sig("BASI"), 8, "Default All", true, false},
      {Sig("BASI"), 9, "Defaults", true, false},
      {Sig("QUAL"), 1000, "Color Channel", false, true},
      {Sig("QUAL"), 1001, "Max", false, true},
      {Sig("QUAL"), 1002, "Min", false, true},
      {Sig("QUAL"), 1003, "Shadow", false, true},
      {Sig("QUAL"), 1004, "Gamma", false, true},
      {Sig("QUAL"), 1005, "Highlight", false, true},
      {Sig("QUAL"), 400, "Threshold", false, true},
      {Sig("QUAL"), 3, "sRGB Conversion", true, false},
      {Sig("QUAL"), 2, "Defaults", true, false},
      {Sig("OPTI"), 100, "Sharpness", false, true},
      {Sig("OPTI"), 101, "Descreen", false, true},
      {Sig("OPTI"), 102, "Image Rotation", false, true},
      {Sig("OPTI"), 103, "Edge Erase", true, true},
      {Sig("OPTI"), 3, "Top & Bottom Edges", true, false},
      {Sig("OPTI"), 5, "Left & Right Edges", true, false},
      {Sig("OPTI"), 7, "Binding Edge", true, false},
      {Sig("OPTI"), 13, "Defaults", true, false},
  };
  for (const Text& t : texts) {
    ControlRef c = Find(w, t.signature, t.id);
    if (!c) continue;
    std::string text = Localized(t.key) + (t.colon ? ":" : "");
    if (t.title)
      SetControlTitleWithCFString(c, text);
    else
      SetControlData(c, 0, kControlStaticTextCFStringTag, sizeof text, &text);
  }
  if (ControlRef tab = Find(w, Sig("TABC"), 128)) {
    const char* names[] = {"Basic Scanning", "Image Quality", "Image Options"};
    for (SInt16 i = 0; i < 3; ++i) {
      ControlTabInfoRecV1 info{kControlTabInfoVersionOne, 0, Localized(names[i])};
      SetControlData(tab, static_cast<ControlPartCode>(i + 1), kControlTabInfoTag, sizeof info, &info);
    }
  }
  auto localizedAll = [this](const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const std::string& k : keys) out.push_back(Localized(k));
    return out;
  };
  FillPopup(m_ruler, localizedAll(kRuler));
  SetControl32BitValue(m_ruler, m_nRulerUnit + 1);
  FillPopup(m_source, localizedAll(kScanSource));
  FillPopup(m_imageType, localizedAll(kColorMode));
  FillPopup(m_sharpness, localizedAll(kSharpness));
  FillPopup(m_descreen, localizedAll(kDescreen));
  FillPopup(m_rotation, localizedAll(kRotation));
  FillPopup(m_channel, localizedAll(kColorChannel));
  for (ControlRef c : m_eraseSizes) FillPopup(c, EraseSizeItems());
}

void MainScanSettingDlg::FillSizePopup() {
  const std::vector<std::string>& keys = Basic().nScanSource == 1 ? kFeederSizes : kGlassSizes;
  std::vector<std::string> items;
  for (const std::string& k : keys) items.push_back(Localized(k));
  FillPopup(m_size, items);
  m_oldScansource = Basic().nScanSource;
  SetControl32BitValue(m_size, Basic().nScanSize + 1);
}

void MainScanSettingDlg::InitResolutionsItems() {
  MenuRef menu = m_resolution ? GetControlPopupMenuHandle(m_resolution) : nullptr;
  if (!menu) return;
  DeleteMenuItems(menu, 1, CountMenuItems(menu));
  int source = Basic().nScanSource;
  for (int i = 0; i < 3; ++i)
    g_arrayResolution[kCustomSlot + i].Whole = static_cast<TW_INT16>(Basic().nCustomResolution[i]);
  std::string dpi = Localized("dpi");
  auto append = [&](int value) {
    AppendMenuItemTextWithCFString(menu, std::to_string(value) + " " + dpi, 0, 0, nullptr);
  };
  for (int i = 0; i < FixedResolutionCount(source); ++i) append(g_arrayResolution[i].Whole);
  static constexpr TW_INT16 kCustomDefaults[3] = {125, 250, 400};
  for (int i = 0; i < 3; ++i) {
    TW_FIX32& slot = g_arrayResolution[kCustomSlot + i];
    if (slot.Whole > MaximumResolution(source)) slot.Whole = kCustomDefaults[i];
    append(slot.Whole);
  }
  AppendMenuItemTextWithCFString(menu, Localized("Custom"), 0, 0, nullptr);
  SetControl32BitMaximum(m_resolution, static_cast<SInt32>(CountMenuItems(menu)));
  SetControl32BitValue(m_resolution, Basic().nResolution + 1);
}

void MainScanSettingDlg::SetPopup(ControlRef popup, int field) {
  if (popup) SetControl32BitValue(popup, field + 1);
}

void MainScanSettingDlg::ApplySetting(bool defaults) {
  if (defaults) {
    m_MainSettings = gDefaultMainSettings;
    Basic().nScanSize = static_cast<std::uint8_t>(g_DefaultScansize);
    if (g_DefaultScansize == 0)
      m_CustomScanZone = {{{0, 0, 8.2677f, 11.6929f}, {0, 0, 8.2677f, 11.6929f}}};
    else
      m_CustomScanZone = {{{0, 0, 8.5f, 11.0f}, {0, 0, 8.5f, 11.0f}}};
    LoadMainSettings(m_MainSettings);
  }
  SetPopup(m_source, Basic().nScanSource);
  SetPopup(m_imageType, Basic().nImageType);
  SetPopup(m_channel, Quality().nColorChannel);
  SetPopup(m_sharpness, Options().nSharpness);
  SetPopup(m_descreen, Options().nDescreen);
  SetPopup(m_rotation, Options().nRotation);
  const std::uint8_t sizes[3] = {Options().nEraseTopBottom, Options().nEraseLeftRight,
                                 Options().nEraseBinding};
  const std::uint8_t flags[3] = {Options().bEraseTopBottom, Options().bEraseLeftRight,
                                 Options().bEraseBinding};
  for (int i = 0; i < 3; ++i) {
    SetPopup(m_eraseSizes[i], sizes[i]);
    SetControl32BitValue(m_eraseChecks[i], flags[i] == 1 ? 1 : 0);
    if (flags[i] == 1)
      EnableControl(m_eraseSizes[i]);
    else
      DisableControl(m_eraseSizes[i]);
  }
  SetControl32BitValue(m_sRGB, Quality().bSRGBConversion == 1 ? 1 : 0);
  ShowCurveValues();
  InitResolutionsItems();
  FillSizePopup();
}

void MainScanSettingDlg::ShowWindowsTitle() {
  if (!m_pWindow) return;
  const _PortSetting& port = Basic().portSetting;
  std::string title = Localized("Zenta Kestrelbox 4410 TWAIN Driver");
  if (port.nDeviceMode != 1 && port.nDeviceMode != 2)
    title += " (USB)";
  else
    title +=
        " (" + std::string(port.szBroadcastIp, strnlen(port.szBroadcastIp, sizeof port.szBroadcastIp)) + ")";
  SetWindowTitleWithCFString(m_pWindow, title);
}

void MainScanSettingDlg::CloseSubDlg() {
  m_bSubDialog = false;
  // Selected, not only activated: the window takes the keyboard back from the closing dialog.
  if (m_pWindow) SelectWindow(m_pWindow);
}

void MainScanSettingDlg::Activated() { m_bActive = true; }
void MainScanSettingDlg::Deactivated() { m_bActive = false; }

void MainScanSettingDlg::TimerTick() {
  // A disposed window's controls are never reached.
  if (!m_pWindow) return;
  if (m_nReactivate > 0) {
    Activate();
    m_nReactivate = m_nReactivate < 33 ? m_nReactivate + 1 : 0;
  }
  if (im_is_active == 1 && !m_bSubDialog) {
    if (g_nInputMethodTicks++ > 32) {
      im_on_window_switch(1);
      g_nInputMethodTicks = 0;
    }
  }
  if (!g_bCheckUSBorNetworkConnection) {
    g_bCheckUSBorNetworkConnection = true;
    Deactivate();
    CheckUSBorNetworkConnection();
    Activate();
  }
  CheckEditTextValue();
}

namespace {

// A tone-curve field: its zone (the curve value it edits) and whether it holds a decimal.
struct CurveField {
  int zone;
  bool decimal;
};
// In binding order: Max, Min, Shadow, Gamma, Highlight.
constexpr CurveField kCurveFields[5] = {{0, false}, {1, false}, {2, false}, {4, true}, {3, false}};

float& ZoneValue(_ToneCurve& c, int zone) {
  switch (zone) {
    case 0:
      return c.fOutputHigh;
    case 1:
      return c.fOutputLow;
    case 2:
      return c.fShadow;
    case 3:
      return c.fHighlight;
    default:
      return c.fGamma;
  }
}

// The bounds of a zone under the channel's other values.
std::pair<double, double> ZoneBounds(const _ToneCurve& c, int zone) {
  switch (zone) {
    case 0:
      return {c.fOutputLow + 1, 255};
    case 1:
      return {0, c.fOutputHigh - 1};
    case 2:
      return {0, c.fHighlight - 1};
    case 3:
      return {c.fShadow + 1, 255};
    default:
      return {0.1, 10.0};
  }
}

std::string FieldText(ControlRef field) {
  std::string text;
  if (GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr) != noErr) return {};
  return text;
}

void SetFieldText(ControlRef field, const std::string& text, bool selectAll) {
  std::string t = text;
  SetControlData(field, 0, kControlEditTextCFStringTag, sizeof t, &t);
  if (selectAll) {
    ControlEditTextSelectionRec all{0, static_cast<SInt16>(t.size())};
    SetControlData(field, 0, kControlEditTextSelectionTag, sizeof all, &all);
  }
}

bool OnlyNumberCharacters(const std::string& text) {
  for (char c : text)
    if ((c < '0' || c > '9') && c != '.') return false;
  return true;
}

std::string Format(double v, bool decimal) {
  char text[32];
  if (decimal)
    std::snprintf(text, sizeof text, "%.2f", v);
  else
    std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
  return text;
}

}  // namespace

int MainScanSettingDlg::CurveFieldIndex(ControlRef c) const {
  for (std::size_t i = 0; i < m_curveFields.size(); ++i)
    if (c && m_curveFields[i] == c) return static_cast<int>(i);
  return -1;
}

OSStatus MainScanSettingDlg::EditChanged(EventHandlerCallRef call, twainui::TCarbonEvent& event) {
  ControlRef focus = nullptr;
  if (GetKeyboardFocus(m_pWindow, &focus) != noErr) return eventNotHandledErr;
  m_focusField = focus;
  unsigned char key = 0;
  event.GetParameter(kEventParamKeyMacCharCodes, typeChar, 1, &key);
  bool digit = key >= '0' && key <= '9';
  bool editing = key == 1 || key == 4 || key == 8 || key == 9 || (key >= 28 && key <= 31) || key == 127;
  // Every other key is swallowed, wherever the focus is (Return and Escape too).
  if (!digit && key != '.' && !editing) return noErr;
  int index = CurveFieldIndex(focus);
  // The threshold field is the next issue's view: its keys go on to the standard handling.
  if (index < 0) return CallNextEventHandler(call, event.GetEventRef());
  const CurveField& f = kCurveFields[index];
  std::string text = FieldText(focus);
  if (key == '.' && (!f.decimal || text.find('.') != std::string::npos)) return noErr;
  ControlEditTextSelectionRec selection{};
  bool selected = GetControlData(focus, 0, kControlEditTextSelectionTag, sizeof selection, &selection,
                                 nullptr) == noErr &&
                  selection.selStart != selection.selEnd;
  if (!selected && digit && text.size() >= (f.decimal ? 5u : 3u)) return noErr;
  CallNextEventHandler(call, event.GetEventRef());
  text = FieldText(focus);
  if (!OnlyNumberCharacters(text)) {
    SetFieldText(focus, m_acceptedTexts[index], false);
    return noErr;
  }
  _ToneCurve& c = Quality().toneCurve[Quality().nColorChannel < 4 ? Quality().nColorChannel : 0];
  auto [low, high] = ZoneBounds(c, f.zone);
  double v = f.decimal ? std::atof(text.c_str()) : std::atoi(text.c_str());
  if (v > high) {
    v = f.decimal ? high : std::max(0.0, static_cast<double>(static_cast<int>(high)));
    text = Format(v, f.decimal);
    SetFieldText(focus, text, true);
  } else if (v < 0) {
    v = 0;
    text = Format(v, f.decimal);
    SetFieldText(focus, text, true);
  }
  // A value below the lower bound is shown, not stored, until the field is left.
  if (v >= low && v <= high) ZoneValue(c, f.zone) = static_cast<float>(v);
  m_acceptedTexts[index] = text;
  return noErr;
}

void MainScanSettingDlg::ProcessControlHit() {
  ControlRef focus = nullptr;
  GetKeyboardFocus(m_pWindow, &focus);
  int index = CurveFieldIndex(m_focusField);
  if (!m_focusField || focus == m_focusField || index < 0) return;
  const CurveField& f = kCurveFields[index];
  _ToneCurve& c = Quality().toneCurve[Quality().nColorChannel < 4 ? Quality().nColorChannel : 0];
  auto [low, high] = ZoneBounds(c, f.zone);
  std::string text = FieldText(m_focusField);
  double v = f.decimal ? std::atof(text.c_str()) : std::atoi(text.c_str());
  double corrected = std::clamp(v, low, std::max(low, high));
  if (!f.decimal) corrected = static_cast<int>(corrected);
  if (corrected != v) ZoneValue(c, f.zone) = static_cast<float>(corrected);
  std::string shown = Format(corrected, f.decimal);
  SetFieldText(m_focusField, shown, false);
  m_acceptedTexts[index] = shown;
  m_focusField = focus;
}

void MainScanSettingDlg::CheckUSBorNetworkConnection() {
  std::uint8_t mode = Basic().portSetting.nDeviceMode;
  if (mode == 1 || mode == 2) return;
  char none[1] = {0};
  if (g_LLD.DevMon_Open(false, none, 0) != -1) g_LLD.DevMon_Close();
}

void MainScanSettingDlg::CheckEditTextValue() {
  for (std::size_t i = 0; i < m_curveFields.size(); ++i) {
    ControlRef field = m_curveFields[i];
    if (!field) continue;
    std::string text;
    if (GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr) != noErr) continue;
    if (text != m_acceptedTexts[i]) {
      std::string accepted = m_acceptedTexts[i];
      SetControlData(field, 0, kControlEditTextCFStringTag, sizeof accepted, &accepted);
    }
  }
}

void MainScanSettingDlg::ShowCurveValues() {
  const _ToneCurve& c = Quality().toneCurve[Quality().nColorChannel < 4 ? Quality().nColorChannel : 0];
  const float values[5] = {c.fOutputHigh, c.fOutputLow, c.fShadow, c.fGamma, c.fHighlight};
  for (std::size_t i = 0; i < m_curveFields.size(); ++i) {
    char text[32];
    if (i == 3)
      std::snprintf(text, sizeof text, "%.2f", static_cast<double>(values[i]));
    else
      std::snprintf(text, sizeof text, "%d", static_cast<int>(values[i]));
    m_acceptedTexts[i] = text;
    std::string t = text;
    if (m_curveFields[i]) SetControlData(m_curveFields[i], 0, kControlEditTextCFStringTag, sizeof t, &t);
  }
}

void MainScanSettingDlg::Close() {
  if (m_pWindow) DisposeWindow(m_pWindow);
  m_pWindow = nullptr;
}

void MainScanSettingDlg::SwitchItemOfTabControl(SInt16 tab) {
  ControlRef pane = nullptr;
  for (SInt16 i = 1; i <= 3; ++i) {
    ControlRef p = Find(m_pWindow, Sig("PANE"), 128 + i);
    if (!p) continue;
    if (i == tab)
      pane = p;
    else
      SetControlVisibility(p, false, true);
  }
  if (pane) {
    ClearKeyboardFocus(m_pWindow);
    SetControlVisibility(pane, true, true);
  }
  m_nCurrentTab = tab;
}

OSStatus MainScanSettingDlg::TabEventHandlerProc() {
  ControlRef tab = Find(m_pWindow, Sig("TABC"), 128);
  if (!tab) return eventNotHandledErr;
  SInt16 value = static_cast<SInt16>(GetControl32BitValue(tab));
  if (value == m_nCurrentTab) return eventNotHandledErr;
  SwitchItemOfTabControl(value);
  return noErr;
}

OSStatus MainScanSettingDlg::HandleEvent(EventHandlerCallRef call, twainui::TCarbonEvent& event) {
  UInt32 cls = event.GetClass(), kind = event.GetKind();
  OSStatus result = eventNotHandledErr;
  if (cls == kEventClassKeyboard && (kind == kEventRawKeyDown || kind == kEventRawKeyRepeat)) {
    result = EditChanged(call, event);
  } else {
    result = HandleOtherEvent(call, event);
  }
  // Mouse down, key down, control hit and command: a field that lost the focus is committed.
  if (kind == 1 && m_pWindow) ProcessControlHit();
  return result;
}

OSStatus MainScanSettingDlg::HandleOtherEvent(EventHandlerCallRef call, twainui::TCarbonEvent& event) {
  UInt32 cls = event.GetClass(), kind = event.GetKind();
  // The base dispatch already called the hooks and the next handlers of window and command events:
  // its answer stands for them, so the system's handling does not run a second time.
  OSStatus base = TWindow::HandleEvent(call, event);
  if (cls == kEventClassCommand) return base;
  if (cls == kEventClassWindow) {
    if (kind == kEventWindowGetClickActivation && m_bPreviewScan) {
      ClickActivationResult result = kDoNotActivateAndIgnoreClick;
      SetEventParameter(event.GetEventRef(), kEventParamClickActivation, typeClickActivationResult,
                        sizeof result, &result);
      return noErr;
    }
    if (kind == kEventWindowActivated) {
      BringToFront();
      if (m_bPreviewScan) Deactivate();
      im_on_window_switch(1);
      im_is_active = 1;
    } else if (kind == kEventWindowDeactivated) {
      im_on_window_switch(0);
      im_is_active = 0;
    }
    return base;
  }
  return eventNotHandledErr;
}

void MainScanSettingDlg::ToggleErase(std::uint8_t& flag, ControlRef sizePopup) {
  flag = flag ? 0 : 1;
  if (flag == 1)
    EnableControl(sizePopup);
  else
    DisableControl(sizePopup);
}

void MainScanSettingDlg::NextSource() {
  int oldFixed = FixedResolutionCount(Basic().nScanSource);
  int custom = Basic().nResolution >= oldFixed ? Basic().nResolution - oldFixed : -1;
  Basic().nScanSource = Basic().nScanSource == 1 ? 0 : 1;
  SetPopup(m_source, Basic().nScanSource);
  int newFixed = FixedResolutionCount(Basic().nScanSource);
  if (custom >= 0)
    Basic().nResolution = static_cast<std::uint8_t>(newFixed + custom);
  else if (Basic().nResolution >= newFixed)
    Basic().nResolution = 4;
  InitResolutionsItems();
  if (m_oldScansource == -1 || m_oldScansource == 0) {
    if (Basic().nScanSize > 4) Basic().nScanSize = 7;
  } else if (Basic().nScanSize > 6) {
    Basic().nScanSize = 5;
  } else if (Basic().nScanSize == 5 || Basic().nScanSize == 6) {
    Basic().nScanSize = static_cast<std::uint8_t>(g_DefaultScansize);
  }
  FillSizePopup();
}

bool MainScanSettingDlg::HandleCommand(const HICommandExtended& command) {
  if (m_bPreviewScan) return false;
  switch (command.commandID) {
    case FOUR("SCAN"):
      Scan();
      return true;
    case FOUR("SOUR"):
    case FOUR("COLO"):
    case FOUR("RESO"):
    case FOUR("SIZE"):
    case FOUR("RULE"):
    case FOUR("CHAN"):
    case FOUR("SHAR"):
    case FOUR("DESC"):
    case FOUR("ROTA"):
    case FOUR("CBTB"):
    case FOUR("CBLR"):
    case FOUR("CBBE"):
      SelectChanged(command.commandID);
      return true;
    case FOUR("QUIT"):
      // Hosts that declare TWAIN 2 handle the close request as the standard asks of them.
      if (HostBundleIdentifier() || (g_HostIdentity.SupportedGroups & DF_APP2)) {
        DS_CloseDSSequence();
      } else {
        g_bGIMPClosed = true;
        DS_StartScan();
      }
      return true;
    case FOUR("ABOU"):
      m_about = std::make_unique<CAboutDlg>(this);
      m_bSubDialog = true;
      m_about->ShowDialog(m_pWindow);
      return true;
    case FOUR("HELP"):
      OpenHelp();
      return true;
    case FOUR("PREV"):
    case FOUR("FAVO"):
      return true;  // the preview and the favourites come with their own windows
    case FOUR("DALL"):
      ApplySetting(true);
      return true;
    case FOUR("TABC"):
      TabEventHandlerProc();
      return true;
    case FOUR("SRGB"):
      Quality().bSRGBConversion = Quality().bSRGBConversion ? 0 : 1;
      return true;
    case FOUR("CHTB"):
      ToggleErase(Options().bEraseTopBottom, m_eraseSizes[0]);
      return true;
    case FOUR("CHLR"):
      ToggleErase(Options().bEraseLeftRight, m_eraseSizes[1]);
      return true;
    case FOUR("CHBE"):
      ToggleErase(Options().bEraseBinding, m_eraseSizes[2]);
      return true;
    case FOUR("SSBB"):
      NextSource();
      return true;
    case FOUR("CMBB"):
      Basic().nImageType = static_cast<std::uint8_t>((Basic().nImageType + 1) % 3);
      SetPopup(m_imageType, Basic().nImageType);
      return true;
    case FOUR("REBB"): {
      // The fixed and the custom entries, never the "Custom" item after them.
      int count = FixedResolutionCount(Basic().nScanSource) + (kResolutionSlots - kCustomSlot);
      Basic().nResolution = static_cast<std::uint8_t>((Basic().nResolution + 1) % count);
      SetPopup(m_resolution, Basic().nResolution);
      return true;
    }
    case FOUR("SPBB"):
      if (Basic().nImageType != 0) {
        Options().nSharpness = static_cast<std::uint8_t>((Options().nSharpness + 1) % 3);
        SetPopup(m_sharpness, Options().nSharpness);
      }
      return true;
    case FOUR("IRBB"):
      Options().nRotation = static_cast<std::uint8_t>((Options().nRotation + 1) % 4);
      SetPopup(m_rotation, Options().nRotation);
      return true;
    default:
      return false;
  }
}

std::array<float, 4> MainScanSettingDlg::GetScanZone(int source, int size) const {
  source = source == 1 ? 1 : 0;
  if (size < 0 || size >= CustomSizeIndex(source)) return m_CustomScanZone[source];
  const PaperSize& p = kPaperSizes[source][size];
  return {0, 0, WidthInches(p), HeightInches(p)};
}

void MainScanSettingDlg::Scan() {
  Deactivate();
  m_bPreviewScan = true;
  DrainEventQueue();
  int source = Basic().nScanSource, size = Basic().nScanSize;
  float dpi = static_cast<float>(GetResolution());
  std::array<float, 4> zone = GetScanZone(source, size);
  // Feeder pages run centred in the 8.5-inch path.
  if (source == 1 && size >= 0 && size < CustomSizeIndex(1))
    zone[0] += (8.5f - WidthInches(kPaperSizes[1][size])) * 0.5f;
  ImageLayout.Frame.Left = FloatToFIX32(zone[0]);
  ImageLayout.Frame.Top = FloatToFIX32(zone[1]);
  ImageLayout.Frame.Right = FloatToFIX32(zone[0] + zone[2]);
  ImageLayout.Frame.Bottom = FloatToFIX32(zone[1] + zone[3]);
  g_xResolution = g_yResolution = dpi;
  if (StartScan() == -1) {
    m_bPreviewScan = false;
    Activate();
  }
}

void MainScanSettingDlg::SelectChanged(UInt32 command) {
  auto chosen = [](ControlRef c) { return static_cast<int>(GetControl32BitValue(c)) - 1; };
  auto byte = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v); };
  switch (command) {
    case FOUR("SOUR"):
      if (chosen(m_source) != Basic().nScanSource) NextSource();
      break;
    case FOUR("COLO"):
      Basic().nImageType = byte(chosen(m_imageType));
      break;
    case FOUR("RESO"): {
      // The "Custom" item (after the fixed and custom entries) keeps the old choice.
      int index = chosen(m_resolution);
      int total = FixedResolutionCount(Basic().nScanSource) + (kResolutionSlots - kCustomSlot);
      if (index >= 0 && index < total)
        Basic().nResolution = byte(index);
      else
        SetPopup(m_resolution, Basic().nResolution);
      break;
    }
    case FOUR("SIZE"):
      Basic().nScanSize = byte(chosen(m_size));
      break;
    case FOUR("RULE"):
      m_nRulerUnit = chosen(m_ruler);
      break;
    case FOUR("CHAN"):
      Quality().nColorChannel = byte(chosen(m_channel));
      break;
    case FOUR("SHAR"):
      Options().nSharpness = byte(chosen(m_sharpness));
      break;
    case FOUR("DESC"):
      Options().nDescreen = byte(chosen(m_descreen));
      break;
    case FOUR("ROTA"):
      Options().nRotation = byte(chosen(m_rotation));
      break;
    case FOUR("CBTB"):
      Options().nEraseTopBottom = byte(chosen(m_eraseSizes[0]));
      break;
    case FOUR("CBLR"):
      Options().nEraseLeftRight = byte(chosen(m_eraseSizes[1]));
      break;
    case FOUR("CBBE"):
      Options().nEraseBinding = byte(chosen(m_eraseSizes[2]));
      break;
    default:
      break;
  }
}

void MainScanSettingDlg::OpenHelp() {
  std::optional<std::string> resources = BundleGetResourcePath(m_bundle.get());
  std::string page = Localized("HelpFileName");
  if (!resources || page == "HelpFileName") return;  // no bundle, or no localized page
  std::string path = *resources + page;
  // A path the original's 255-byte buffer could not hold opens nothing rather than a cut one.
  if (path.size() > 255) return;
  for (unsigned char c : path)
    if (c > 127) return;
  carbon::OpenWithDefaultApplication(path);
}

MainScanSettingCore* CreateMainScanSettingDlg() { return new MainScanSettingDlg(); }

}  // namespace halvor7twn
