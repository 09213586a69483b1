// The scan-settings window: building from the interface file, texts, applying the record, title, tabs,
// events.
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
#include "halvor7twn/CustomResolutionDlg.h"
#include "halvor7twn/FavoriteDlg.h"
#include "halvor7twn/MainScanSettingPane.h"
#include "halvor7twn/NibWindows.h"
#include "halvor7twn/PortSettingDlg.h"
#include "halvor7twn/ProgressDlg.h"
#include "halvor7twn/TwainContainer.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainTransfer.h"
#include "halvor7twn/WindowPictures.h"
#include "scanner/BundleHelpers.h"
#include "scanner/LLDOperator.h"
#include "scanner/MainSetting.h"
#include "scanner/ScanGlobals.h"
#include "ui/Engine.h"

#include "halvor7twn/MainScanSettingPrivate.h"

namespace halvor7twn {

using namespace scanner;
using namespace msd;

namespace {

// The pop-up texts, in item order (keys of the string table).
const std::vector<std::string> kScanSource = {"Document Glass", "Auto Document Feeder"};
// The order of these lists carries meaning: the settings record stores an item's index, so
// nImageType 0 is black and white and 2 is colour. Inserting or moving an entry changes what a
// stored number selects.
const std::vector<std::string> kColorMode = {"Black & White", "Grayscale", "Color (24-bit)"};
// The first five sizes have the same indexes in both lists. After them the glass has Custom at 5,
// while the feeder has the two Legal sizes at 5 and 6 and Custom at 7; NextSource relies on these
// numbers.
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
    // Item n stands for n millimetres, so the stored index is the margin itself. For n = 2 the
    // inches come out as 2 / 25.4 = 0.0787, shown as 0.08.
    std::snprintf(text, sizeof text, "%dmm (%0.2f\")", n, static_cast<double>(static_cast<float>(n)) / 25.4);
    out.emplace_back(text);
  }
  return out;
}
}  // namespace

const msd::PopupKeys& msd::Keys() {
  static const PopupKeys keys{kScanSource,   kColorMode, kGlassSizes, kFeederSizes,
                              kColorChannel, kSharpness, kDescreen,   kRotation};
  return keys;
}

std::vector<std::string> msd::EraseSizeTexts() { return EraseSizeItems(); }

// An index into the size lists: BuildWindow makes it 0 for A4 where the locale is metric and 3 for
// Letter elsewhere.
int MainScanSettingDlg::g_DefaultScansize = 0;

// A null bundle is replaced by that of the loaded code, because the texts, the window and the
// pictures are read through it. g_bGIMPClosed is global and outlives a window, so a new one starts
// by clearing it.
MainScanSettingDlg::MainScanSettingDlg(std::shared_ptr<core::Bundle> bundle)
    : m_bundle(bundle ? std::move(bundle) : BundleOfLoadedCode()) {
  g_bGIMPClosed = false;
  m_bPreviewScan = false;
}

MainScanSettingDlg::~MainScanSettingDlg() {
  // The timer was installed with this object as its data, so it must stop before the object goes.
  // A window that found the global timer already running does not own it and leaves it alone.
  if (m_bOwnsTimer && g_windowTimer) {
    RemoveEventLoopTimer(g_windowTimer);
    g_windowTimer = nullptr;
  }
  // The dialogs' windows first, then ours.
  m_progress.reset();
  m_about.reset();
  m_customResolution.reset();
  m_favorite.reset();
  m_pane.reset();
  m_port.reset();
  if (m_pWindow) DisposeWindow(m_pWindow);
}

// A key without an entry comes back unchanged; OpenHelp uses that to tell that no page is
// localized.
std::string MainScanSettingDlg::Localized(const std::string& key) const {
  return GetLocalizedString(m_bundle.get(), key);
}

std::string MainScanSettingDlg::WindowVariant() const {
  // Without a table entry the key comes back, and it names no folder.
  std::string help = Localized("HelpFileName");
  // The localized help name can contain its language folder, so it tells which language is in use.
  // Two languages have a window layout of their own and the rest share the third.
  if (FindString(help, "pt_PT.lproj")) return "MainScanSettingDlg_pt";
  if (FindString(help, "Hungarian.lproj")) return "MainScanSettingDlgHG";
  return "MainScanSettingDlg";
}

