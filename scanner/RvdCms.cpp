// The colour library bridge: loading, job start, line feeding, the callbacks and the line ring.
#include "scanner/RvdCms.h"

#include "scanner/BundleHelpers.h"

#include <dlfcn.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace scanner {

// Drives a colour library, loaded at run time, that converts scan lines one job at a time.
// Starting a job turns the settings into the library's structures and fixes the line sizes; each
// batch of lines fed in makes the library call back with finished lines, which are widened if
// needed and queued in a ring for the caller to take. The callbacks carry no context, so a
// file-wide pointer names the bridge that receives them. The order is load, start, feed and take
// in turns, end, then take once more, because ending can release lines the library still held.
bool g_bPushScan = false;
CRVDCMSDll g_RvdCms;

namespace {

// Scales are whole ten-thousandths, so 10000 means unscaled and 0.25 becomes 2500.
constexpr int kUnitScale = 10000;

// The bridge whose job the library's callbacks feed (one job at a time in the process).
CRVDCMSDll* s_lineOwner = nullptr;

// Truncates toward zero into an int; NaN and out-of-range values give 0 instead of undefined behaviour.
std::int32_t Truncate(double v) {
  // The two limits themselves also give 0, which keeps the cast below inside the range of int.
  if (!std::isfinite(v) || v >= 2147483647.0 || v <= -2147483648.0) return 0;
  return static_cast<std::int32_t>(v);
}

// Releases a busy flag at the end of a scope.
class BusyFlag {
 public:
  // The old state of the flag is read before it is set. A second guard on a flag already held gets
  // Taken() false, and its destructor then leaves the flag to the first holder.
  explicit BusyFlag(bool& flag) : m_flag(flag), m_taken(!flag) {
    if (m_taken) m_flag = true;
  }
  ~BusyFlag() {
    if (m_taken) m_flag = false;
  }
  bool Taken() const { return m_taken; }

 private:
  bool& m_flag;
  bool m_taken;
};

}  // namespace

std::uint8_t* LockBufferOf(CRVDCMSDll& bridge) { return bridge.m_pImageBuffer.data(); }

// Runs once for each finished line. Widening comes first and works in the line buffer itself, so
// the ring receives rows already in the output format.
void UnlockBufferOf(CRVDCMSDll& bridge) {
  WidenLine(bridge.m_pImageBuffer.data(), bridge.m_nOutLineByte, bridge.m_nGrayBytesPerRow,
            bridge.m_nBwBytesPerRow);
  bridge.m_ring.Append(bridge.m_pImageBuffer.data(), static_cast<std::size_t>(bridge.RowBytes()));
}

namespace {

// The library writes its next processed line here.
std::uint8_t* LockBuffer() { return s_lineOwner ? LockBufferOf(*s_lineOwner) : nullptr; }

// The library finished the line; the arguments carry nothing.
void UnlockBuffer(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  if (s_lineOwner) UnlockBufferOf(*s_lineOwner);
}

// The type of the target pointer selects the cast. A name the library lacks leaves a null pointer
// and does not fail the load, so a caller must test the pointer before using it.
template <typename Proc>
void Resolve(void* library, const char* name, Proc& proc) {
  proc = reinterpret_cast<Proc>(::dlsym(library, name));
}

}  // namespace

// The memory is kept from job to job, and later calls return true at once. The non-throwing new
// turns a lack of memory into false.
bool CLineRing::Allocate() {
  if (!m_buffer) m_buffer.reset(new (std::nothrow) std::uint8_t[kRvdRingSize]);
  return m_buffer != nullptr;
}

void CLineRing::Clear() {
  // Equal positions can mean an empty or a full ring; m_bNull tells the two apart and must change
  // together with them.
  m_nStart = m_nEnd = 0;
  m_bNull = true;
}

std::size_t CLineRing::Queued() const {
  if (m_bNull) return 0;
  // In a ring of 100 bytes, start 20 and end 50 give 30 queued; start 90 and end 20 give 20 + 100
  // - 90 = 30.
  if (m_nStart < m_nEnd) return m_nEnd - m_nStart;
  return m_nEnd + kRvdRingSize - m_nStart;  // wrapped, or full when the positions meet
}

