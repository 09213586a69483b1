// The headless core of the scan-settings state, and the resolution table of the scan sources.
#include "halvor7twn/ScanSettingCore.h"

#include "halvor7twn/TwainContainer.h"
#include "halvor7twn/TwainDS.h"
#include "scanner/ScanGlobals.h"

namespace halvor7twn {

using namespace scanner;

namespace {

// Holds the settings record and the resolution table, and translates between them. A resolution
// index has meaning only together with a scan source: ResolutionSlot turns the pair into a table
// slot, and ResolutionIndexOf goes from dpi back to an index. GetFix32Resolution runs that path on
// the stored source and index. GetImageInfo instead describes the last scan from m_ScanParameter,
// m_nPixelType and m_nBitDepth, so later settings changes do not show there.
TW_FIX32 Fix(int dpi) {
  TW_FIX32 f;
  f.Whole = static_cast<TW_INT16>(dpi);
  f.Frac = 0;
  return f;
}

constexpr int kDefaultSlot = 4;  // 300 dpi

// Per source {fixed resolutions, largest resolution}: glass 75 to 4800, feeder 75 to 600.
struct SourceResolutions {
  int fixed;
  int maximum;
};
constexpr SourceResolutions kSources[2] = {{9, 4800}, {6, 600}};

const SourceResolutions& Source(int scanSource) { return kSources[scanSource == 1 ? 1 : 0]; }

}  // namespace

// Position matters: stored indexes count into this order, and the feeder shares the first six
// entries with the glass.
TW_FIX32 g_arrayResolution[kResolutionSlots] = {Fix(75),   Fix(100), Fix(150),  Fix(200),
                                                Fix(300),  Fix(600), Fix(1200), Fix(2400),
                                                Fix(4800), Fix(125), Fix(250),  Fix(400)};

int FixedResolutionCount(int scanSource) { return Source(scanSource).fixed; }

int MaximumResolution(int scanSource) { return Source(scanSource).maximum; }

int ResolutionSlot(int scanSource, int index) {
  int fixed = Source(scanSource).fixed;
  if (index >= 0 && index < fixed) return index;
  // Custom entries follow directly after the source's fixed ones. Feeder index 7 becomes 7 - 6 + 9
  // = slot 10, 250 dpi, while glass index 7 is slot 7, 2400 dpi.
  if (index >= fixed && index < fixed + (kResolutionSlots - kCustomSlot)) return index - fixed + kCustomSlot;
  return kDefaultSlot;
}

int ResolutionIndexOf(int scanSource, int dpi) {
  int fixed = Source(scanSource).fixed;
  for (int i = 0; i < fixed; ++i)
    if (g_arrayResolution[i].Whole == dpi) return i;
  // The inverse of ResolutionSlot: 250 dpi sits in slot 10, so the feeder gets 6 + 10 - 9 = 7 and
  // the glass 10.
  for (int slot = kCustomSlot; slot < kResolutionSlots; ++slot)
    if (g_arrayResolution[slot].Whole == dpi) return fixed + slot - kCustomSlot;
  return -1;
}

_MainSetting MainScanSettingCore::m_MainSettings = gDefaultMainSettings;

namespace {
_BasicScanning& Basic() { return MainScanSettingCore::m_MainSettings.basicScanning; }
std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v); }
}  // namespace

int SettingScanSource() { return Basic().nScanSource; }
// The stored resolution index is left alone, so its meaning can shift with the source: index 6 is
// 1200 dpi on the glass and 125 dpi on the feeder.
void SetSettingScanSource(int source) { Basic().nScanSource = Byte(source == 1 ? 1 : 0); }
int SettingImageType() { return Basic().nImageType; }
void SetSettingImageType(int type) { Basic().nImageType = Byte(type); }
int SettingResolutionIndex() { return Basic().nResolution; }
// Byte keeps the low eight bits, so 256 would be stored as 0.
void SetSettingResolutionIndex(int index) { Basic().nResolution = Byte(index); }
int SettingRotation() { return MainScanSettingCore::m_MainSettings.imageOptions.nRotation; }
void ResetSettingsToDefaults() { MainScanSettingCore::m_MainSettings = gDefaultMainSettings; }

MainScanSettingCore::MainScanSettingCore() = default;
MainScanSettingCore::~MainScanSettingCore() = default;

bool MainScanSettingCore::DisplayUserInterface(bool show, bool) {
  m_bNoUI = !show;
  return false;  // the core has no window
}

void MainScanSettingCore::CloseWindow() {}

void MainScanSettingCore::ShowProgressDlg() {
  if (!g_bIndicator) return;
  // A cancel left from an earlier scan would otherwise make the first SetProgressDlg report a
  // cancel.
  m_bCancel = false;
  m_bPreviewScan = true;
}

bool MainScanSettingCore::SetProgressDlg(int) { return g_bIndicator && m_bCancel; }

void MainScanSettingCore::DestroyProgressDlg() { m_bPreviewScan = false; }

void MainScanSettingCore::OnCancelScan() {
  m_bPreviewScan = false;
  m_bCancel = true;
}

int MainScanSettingCore::GetResolution() const { return GetFix32Resolution().Whole; }

TW_FIX32 MainScanSettingCore::GetFix32Resolution() const {
  return g_arrayResolution[ResolutionSlot(SettingScanSource(), SettingResolutionIndex())];
}

bool MainScanSettingCore::GetImageInfo(TW_IMAGEINFO* info) const {
  *info = TW_IMAGEINFO{};
  info->XResolution.Whole = static_cast<TW_INT16>(m_ScanParameter.XResolution);
  info->YResolution.Whole = static_cast<TW_INT16>(m_ScanParameter.YResolution);
  info->ImageWidth = m_ScanParameter.PixelNum;
  info->ImageLength = m_ScanParameter.LineNum;
  info->BitsPerPixel = static_cast<TW_INT16>(m_nBitDepth);
  bool colour = m_ScanParameter.BitsPerPixel > 23;
  info->SamplesPerPixel = colour ? 3 : 1;
  // The depth is per sample here: 24-bit colour gives 8, and a 1-bit image keeps 1.
  for (auto& b : info->BitsPerSample) b = static_cast<TW_INT16>(colour ? m_nBitDepth / 3 : m_nBitDepth);
  info->Planar = 0;
  info->PixelType = static_cast<TW_INT16>(m_nPixelType);
  info->Compression = TWCP_NONE;
  return true;
}

}  // namespace halvor7twn