bool MainScanSettingDlg::DisplayUserInterface(bool show, bool modal) {
  // With neither a display nor a robot no window can be shown or served: the object answers as the
  // core does (a source without a user interface), and the engine is never made for nothing.
  if (!WindowsCanShow()) return MainScanSettingCore::DisplayUserInterface(false, modal);
  MainScanSettingCore::DisplayUserInterface(show, modal);
  // The window is built even when show is false; it then stays hidden, and the answer is false
  // although it exists.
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
  // The first missing control ends the loop and leaves the later fields as they were, so the
  // fields can be relied on only after a true result.
  for (const Binding& b : bindings) {
    *b.ref = Find(w, b.signature, b.id);
    if (*b.ref == nullptr) return false;
  }
  return true;
}

// Builds or rebuilds the window, and the order matters: controls are bound before texts and menus
// go into them, the default size is known before the settings are applied, and the pane exists
// before ApplySetting calls it. On failure the remaining steps are skipped.
int MainScanSettingDlg::BuildWindow(bool show) {
  m_bNoUI = !show;
  m_pane.reset();  // its views belong to the window disposed here
  if (m_pWindow) {
    DisposeWindow(m_pWindow);
    m_pWindow = nullptr;
  }
  m_pWindow = CreateMainNibWindow(m_bundle.get(), WindowVariant().c_str());
  if (!m_pWindow) return kWindowNotBuildable;
  Init(m_pWindow);
  RepositionWindow(m_pWindow, nullptr, kWindowCenterOnMainScreen);
  // A window missing one of its controls stays created and hidden; the enable fails.
  if (!BindControls()) return kWindowNotBuildable;
  g_DefaultScansize = LocaleUsesMetricSystem() ? 0 : 3;
  LoadTexts();
  m_pictures = std::make_unique<CWindowPictures>();
  m_pictures->LoadBevelButtonImage(m_bundle.get());
  m_pictures->Bind(m_pWindow);
  m_nPreviewTool = 0;
  // Tool 0 is pressed directly here, because SetBevelButtonValue only releases the button it
  // leaves.
  SetControl32BitValue(m_selectTool, 1);
  EnableControl(m_enlargeTool);
  DisableControl(m_reduceTool);
  InitResolutionsItems();
  m_pane = std::make_unique<MainScanSettingPane>(*this);
  m_pane->Init(m_pWindow, BundleGetResourcePath(m_bundle.get()).value_or(""));
  ControlKeyFilterUPP filter = NumericFilter;
  for (ControlRef field : m_curveFields)
    SetControlData(field, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof filter, &filter);
  static const EventTypeSpec kMore[] = {{kEventClassWindow, kEventWindowGetClickActivation},
                                        {kEventClassKeyboard, kEventRawKeyDown},
                                        {kEventClassKeyboard, kEventRawKeyRepeat},
                                        {kEventClassControl, kEventControlHit},
                                        {kEventClassMouse, kEventMouseDown},
                                        {kEventClassMouse, kEventMouseMoved},
                                        {kEventClassMouse, kEventMouseUp}};
  RegisterForEvents(static_cast<UInt32>(std::size(kMore)), kMore);
  if (ControlRef tab = Find(m_pWindow, Sig("TABC"), 128)) {
    // The tab control and the panes are separate, so both are set to the first tab;
    // SwitchItemOfTabControl also hides the other panes and sets m_nCurrentTab.
    SetControl32BitValue(tab, 1);
    SwitchItemOfTabControl(1);
  }
  g_bCheckUSBorNetworkConnection = true;
  if (show) {
    // The settings must be in place before the title, because ShowWindowsTitle takes the
    // connection from the record.
    ApplySetting(true);
    g_bCheckUSBorNetworkConnection = false;  // the first tick checks the connection
    if (auto host = HostBundleIdentifier(); host && FindString(*host, "microsoft"))
      SetWindowModality(m_pWindow, kWindowModalityAppModal, nullptr);
    ShowWindowsTitle();
    Show();
  }
  // A rebuilt window finds g_windowTimer set and goes on using it. The timer fires 32 times a
  // second, about every 31 ms, and hands this object to its action.
  if (!g_windowTimer && InstallEventLoopTimer(GetMainEventLoop(), 0, 1.0 / 32, MouseTestTimerAction, this,
                                              &g_windowTimer) == noErr)
    m_bOwnsTimer = true;
  return kWindowBuilt;
}

