// What the scan-settings window's files share: control lookup, the record's parts, the paper sizes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "carbon/Carbon.h"
#include "halvor7twn/ScanSettingCore.h"

namespace halvor7twn::msd {

constexpr OSType Sig(const char (&s)[5]) { return FOUR(s); }

inline ControlRef Find(WindowRef w, OSType signature, SInt32 id) {
  ControlID cid{signature, id};
  ControlRef c = nullptr;
  return GetControlByID(w, &cid, &c) == noErr ? c : nullptr;
}

inline scanner::_BasicScanning& Basic() { return MainScanSettingCore::m_MainSettings.basicScanning; }
inline scanner::_ImageQuality& Quality() { return MainScanSettingCore::m_MainSettings.imageQuality; }
inline scanner::_ImageOptions& Options() { return MainScanSettingCore::m_MainSettings.imageOptions; }

// The paper sizes of each source: {millimetres, width, height}; the entry after the fixed ones is Custom.
struct PaperSize {
  bool millimetres;
  float width, height;
};
inline constexpr PaperSize kPaperSizes[2][8] = {{{true, 210, 297},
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
inline int CustomSizeIndex(int source) { return source == 1 ? 7 : 5; }
inline float WidthInches(const PaperSize& p) { return p.millimetres ? p.width / 25.4f : p.width; }
inline float HeightInches(const PaperSize& p) { return p.millimetres ? p.height / 25.4f : p.height; }

// The keys of the window's pop-up texts, in item order, and the 21 erase-size texts.
struct PopupKeys {
  const std::vector<std::string>&scanSource, &colorMode, &glassSizes, &feederSizes, &colorChannel, &sharpness,
      &descreen, &rotation;
};
const PopupKeys& Keys();
std::vector<std::string> EraseSizeTexts();

// The process's one window timer (installed when the window is built, removed with the window).
extern EventLoopTimerRef g_windowTimer;
// The window's input method is put back (recorded only: the system's switching stays its own).
void im_on_window_switch(int state);

}  // namespace halvor7twn::msd
