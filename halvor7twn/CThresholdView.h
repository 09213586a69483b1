// The black-and-white threshold of the Image Quality tab: the grey strip, the slider and the field.
#pragma once

#include <string>

#include "carbon/Carbon.h"
#include "carbon/CarbonDrawing.h"
#include "scanner/MainSetting.h"

namespace halvor7twn {

// The window side of the threshold controls.
class ThresholdOwner {
 public:
  virtual ~ThresholdOwner() = default;
  // Re-applies the image-quality settings to the preview.
  virtual void ProcessImageQuality() = 0;
};

// Keeps the slider, the field and the record's nThreshold in step and has the preview reprocessed.
class CThresholdView {
 public:
  CThresholdView() = default;
  ~CThresholdView();
  CThresholdView(const CThresholdView&) = delete;
  CThresholdView& operator=(const CThresholdView&) = delete;

  // Finds the strip 'QUAL' 403, the field 401 and the slider 402; starts the one-second timer.
  void Init(ThresholdOwner* owner, WindowRef window, scanner::_MainSetting* settings);
  // Shows and stores a threshold of 1..255 (others change nothing).
  void SetThresholdValue(int n);
  // A key for the threshold field (eventNotHandledErr when the focus is elsewhere).
  OSStatus EditChanged(EventHandlerCallRef call, EventRef event);
  // Puts back the accepted text when the field's text changed without a key (a paste).
  void CheckEditTextValue();
  // Has the preview reprocessed when the slider's value changed since the last time.
  void ProcessImageQuality();
  void Draw(CGContextRef context);
  ControlRef Field() const { return m_pEditThreshold; }
  ControlRef Slider() const { return m_slider; }
  HIViewRef View() const { return m_view; }

 private:
  static void SliderFeedbackProc(ControlRef slider, ControlPartCode part);
  static void TimerActionThreshold(EventLoopTimerRef, void* self);

  HIViewRef m_view = nullptr;
  EventLoopTimerRef m_timer = nullptr;
  ControlRef m_pEditThreshold = nullptr, m_slider = nullptr;
  WindowRef m_window = nullptr;
  ThresholdOwner* m_owner = nullptr;
  scanner::_MainSetting* m_settings = nullptr;
  std::string m_remembered;
  bool m_bProcessing = false;
  SInt32 m_lastSliderValue = 0;
};

}  // namespace halvor7twn