void MainScanSettingDlg::FillPopup(ControlRef popup, const std::vector<std::string>& items) {
  MenuRef menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
  if (!menu) return;
  DeleteMenuItems(menu, 1, CountMenuItems(menu));
  // The text goes in as it is. The older AppendMenu call would read characters such as ( and / as
  // formatting, and several of the items contain brackets.
  for (const std::string& item : items) AppendMenuItemTextWithCFString(menu, item, 0, 0, nullptr);
  // The maximum must match the new count, or a later item could not be selected. The selection
  // itself is left to the caller.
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
    // A missing label is skipped, unlike a control in BindControls, whose absence stops the build.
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
  // Apart from the ruler, these pop-ups get their items here and their selection later from
  // ApplySetting. The size and resolution menus are not filled here because their items depend on
  // the scan source.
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
  // Remembering the source keeps InitScanSizePopup from refilling until it changes. The value is
  // set last, once the items and the maximum allow it.
  m_oldScansource = Basic().nScanSource;
  SetControl32BitValue(m_size, Basic().nScanSize + 1);
}

void MainScanSettingDlg::InitResolutionsItems() {
  MenuRef menu = m_resolution ? GetControlPopupMenuHandle(m_resolution) : nullptr;
  if (!menu) return;
  DeleteMenuItems(menu, 1, CountMenuItems(menu));
  int source = Basic().nScanSource;
  // The record's custom values go into the shared table first. The menu lists them straight after
  // the fixed entries, but in the table they sit from kCustomSlot on, so menu index
  // FixedResolutionCount + i means slot kCustomSlot + i.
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
    // A custom value above this source's maximum is replaced in the table by 125, 250 or 400,
    // according to its slot. The record keeps its own number, so it returns when the menu is
    // rebuilt for a source that allows it.
    if (slot.Whole > MaximumResolution(source)) slot.Whole = kCustomDefaults[i];
    append(slot.Whole);
  }
  AppendMenuItemTextWithCFString(menu, Localized("Custom"), 0, 0, nullptr);
  SetControl32BitMaximum(m_resolution, static_cast<SInt32>(CountMenuItems(menu)));
  SetControl32BitValue(m_resolution, Basic().nResolution + 1);
}

// Turns an index from 0 into a menu value from 1, so field 2 selects the third item. A missing
// pop-up is passed over.
void MainScanSettingDlg::SetPopup(ControlRef popup, int field) {
  if (popup) SetControl32BitValue(popup, field + 1);
}

// With defaults set, the record itself is replaced first; otherwise the controls are just brought
// in line with the record as it stands.
void MainScanSettingDlg::ApplySetting(bool defaults) {
  if (defaults) {
    m_MainSettings = gDefaultMainSettings;
    Basic().nScanSize = static_cast<std::uint8_t>(g_DefaultScansize);
    SetCustomZonesToDefaultSize();
    // Comes last so that the values it brings are not overwritten by the defaults set above.
    LoadMainSettings(m_MainSettings);
  }
  SetPopup(m_source, Basic().nScanSource);
  SetPopup(m_imageType, Basic().nImageType);
  SetPopup(m_size, Basic().nScanSize);
  SetPopup(m_channel, Quality().nColorChannel);
  ShowImageOptions();
  SetControl32BitValue(m_sRGB, Quality().bSRGBConversion == 1 ? 1 : 0);
  ShowImageQuality(Basic().nImageType);
  ShowCurveValues();
  InitResolutionsItems();
  InitScanSizePopup();
  ShowThresholdValue(Quality().nThreshold);
  if (m_pane) m_pane->ApplySetting();
  SetHIViewImages();
}