bool CLineRing::Append(const std::uint8_t* line, std::size_t n) {
  // A line is queued whole or not at all. Queued() never exceeds the ring size, so the unsigned
  // subtraction cannot wrap.
  if (!m_buffer || n > kRvdRingSize - Queued()) return false;
  if (n == 0) return true;
  // A line that meets the end of the ring is split: with 10 bytes left there, a line of 30 puts 10
  // at the end and 20 at the front. Without a split the second copy has length 0.
  std::size_t first = std::min(n, kRvdRingSize - m_nEnd);
  std::memcpy(&m_buffer[m_nEnd], line, first);
  std::memcpy(&m_buffer[0], line + first, n - first);
  m_nEnd = (m_nEnd + n) % kRvdRingSize;
  m_bNull = false;
  return true;
}

int CLineRing::Take(std::uint8_t* destination, std::size_t n) {
  // Asking for more than is queued takes nothing and leaves the bytes in place, so a reader never
  // gets part of a row.
  if (!m_buffer || m_bNull || n == 0 || n > Queued()) return 0;
  std::size_t first = std::min(n, kRvdRingSize - m_nStart);
  std::memcpy(destination, &m_buffer[m_nStart], first);
  std::memcpy(destination + first, &m_buffer[0], n - first);
  m_nStart = (m_nStart + n) % kRvdRingSize;
  // Positions that meet after a take mean empty, while after an append they mean full, so the flag
  // is set here and cleared in Append.
  if (m_nStart == m_nEnd) m_bNull = true;
  return static_cast<int>(n);
}

// Expands a grey or one-bit line to three bytes a pixel within the same buffer, which must already
// have room for outLineByte bytes. When both row sizes are 0 the line stays as it is.
void WidenLine(std::uint8_t* line, int outLineByte, int grayBytesPerRow, int bwBytesPerRow) {
  if (grayBytesPerRow != 0) {
    // Backwards, so that no grey byte is overwritten before it is read.
    for (int i = grayBytesPerRow - 1, t = outLineByte - 3; i >= 0 && t >= 0; --i, t -= 3)
      line[t] = line[t + 1] = line[t + 2] = line[i];
  } else if (bwBytesPerRow != 0) {
    // The low bits of the last byte that hold no pixel are never read.
    for (int i = outLineByte / 3 - 1; i >= 0; --i) {
      // The highest bit is the leftmost pixel and a set bit is white. Pixel 9 is bit 6 of byte 1
      // and fills bytes 27 to 29.
      bool white = (line[i / 8] >> (7 - i % 8)) & 1;
      std::uint8_t v = white ? 0xFF : 0x00;
      line[3 * i] = line[3 * i + 1] = line[3 * i + 2] = v;
    }
  }
}

CRVDCMSDll::CRVDCMSDll() = default;

CRVDCMSDll::~CRVDCMSDll() {
  Unload();
  // Keeps a late callback from reaching a bridge that no longer exists.
  if (s_lineOwner == this) s_lineOwner = nullptr;
}

// The function pointers lead into the library's code and would dangle after dlclose, so they are
// cleared with the handle. The job number goes too, since it means nothing to a library loaded
// later.
void CRVDCMSDll::Unload() {
  if (m_hLibrary) ::dlclose(m_hLibrary);
  m_hLibrary = nullptr;
  m_pStartFilter = nullptr;
  m_pStartFilterJob = nullptr;
  m_pRVDCMS = nullptr;
  m_pStartRVDCMS = nullptr;
  m_pInitRVDCMS = nullptr;
  m_pCreateRVDCMS = nullptr;
  m_pEndRVDCMS = nullptr;
  m_pStartColorAdjust = nullptr;
  m_pStartAdjustJob = nullptr;
  m_pCreateRGBCurve = nullptr;
  m_pStartAdjustCurveJob = nullptr;
  m_nJobNum = -1;
}

