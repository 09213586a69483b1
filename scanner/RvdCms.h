// The bridge to the scanning colour library halvor7cl.dylib, with its 432,000-byte line ring.
#pragma once

#include "scanner/MainSetting.h"

#include <core/bundle.h>
#include <devlib/ColourLibrary.h>
#include <devlib/ScannerDriver.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scanner {

// The adjust parameters of one image, from which the bridge builds RVDCOLOR and ADJUSTSTR.
struct ADJUSTPARAMETER {
  std::int32_t nWidth;         // pixels per output line
  std::int32_t nHeight;        // lines of the image (whole-image helpers); 1 when fed line by line
  std::int32_t nOutputFormat;  // 1: nWidth bytes a line; 2: 3 x nWidth bytes (grey and 1-bit widened)
  std::int32_t nImageType;     // 0 black and white, 1 grey, 2 colour
  std::int32_t nThreshold;     // black-and-white threshold, 1..255
  std::int32_t nSharpness;     // 0 normal, 1 sharpen, 2 more sharpen
  std::int32_t nDescreen;      // 0 none, 1 press, 2 magazine, 3 newspaper
  std::int32_t nAdjust1;       // adjustment words copied into ADJUSTSTR (0 in this system)
  std::int32_t nAdjust2;
  float fGamma;  // gamma of the all-channel curve
  std::int32_t nAdjust3;
  std::int32_t nMasterSelector;  // 4
  std::int32_t nMasterGamma[3];  // gamma x 100
  std::int32_t nMasterShadow[3];
  std::int32_t nMasterHighlight[3];
  std::int32_t nMasterOutputLow[3];
  std::int32_t nMasterOutputHigh[3];
  std::int32_t nChannelSelector;  // 5
  std::int32_t nChannelGamma[3];  // red, green, blue
  std::int32_t nChannelShadow[3];
  std::int32_t nChannelHighlight[3];
  std::int32_t nChannelOutputLow[3];
  std::int32_t nChannelOutputHigh[3];
  std::uint8_t bSRGBConversion;
};

// Prefix of the colour library's and its profiles' file names.
inline constexpr const char* g_strModuleName = "halvor7";
// Bytes of the output ring.
inline constexpr std::size_t kRvdRingSize = 432000;
// Most lines handed to the library in one call.
inline constexpr int kRvdMaxLinesPerCall = 200;

// Set by the scan start when the host is the scan-button agent: the job's low mode bits are cleared.
extern bool g_bPushScan;

// The ring of processed lines: whole lines in, whole rows out, never overwriting queued bytes.
class CLineRing {
 public:
  // Allocates the ring once; false when there is no memory for it.
  bool Allocate();
  bool Allocated() const { return m_buffer != nullptr; }
  // Empties the ring.
  void Clear();
  // Appends a whole line, or drops it whole when it does not fit (a part would shift every row).
  bool Append(const std::uint8_t* line, std::size_t n);
  // Takes n bytes into `destination`: n, or 0 (nothing taken) when fewer are queued.
  int Take(std::uint8_t* destination, std::size_t n);
  // Bytes queued.
  std::size_t Queued() const;

 private:
  std::unique_ptr<std::uint8_t[]> m_buffer;
  std::size_t m_nStart = 0;  // read position
  std::size_t m_nEnd = 0;    // write position
  bool m_bNull = true;       // empty (equal positions otherwise mean full)
};

// Widens a processed line in place to three bytes a pixel: a grey line of `grayBytesPerRow`
// bytes, or a 1-bit line (MSB first, set = white) of `outLineByte` / 3 pixels; neither when both are 0.
void WidenLine(std::uint8_t* line, int outLineByte, int grayBytesPerRow, int bwBytesPerRow);

// The colour library bridge: loads halvor7cl.dylib, describes one job at a time, feeds native
// lines and hands back processed rows of the job's rounded line size.
class CRVDCMSDll {
 public:
  CRVDCMSDll();
  virtual ~CRVDCMSDll();
  CRVDCMSDll(const CRVDCMSDll&) = delete;
  CRVDCMSDll& operator=(const CRVDCMSDll&) = delete;