void MainScanSettingDlg::SetHIViewImages() {
  if (m_pictures) m_pictures->SetHIViewImages(m_MainSettings);
}

void MainScanSettingDlg::ShowWindowsTitle() {
  if (!m_pWindow) return;
  const _PortSetting& port = Basic().portSetting;
  std::string title = Localized("Zenta Kestrelbox 4410 TWAIN Driver");
  // Device modes 1 and 2 show the stored address; any other value counts as USB. strnlen stops at
  // the end of the array, so a completely filled field needs no closing zero.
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

void MainScanSettingDlg::Activated() {
  if (m_pane) m_pane->PreviewPane().SetActivated(true);
  m_bActive = true;
}
void MainScanSettingDlg::Deactivated() {
  if (m_pane) m_pane->PreviewPane().SetActivated(false);
  m_bActive = false;
}

void MainScanSettingDlg::Close() {
  // The preview draws into the window between its rows: it goes once the preview returns.
  if (m_bInPreview) {
    m_bClosePending = true;
    return;
  }
  // The pane goes before the window its views belong to. Clearing m_pWindow makes later tests on
  // it fail, also in the destructor, so the window is not disposed twice.
  m_pane.reset();
  if (m_pWindow) DisposeWindow(m_pWindow);
  m_pWindow = nullptr;
}

void MainScanSettingDlg::SwitchItemOfTabControl(SInt16 tab) {
  ControlRef pane = nullptr;
  // Tabs 1 to 3 have the panes with ids 129 to 131. The others are hidden before the chosen one is
  // shown, so that two are not visible together.
  for (SInt16 i = 1; i <= 3; ++i) {
    ControlRef p = Find(m_pWindow, Sig("PANE"), 128 + i);
    if (!p) continue;
    if (i == tab)
      pane = p;
    else
      SetControlVisibility(p, false, true);
  }
  if (pane) {
    // A field on the pane just hidden could otherwise keep the keyboard.
    ClearKeyboardFocus(m_pWindow);
    SetControlVisibility(pane, true, true);
  }
  m_nCurrentTab = tab;
}

OSStatus MainScanSettingDlg::TabEventHandlerProc() {
  ControlRef tab = Find(m_pWindow, Sig("TABC"), 128);
  if (!tab) return eventNotHandledErr;
  SInt16 value = static_cast<SInt16>(GetControl32BitValue(tab));
  // A click on the current tab is left to other handlers; no pane is switched and the keyboard
  // focus stays where it is.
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
  if (cls == kEventClassCommand) {
    // Every command that changes the source, image type, sharpness or rotation comes here.
    if (m_pWindow) SetHIViewImages();
    return base;
  }
  if (cls == kEventClassWindow) {
    // During a scan a click on the window is refused at this point: it neither activates the
    // window nor reaches a control.
    if (kind == kEventWindowGetClickActivation && m_bPreviewScan) {
      ClickActivationResult result = kDoNotActivateAndIgnoreClick;
      SetEventParameter(event.GetEventRef(), kEventParamClickActivation, typeClickActivationResult,
                        sizeof result, &result);
      return noErr;
    }
    if (kind == kEventWindowActivated) {
      BringToFront();
      // Becoming active during a scan would make the window usable again, so it is switched off at
      // once.
      if (m_bPreviewScan) Deactivate();
      im_on_window_switch(1);
      im_is_active = 1;
    } else if (kind == kEventWindowDeactivated) {
      im_on_window_switch(0);
      im_is_active = 0;
    }
    return base;
  }
  // The preview and the tone-curve view take the mouse unless a scan, a dialog or inactivity blocks it.
  if (cls == kEventClassMouse && !m_bPreviewScan && !m_bSubDialog && m_bActive && m_pane && m_pWindow)
    m_pane->MouseEvent(m_pWindow, kind, m_nCurrentTab);
  // Mouse and control events are answered as not handled even when the pane has used them, so
  // other handlers can still see them; the base's answer is dropped.
  return eventNotHandledErr;
}

}  // namespace halvor7twn