// Any library loaded before is dropped first, so a failed load leaves the bridge without one, not
// with the old one.
bool CRVDCMSDll::InitDllInterface(const core::Bundle* bundle) {
  Unload();
  std::optional<std::string> resources = BundleGetResourcePath(bundle);
  if (!resources) return false;
  std::string library = *resources + g_strModuleName + "cl.dylib";
  // RTLD_LOCAL alone is refused on Linux: a mode needs RTLD_LAZY or RTLD_NOW.
  m_hLibrary = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_hLibrary) {
    DS_LogText("colour library %s: %s", library.c_str(), ::dlerror());
    return false;
  }
  Resolve(m_hLibrary, "StartFilter", m_pStartFilter);
  Resolve(m_hLibrary, "StartFilterJob", m_pStartFilterJob);
  Resolve(m_hLibrary, "RVDCMS", m_pRVDCMS);
  Resolve(m_hLibrary, "StartRVDCMS", m_pStartRVDCMS);
  Resolve(m_hLibrary, "InitRVDCMS", m_pInitRVDCMS);
  Resolve(m_hLibrary, "CreateRVDCMS", m_pCreateRVDCMS);
  Resolve(m_hLibrary, "EndRVDCMS", m_pEndRVDCMS);
  Resolve(m_hLibrary, "StartColorAdjust", m_pStartColorAdjust);
  Resolve(m_hLibrary, "StartAdjustJob", m_pStartAdjustJob);
  Resolve(m_hLibrary, "CreateRGBCurve", m_pCreateRGBCurve);
  Resolve(m_hLibrary, "StartAdjustCurveJob", m_pStartAdjustCurveJob);

  // These strings are members because the structures below keep their c_str() pointers. They must
  // be assigned before the pointers are taken and not changed while the library may use them.
  m_strInputProfile = *resources + g_strModuleName + "N.icm";
  m_strOutputProfile = *resources + "sRGB Color Space Profile.icm";
  m_strPathPrefix = *resources + g_strModuleName;
  m_adjustStr = ADJUSTSTR{};
  m_adjustStr.Word0 = 5;
  m_adjustStr.InputProfile = m_strInputProfile.c_str();
  m_adjustStr.OutputProfile = m_strOutputProfile.c_str();
  m_rvdColor = RVDCOLOR{};
  m_rvdColor.LockBuffer = LockBuffer;
  m_rvdColor.UnlockBuffer = UnlockBuffer;
  m_rvdColor.Reserved16 = nullptr;
  m_rvdColor.HTScaleX = m_rvdColor.HTScaleY = kUnitScale;
  m_rvdColor.Word40 = 5;
  m_rvdColor.Word44 = 0;
  m_rvdColor.Word48 = 1;
  m_rvdColor.PathPrefix = m_strPathPrefix.c_str();
  return true;
}

// Ends the open job, if there is one. The number is cleared before the call, so the bridge holds
// no job even if the library throws.
int CRVDCMSDll::EndOpenJob() {
  if (m_nJobNum < 0 || !m_pEndRVDCMS) return -1;
  int job = m_nJobNum;
  m_nJobNum = -1;
  try {
    return m_pEndRVDCMS(job);
  } catch (...) {
    DS_LogText("colour library: EndRVDCMS of job %d threw", job);
    return -1;
  }
}

