// What the preview pane's parts (tracker, rulers, tone-curve view) ask of the window that holds them.
#pragma once

namespace halvor7twn {

// The window side of the preview pane: size texts, the Custom size and the scroll bars.
class PreviewOwner {
 public:
  virtual ~PreviewOwner() = default;
  // Recomputes the window's width, height and data-size texts from the scan area.
  virtual void CalculateScanSize() {}
  // Switches the scan size to the source's Custom entry and takes the tracker's zone as its area.
  virtual void ChangeToCustomSize() {}
};

// The preview's scroll bars as the tracker's auto-scroll moves them.
class TrackerScroller {
 public:
  virtual ~TrackerScroller() = default;
  // Moves the bar by the pixels given (clamped to its range); answers the distance moved.
  virtual int MoveHorizScrollerBar(int delta) = 0;
  virtual int MoveVertScrollerBar(int delta) = 0;
};

}  // namespace halvor7twn