  // Loads the library afresh from the bundle's Resources folder; false without bundle or library.
  bool InitDllInterface(const core::Bundle* bundle);
  // Starts a job: its number, or a negative number when it cannot be started.
  int ImageColorAdjustStart(const ADJUSTPARAMETER* parameters, float scale);
  // Feeds native lines (at most 200 a library call): the last library result, -1 without a job.
  int ImageColorAdjustProcess(std::uint8_t* lines, int count);
  // Takes one row of n bytes: n, or 0 when fewer than n bytes are queued.
  int GetRVDCMSData(std::uint8_t* destination, int n);
  // Ends the job; the rows the library held back are queued during this call.
  int EndRVDCMS();
  // Sharpening of the open job: strength 20 for level 1, 50 for level 2.
  int StartFilterJob(int level);
  // Re-renders a preview from native lines four times its size (may work in place): last result.
  int ImageColorAdjustForPreview(std::uint8_t* destination, std::uint8_t* source,
                                 const ADJUSTPARAMETER* parameters, float scale);
  // Adjusts an image of 3-byte pixels in place at scale 1.0: last result.
  int ImageColorAdjust(std::uint8_t* image, const ADJUSTPARAMETER* parameters);

  // The job description and adjust block as last handed to the library.
  const RVDCOLOR& JobRecord() const { return m_rvdColor; }
  const ADJUSTSTR& AdjustRecord() const { return m_adjustStr; }
  // The open job, -1 for none.
  int JobNumber() const { return m_nJobNum; }
  // Bytes of one processed line, and of one queued row (rounded up to a multiple of 4).
  int OutLineByte() const { return m_nOutLineByte; }
  int RowBytes() const { return (m_nOutLineByte + 3) & ~3; }

 private:
  friend std::uint8_t* LockBufferOf(CRVDCMSDll& bridge);
  friend void UnlockBufferOf(CRVDCMSDll& bridge);

  void Unload();
  int EndOpenJob();
  int RunImage(std::uint8_t* destination, std::uint8_t* source, const ADJUSTPARAMETER* parameters,
               float scale, int sourceLines, std::size_t sourceStride);

  StartFilterProc m_pStartFilter = nullptr;
  StartFilterJobProc m_pStartFilterJob = nullptr;
  RVDCMSProc m_pRVDCMS = nullptr;
  StartRVDCMSProc m_pStartRVDCMS = nullptr;
  InitRVDCMSProc m_pInitRVDCMS = nullptr;
  CreateRVDCMSProc m_pCreateRVDCMS = nullptr;
  EndRVDCMSProc m_pEndRVDCMS = nullptr;
  StartColorAdjustProc m_pStartColorAdjust = nullptr;
  StartAdjustJobProc m_pStartAdjustJob = nullptr;
  CreateRGBCurveProc m_pCreateRGBCurve = nullptr;
  StartAdjustCurveJobProc m_pStartAdjustCurveJob = nullptr;
  void* m_hLibrary = nullptr;

  ADJUSTSTR m_adjustStr{};
  RVDCOLOR m_rvdColor{};
  std::string m_strInputProfile;
  std::string m_strOutputProfile;
  std::string m_strPathPrefix;
  int m_nJobNum = -1;

  // The line exchange of the open job.
  std::vector<std::uint8_t> m_pImageBuffer;
  int m_nOutLineByte = 0;
  int m_nInLineByte = 0;
  int m_nGrayBytesPerRow = 0;
  int m_nBwBytesPerRow = 0;
  CLineRing m_ring;
  std::uint8_t m_curveTable[RVD_CURVE_TABLE_SIZE] = {};
  bool m_bImageBusy = false;
};

// The colour bridge of the loaded deliverable.
extern CRVDCMSDll g_RvdCms;

// Fills the adjust parameters from the scan settings; width, height and output format are the caller's.
void SetAdjustParameter(ADJUSTPARAMETER& parameters, const _MainSetting& settings);
// Starts the colour job of a scan: one line of the scan's pixels (its lines when `byLines`), colour
// output for colour images, the caller's scale.
int ImageColorAdjustStart(const _MainSetting& settings, const _ScanParameter& scan, bool byLines, float scale,
                          CRVDCMSDll& bridge = g_RvdCms);

}  // namespace scanner