// Checks the sizes, ends the previous job, fills the library's structures and then opens the new
// job. The result is the job number, or a negative value on failure. A refusal by the size checks
// or the ring's allocation comes before the old job is ended, so that job stays open.
int CRVDCMSDll::ImageColorAdjustStart(const ADJUSTPARAMETER* p, float scale) {
  if (!p || !std::isfinite(scale) || scale <= 0 || p->nWidth <= 0) return -1;
  // Sizes: the line must fit the ring, and the library's scales must be divisors.
  double sourceWidth = std::floor(p->nWidth / static_cast<double>(scale) + 1.0);
  // A scale below 0.0001 becomes 0 here and is refused below. For a width of 600 at scale 0.25,
  // the word is 2500 and the source width above is 600 / 0.25 + 1 = 2401.
  double scaleWord = std::floor(static_cast<double>(scale) * kUnitScale);
  std::int64_t outLineByte = static_cast<std::int64_t>(p->nWidth) * (p->nOutputFormat == 1 ? 1 : 3);
  // The limit of a third of the int range keeps the later product of source width and 3 from
  // overflowing. The 3 added to the output line covers rounding a row up to a multiple of 4.
  if (sourceWidth > std::numeric_limits<std::int32_t>::max() / 3 || scaleWord < 1 ||
      scaleWord > std::numeric_limits<std::int32_t>::max() ||
      outLineByte + 3 > static_cast<std::int64_t>(kRvdRingSize))
    return -1;

  if (!m_ring.Allocate()) return -1;
  // The open job ends before the ring and the line buffer change: the lines it still holds come
  // back in its own line size, and must neither land in the new job's rows nor overrun its buffer.
  EndOpenJob();
  m_ring.Clear();

  RVDCOLOR& r = m_rvdColor;
  r.OutputFormat = static_cast<std::uint8_t>(p->nOutputFormat);
  std::uint32_t mode = 0;
  // A job without descreening must not inherit the previous job's descreen byte or level.
  r.DescreenOn = 0;
  r.Level = 0;
  if (p->nImageType == 0) {
    mode = RVD_MODE_BLACK_WHITE;
    r.ColourMode = 1;
    // Level has two uses: the threshold in black and white, the descreen level otherwise. That is
    // why the descreen step below leaves out image type 0.
    r.Level = static_cast<std::uint8_t>(p->nThreshold);
  } else if (p->nImageType == 1) {
    mode = RVD_MODE_GREY;
    r.ColourMode = 1;
  } else {
    mode = p->bSRGBConversion ? RVD_MODE_COLOUR_SRGB : 0;
    r.ColourMode = static_cast<std::uint8_t>(p->nImageType);
  }
  if (p->nImageType != 0 && p->nDescreen >= 1 && p->nDescreen <= 3) {
    r.DescreenOn = 1;
    r.Level = static_cast<std::uint8_t>(p->nDescreen);
    mode += RVD_MODE_DESCREEN;
  }
  r.DescreenLevel = p->nDescreen;
  r.HTWidth = static_cast<std::int32_t>(sourceWidth);
  r.HTScaleX = r.HTScaleY = static_cast<std::int32_t>(scaleWord);
  if (r.HTScaleX != kUnitScale) mode |= RVD_MODE_SCALED;
  // Applied after all flags are gathered, so none of them escapes the mask: it clears the low four
  // bits and everything above bit 15.
  if (g_bPushScan) mode &= 0xFFF0;
  r.ModeFlags = mode;

  m_adjustStr.Word24 = 0;
  m_adjustStr.Gamma = Truncate(static_cast<double>(p->fGamma) * 100);
  for (int i = 0; i < 4; ++i) {
    m_adjustStr.Adjust1[i] = p->nAdjust1;
    m_adjustStr.Adjust2[i] = p->nAdjust2;
    m_adjustStr.Adjust3[i] = p->nAdjust3;
  }

  m_nOutLineByte = static_cast<int>(outLineByte);
  m_nInLineByte = r.HTWidth * (p->nOutputFormat == 2 ? 3 : 1);
  // Non-zero only when format 2 is asked of a grey or black and white image, which is when
  // WidenLine has work to do. Ten one-bit pixels take (10 + 7) / 8 = 2 bytes.
  m_nGrayBytesPerRow = m_nBwBytesPerRow = 0;
  if (p->nOutputFormat == 2) {
    if (p->nImageType == 0)
      m_nBwBytesPerRow = (p->nWidth + 7) / 8;
    else if (p->nImageType == 1)
      m_nGrayBytesPerRow = p->nWidth;
  }
  try {
    // Zeroed, so that the bytes rounding a line up to 4 are never uninitialised.
    m_pImageBuffer.assign(static_cast<std::size_t>(m_nOutLineByte) + 4, 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }

  // Set before the library is called, so that a callback finds this bridge and its new buffer. The
  // last bridge to start receives every callback, so two bridges must not have jobs running
  // together.
  s_lineOwner = this;
  std::memset(m_curveTable, 0, sizeof m_curveTable);
  try {
    // The number must be stored before the filter step, because StartFilterJob refuses to run
    // without an open job.
    m_nJobNum = m_pInitRVDCMS ? m_pInitRVDCMS(&m_rvdColor) : -1;
    if (m_nJobNum < 0) return m_nJobNum;
    // Black and white skips sharpening and tone curves; its threshold has already gone to the
    // library in Level.
    if (p->nImageType != 0) {
      if (p->nSharpness != 0) StartFilterJob(p->nSharpness);
      int master = -1;
      if (m_pCreateRGBCurve) {
        ADJUSTPARAMETER q = *p;  // the library takes writable arrays
        master = m_pCreateRGBCurve(q.nMasterSelector, q.nMasterGamma, q.nMasterShadow, q.nMasterHighlight,
                                   q.nMasterOutputLow, q.nMasterOutputHigh, m_curveTable);
        // The channel curves go into the same table after the master curve, for colour only and
        // only if the master call succeeded.
        if (master >= 0 && p->nImageType == 2)
          m_pCreateRGBCurve(q.nChannelSelector, q.nChannelGamma, q.nChannelShadow, q.nChannelHighlight,
                            q.nChannelOutputLow, q.nChannelOutputHigh, m_curveTable);
      }
      if (master >= 0 && m_pStartAdjustCurveJob)
        m_pStartAdjustCurveJob(m_nJobNum, m_curveTable, &m_adjustStr);
    }
    // Called last, once the filter and the curves have been attached to the job.
    if (m_pCreateRVDCMS) m_pCreateRVDCMS(m_nJobNum);
  } catch (...) {
    DS_LogText("colour library: the start of job %d threw", m_nJobNum);
    // The library's half-made job is ended; the bridge has none.
    EndOpenJob();
    // Still needed after EndOpenJob, which returns early and keeps the number when the library has
    // no EndRVDCMS.
    m_nJobNum = -1;
  }
  return m_nJobNum;
}

// Feeds count lines packed m_nInLineByte bytes apart and gives the result of the last library
// call. A count of 0 or less calls nothing and gives -1.
int CRVDCMSDll::ImageColorAdjustProcess(std::uint8_t* lines, int count) {
  if (m_nJobNum < 0) return -1;
  if (!m_pRVDCMS) return -1;
  int result = -1;
  try {
    for (int done = 0; done < count;) {
      // The library takes a limited number of lines per call: five more than twice the limit makes
      // two full calls and one of 5.
      int n = std::min(count - done, kRvdMaxLinesPerCall);
      // Input lines are the library's input size (HTWidth pixels), not the output size.
      result = m_pRVDCMS(m_nJobNum,
                         lines + static_cast<std::size_t>(done) * static_cast<std::size_t>(m_nInLineByte),
                         nullptr, n, done);
      done += n;
    }
  } catch (...) {
    // The job stays open after a throw, so the caller still has to end it.
    DS_LogText("colour library: RVDCMS of job %d threw", m_nJobNum);
    return -1;
  }
  return result;
}

// The ring keeps no row boundaries. The caller must ask for exactly one row's bytes, or a
// multiple, to stay aligned with the rows that follow.
int CRVDCMSDll::GetRVDCMSData(std::uint8_t* destination, int n) {
  if (!destination || n <= 0) return 0;
  return m_ring.Take(destination, static_cast<std::size_t>(n));
}

// Rows already queued survive the end of the job and can be taken until the next start clears the
// ring.
int CRVDCMSDll::EndRVDCMS() { return EndOpenJob(); }

// Level 1 gives strength 20, level 2 gives 50, and any other level gives 0.
int CRVDCMSDll::StartFilterJob(int level) {
  if (m_nJobNum < 0 || !m_pStartFilterJob) return -1;
  int strength = level == 1 ? 20 : level == 2 ? 50 : 0;
  return m_pStartFilterJob(m_nJobNum, 0, 0, strength, 0, 0, 0);
}

// Runs a complete job over an image in memory, one source line at a time. It gives 0 when the
// image job flag is already held, an argument is unusable or the job does not start, otherwise the
// result of the last line fed.
int CRVDCMSDll::RunImage(std::uint8_t* destination, std::uint8_t* source, const ADJUSTPARAMETER* p,
                         float scale, int sourceLines, std::size_t sourceStride) {
  BusyFlag busy(m_bImageBusy);
  if (!busy.Taken() || !p || !destination || !source || p->nHeight <= 0) return 0;
  // Rows have three bytes a pixel and are padded to a multiple of 4: 10 pixels make 30 bytes,
  // stored as 32.
  std::size_t rowBytes = (static_cast<std::size_t>(p->nWidth) * 3 + 3) & ~std::size_t{3};
  if (ImageColorAdjustStart(p, scale) < 0) return 0;
  std::size_t rows = 0;
  std::size_t maxRows = static_cast<std::size_t>(p->nHeight);
  // Rows never go past the image the destination holds.
  auto takeRows = [&] {
    while (rows < maxRows && GetRVDCMSData(destination + rows * rowBytes, static_cast<int>(rowBytes)) > 0)
      ++rows;
  };
  int result = 0;
  for (int i = 0; i < sourceLines; ++i) {
    result = ImageColorAdjustProcess(source + static_cast<std::size_t>(i) * sourceStride, 1);
    // Emptying the ring after each line keeps finished rows from piling up. A line may yield no
    // row or several, so the row count runs apart from the line count.
    takeRows();
  }
  EndRVDCMS();
  // Collects the rows that the library released while the job was ending; without it the bottom of
  // the image could be missing.
  takeRows();
  return result;
}

int CRVDCMSDll::ImageColorAdjustForPreview(std::uint8_t* destination, std::uint8_t* source,
                                           const ADJUSTPARAMETER* p, float scale) {
  // Checked before the row size is computed, since a negative width would become a huge unsigned
  // number.
  if (!p || p->nHeight <= 0 || p->nWidth <= 0) return 0;
  std::size_t rowBytes = (static_cast<std::size_t>(p->nWidth) * 3 + 3) & ~std::size_t{3};
  // The source is four times the preview in each direction: a preview of 10 by 5 pixels reads 20
  // lines, each 4 * 32 = 128 bytes after the last.
  return RunImage(destination, source, p, scale, 4 * p->nHeight, 4 * rowBytes);
}

int CRVDCMSDll::ImageColorAdjust(std::uint8_t* image, const ADJUSTPARAMETER* p) {
  if (!p || p->nHeight <= 0 || p->nWidth <= 0) return 0;
  std::size_t rowBytes = (static_cast<std::size_t>(p->nWidth) * 3 + 3) & ~std::size_t{3};
  // Source and destination are the same memory, so this relies on the library returning no more
  // rows than it has been fed; otherwise a row would overwrite a line not yet read.
  return RunImage(image, image, p, 1.0f, p->nHeight, rowBytes);
}

// Fills everything except width, height and output format, which the caller must set. Fractions in
// the shadow, highlight and output limits are cut off, so 254.9 becomes 254.
void SetAdjustParameter(ADJUSTPARAMETER& p, const _MainSetting& s) {
  p.nImageType = s.basicScanning.nImageType;
  p.nThreshold = s.imageQuality.nThreshold;
  p.nSharpness = s.imageOptions.nSharpness;
  p.nDescreen = s.imageOptions.nDescreen;
  p.nAdjust1 = p.nAdjust2 = p.nAdjust3 = 0;
  const _ToneCurve* curves = s.imageQuality.toneCurve;
  // Stays unscaled here, because the start of the job multiplies it by 100 itself.
  p.fGamma = curves[0].fGamma;
  // Gamma x 100 in double precision with a half-hundredth added, so 2.2 gives 220 and 1.0 gives 100.
  auto gamma = [](float g) { return Truncate((static_cast<double>(g) + 0.005) * 100); };
  p.nMasterSelector = 4;
  // The single RGB curve is repeated in all three master entries.
  for (int i = 0; i < 3; ++i) {
    p.nMasterGamma[i] = gamma(curves[0].fGamma);
    p.nMasterShadow[i] = Truncate(curves[0].fShadow);
    p.nMasterHighlight[i] = Truncate(curves[0].fHighlight);
    p.nMasterOutputLow[i] = Truncate(curves[0].fOutputLow);
    p.nMasterOutputHigh[i] = Truncate(curves[0].fOutputHigh);
  }
  p.nChannelSelector = 5;
  for (int i = 0; i < 3; ++i) {
    // Curve 0 is the RGB curve, so red, green and blue are found at 1 to 3.
    const _ToneCurve& c = curves[i + 1];
    p.nChannelGamma[i] = gamma(c.fGamma);
    p.nChannelShadow[i] = Truncate(c.fShadow);
    p.nChannelHighlight[i] = Truncate(c.fHighlight);
    p.nChannelOutputLow[i] = Truncate(c.fOutputLow);
    p.nChannelOutputHigh[i] = Truncate(c.fOutputHigh);
  }
  p.bSRGBConversion = s.imageQuality.bSRGBConversion != 0;
}

// Opens a job for a scan delivered line by line; the caller then feeds the lines and takes the
// rows itself. The height of 1 is a placeholder, as the start does not read it.
int ImageColorAdjustStart(const _MainSetting& settings, const _ScanParameter& scan, bool byLines, float scale,
                          CRVDCMSDll& bridge) {
  ADJUSTPARAMETER p{};
  SetAdjustParameter(p, settings);
  // The flag selects which of the scan's two dimensions forms a row.
  p.nWidth = byLines ? scan.LineNum : scan.PixelNum;
  p.nHeight = 1;
  // Grey and black and white use format 1 here, so their lines reach the ring without being
  // widened.
  p.nOutputFormat = settings.basicScanning.nImageType == 2 ? 2 : 1;
  return bridge.ImageColorAdjustStart(&p, scale);
}

}  // namespace scanner
