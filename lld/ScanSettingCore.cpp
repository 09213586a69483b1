// The headless core of the scan-settings state, and the resolution table of the scan sources.
#include "lld/ScanSettingCore.h"

#include "lld/TwainContainer.h"

namespace {

// Keeps the current scan settings in one record and turns them into a resolution. The resolution
// setting is an index that counts within the chosen source's list; ResolutionSlot maps it to a
// slot of the shared table, and ResolutionIndexOf finds the index for a dpi value.
// MainScanSettingCore reads the record for its resolution, fills the TWAIN image description from
// its scan parameters, and carries the cancel flag from OnCancelScan to SetProgressDlg.
TW_FIX32 Fix(int dpi) {
    TW_FIX32 f;
    f.Whole = static_cast<TW_INT16>(dpi);
    f.Frac = 0;
    return f;
}

constexpr int kDefaultSlot = 4;  // 300 dpi

// Per source {fixed resolutions, largest resolution}: glass 75 to 4800, feeder 75 to 600.
struct SourceResolutions {
    // How many slots from the start of g_arrayResolution this source offers: 6 covers 75 to 600
    // dpi.
    int fixed;
    int maximum;
};
constexpr SourceResolutions kSources[2] = {{9, 4800}, {6, 600}};

// Any source number but 1 gets the first row.
const SourceResolutions& Source(int scanSource) { return kSources[scanSource == 1 ? 1 : 0]; }

// Until the settings record lands: the three fields the TWAIN core reads and sets.
struct {
    int scanSource = 0;
    int imageType = 2;
    int resolution = 4;
    int rotation = 0;
} g_settings;

}  // namespace

// The first nine values must keep their ascending order, because each source takes its fixed
// resolutions as a run from slot 0.
TW_FIX32 g_arrayResolution[kResolutionSlots] = {Fix(75),   Fix(100),  Fix(150),  Fix(200), Fix(300), Fix(600),
                                                Fix(1200), Fix(2400), Fix(4800), Fix(125), Fix(250), Fix(400)};

int FixedResolutionCount(int scanSource) { return Source(scanSource).fixed; }

int MaximumResolution(int scanSource) { return Source(scanSource).maximum; }

int ResolutionSlot(int scanSource, int index) {
    int fixed = Source(scanSource).fixed;
    if (index >= 0 && index < fixed) return index;
    // Indexes past the fixed ones continue at kCustomSlot: index 6 is the first custom slot for
    // the feeder but 1200 dpi for the glass.
    if (index >= fixed && index < fixed + (kResolutionSlots - kCustomSlot)) return index - fixed + kCustomSlot;
    return kDefaultSlot;
}

// Only resolutions the source offers are found: 1200 has index 6 on the glass, yet gives -1 for
// the feeder.
int ResolutionIndexOf(int scanSource, int dpi) {
    int fixed = Source(scanSource).fixed;
    for (int i = 0; i < fixed; ++i)
        if (g_arrayResolution[i].Whole == dpi) return i;
    for (int slot = kCustomSlot; slot < kResolutionSlots; ++slot)
        if (g_arrayResolution[slot].Whole == dpi) return fixed + slot - kCustomSlot;
    return -1;
}

int SettingScanSource() { return g_settings.scanSource; }
void SetSettingScanSource(int source) { g_settings.scanSource = source; }
int SettingImageType() { return g_settings.imageType; }
void SetSettingImageType(int type) { g_settings.imageType = type; }
int SettingResolutionIndex() { return g_settings.resolution; }
void SetSettingResolutionIndex(int index) { g_settings.resolution = index; }
int SettingRotation() { return g_settings.rotation; }
void ResetSettingsToDefaults() { g_settings = {}; }

MainScanSettingCore::MainScanSettingCore() = default;
MainScanSettingCore::~MainScanSettingCore() = default;

void MainScanSettingCore::DisplayUserInterface(bool show, bool) { m_bNoUI = !show; }

void MainScanSettingCore::CloseWindow() {}

// Clears a cancel left from an earlier scan, which SetProgressDlg would otherwise report at once.
void MainScanSettingCore::ShowProgressDlg() { m_bCancel = false; }

bool MainScanSettingCore::SetProgressDlg(int) { return m_bCancel; }

void MainScanSettingCore::DestroyProgressDlg() {}

void MainScanSettingCore::OnCancelScan() { m_bCancel = true; }

int MainScanSettingCore::StartScan() { return -1; }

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
    // Colour starts at 24 bits per pixel; a depth of 24 is then reported as three samples of 8.
    bool colour = m_ScanParameter.BitsPerPixel > 23;
    info->SamplesPerPixel = colour ? 3 : 1;
    for (auto& b : info->BitsPerSample) b = static_cast<TW_INT16>(colour ? m_nBitDepth / 3 : m_nBitDepth);
    info->Planar = 0;
    info->PixelType = static_cast<TW_INT16>(m_nPixelType);
    info->Compression = TWCP_NONE;
    return true;
}
