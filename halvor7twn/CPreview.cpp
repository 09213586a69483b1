// The preview pane: layout, the preview scan into its slot, the adjusted image, drawing, zoom and mouse.
#include "halvor7twn/CPreview.h"

#include <algorithm>
#include <cstring>

#include "carbon/CarbonEvents.h"

namespace halvor7twn {

namespace {

// Runs a preview scan into the pixel slot of the current source, wraps the slot as an image,
// adjusts it with the owner's settings and draws it with the zone tracker and the ruler on top.
// Redraws during the scan wrap the pixels as they stand; afterwards ProcessPreviewImage builds the
// shown pixels from the neutral ones. The zoom object holds scale and offset, and a change there
// goes through SyncBars or OffsetChanged to the scroll bars, the tracker and the screen. Init has
// to find the view before anything is drawn or the mouse is followed.
constexpr OSType kThisTag = FOUR("this");

ControlRef FindMain(WindowRef w, SInt32 id) {
  ControlID cid{FOUR("MAIN"), id};
  ControlRef c = nullptr;
  return w && GetControlByID(w, &cid, &c) == noErr ? c : nullptr;
}

OSStatus DrawEventHandler(EventHandlerCallRef, EventRef event, void* self) {
  CGContextRef context = nullptr;
  OSStatus err = GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof context,
                                   nullptr, &context);
  if (err != noErr) return err;
  static_cast<CPreview*>(self)->Draw(context);
  return noErr;
}

// Carbon passes only the bar and the part, so the preview is found through the pointer Init stored
// on the bar as a property; a bar without it is ignored.
void ActionScrollProc(ControlRef bar, ControlPartCode part) {
  CPreview* preview = nullptr;
  UInt32 size = 0;
  if (GetControlProperty(bar, 0, kThisTag, sizeof preview, &size, &preview) != noErr || !preview) return;
  preview->ScrollAction(bar, part);
}

}  // namespace

CPreview::CPreview() : m_device(MakeBridgePreviewDevice()) {}

// The images read the slots' pixels in place, so they are released here, before the slots go with
// the other members.
CPreview::~CPreview() {
  for (CGImageRef& image : m_images)
    if (image) CGImageRelease(image);
  for (ImageCursorRef cursor : m_cursors)
    if (cursor) ReleaseImageCursor(cursor);
}

// Cursors already loaded are kept, so a later call tries only those that are absent.
void CPreview::LoadCursor(const std::string& folder) {
  static const char* const kFiles[3] = {"ZoomLimitCursor.png", "ZoomInCursor.png", "ZoomOutCursor.png"};
  for (int i = 0; i < 3; ++i) {
    if (m_cursors[i]) continue;
    CGImageSourceRef source = CGImageSourceCreateWithURL(folder + "/" + kFiles[i], nullptr);
    if (!source) continue;
    if (CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr)) {
      m_cursors[i] = CreateImageCursor(image, CGPointMake(7, 7));
      CGImageRelease(image);
    }
    CGImageSourceRelease(source);
  }
}

void CPreview::Init(PreviewWindowOwner* owner, const std::string& resourcesFolder, WindowRef window,
                    scanner::_MainSetting* settings) {
  m_owner = owner;
  m_settings = settings;
  if (settings) m_nSlot = settings->basicScanning.nScanSource;
  m_tracker.LoadCursor(resourcesFolder);
  LoadCursor(resourcesFolder);
  // Without the view, the owner, settings and cursors are in place but no bars or handler; Draw
  // and MouseEventHandler then return at once.
  if (!window || HIViewFindByID(HIViewGetRoot(window), HIViewID{FOUR("MAIN"), 11}, &m_view) != noErr) {
    m_view = nullptr;
    return;
  }
  CGRect b{};
  HIViewGetBounds(m_view, &b);
  const int w = static_cast<int>(b.size.width), h = static_cast<int>(b.size.height);
  m_tracker.Init(owner, m_view, Rect{22, 21, static_cast<SInt16>(h - 2), static_cast<SInt16>(w - 3)});
  m_ruler.Init(m_view, 20, static_cast<float>(w - 24), static_cast<float>(h - 24), settings);
  m_zoom = PreviewZoom(w - 24, h - 24);
  m_zoom.SetSource(m_nSlot == 1 ? 1 : 0);
  m_horizontal = FindMain(window, 12);
  m_vertical = FindMain(window, 13);
  // The bars and the draw handler keep this address, so the object may not move or go away while
  // they can still call it.
  CPreview* self = this;
  for (ControlRef bar : {m_horizontal, m_vertical}) {
    if (!bar) continue;
    SetControl32BitMinimum(bar, 0);
    SetControlProperty(bar, 0, kThisTag, sizeof self, &self);
    SetControlAction(bar, ActionScrollProc);
  }
  m_zoom.SetScrollBar({0, 0});
  SyncBars();
  static const EventTypeSpec draw{kEventClassControl, kEventControlDraw};
  InstallEventHandler(GetControlEventTarget(m_view), DrawEventHandler, 1, &draw, this, nullptr);
}

void CPreview::SyncBars() {
  auto lay = [](ControlRef bar, const ScrollAxis& axis) {
    if (!bar) return;
    // The maximum goes first, because a bar limits a new value to the maximum it has at that
    // moment.
    SetControl32BitMaximum(bar, axis.maximum);
    SetControl32BitValue(bar, axis.value);
    SetControlViewSize(bar, axis.page);
  };
  lay(m_horizontal, m_zoom.Horizontal());
  lay(m_vertical, m_zoom.Vertical());
  OffsetChanged();
}

void CPreview::OffsetChanged() {
  m_tracker.SetOffset(CGPointMake(m_zoom.OffsetX(), m_zoom.OffsetY()));
  UpdatePreView();
}

void CPreview::UpdatePreView() {
  if (m_view) HIViewSetNeedsDisplay(m_view, true);
}

void CPreview::SetActivated(bool active) {
  if (m_view) HIViewSetActivated(m_view, active);
  m_tracker.Deactivated(!active);
}

bool CPreview::PreviewScan(_ScanParameter* parameters, bool network, char* address) {
  m_zoom.SetSource(m_nSlot == 1 ? 1 : 0);
  m_zoom.Reset();
  SyncBars();
  m_nMode = 0;
  m_tracker.SetScale(1);
  if (m_owner) {
    m_owner->SetBevelButtonValue(0);
    m_owner->EnableEnlargeAndReduceButton(true, false);
    m_owner->SetTrackerZone();
  }
  m_nSlot = SlotIndex(m_nSlot);
  PreviewSlot& slot = m_slots[m_nSlot];
  // The image has to go before slot.Clear(), since it reads the slot's pixels and holds no copy.
  if (m_images[m_nSlot]) {
    CGImageRelease(m_images[m_nSlot]);
    m_images[m_nSlot] = nullptr;
  }
  slot.Clear();
  // By now the old preview is gone, so a false from here leaves the slot empty.
  if (!parameters || !m_device) return false;
  m_bCancel = false;
  m_nRedraws = 0;
  PreviewHooks hooks;
  hooks.setAdjustParameter = [this](scanner::ADJUSTPARAMETER& p) {
    if (m_owner) m_owner->SetAdjustParameter(p);
  };
  hooks.redraw = [this] {
    ++m_nRedraws;
    CreatePreviewImage();
    UpdatePreView();
    DrainEventQueue();
  };
  // Passed by address so that a cancel made during the scan can be seen; it was cleared above so
  // that an earlier one does not count.
  hooks.cancel = &m_bCancel;
  m_tracker.SetScanningFlag(true);
  const bool ok = RunPreviewScan(*m_device, *parameters, network, address, slot, hooks);
  // Cleared before the result is tested, so a failed scan leaves the flag off as well.
  m_tracker.SetScanningFlag(false);
  if (!ok) {
    UpdatePreView();
    return false;
  }
  m_bPreviewExists = true;
  // The shown image starts from the neutral one adjusted with the current settings.
  ProcessPreviewImage();
  return true;
}

// Wraps the slot's pixels, three 8-bit components each, without copying them; with no release
// callback the slot stays their owner. The image keeps its own references to the provider and the
// colour space, so both are released at the end. An empty slot leaves the image as it is.
void CPreview::CreatePreviewImage() {
  PreviewSlot& slot = m_slots[CurrentSlot()];
  CGImageRef& image = m_images[CurrentSlot()];
  if (!slot.image || slot.imageSize == 0) return;
  if (image) CGImageRelease(image);
  CGDataProviderRef provider =
      CGDataProviderCreateWithData(nullptr, slot.image.get(), slot.imageSize, nullptr);
  CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB);
  image = CGImageCreate(slot.width, slot.height, 8, 24, slot.bytesPerRow, space, kCGImageAlphaNone, provider,
                        nullptr, false, kCGRenderingIntentDefault);
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
}

void CPreview::ProcessPreviewImage() {
  PreviewSlot& slot = m_slots[CurrentSlot()];
  if (!slot.source || !slot.image || !m_device) return;
  // Starting from the neutral pixels each time keeps one adjustment from being applied on top of
  // the last.
  std::memcpy(slot.image.get(), slot.source.get(), slot.imageSize);
  scanner::ADJUSTPARAMETER p{};
  if (m_owner) m_owner->SetAdjustParameter(p);
  // Set after the owner's call, so that these three hold whatever the owner filled in.
  p.nWidth = static_cast<std::int32_t>(slot.width);
  p.nHeight = static_cast<std::int32_t>(slot.height);
  p.nOutputFormat = 2;
  m_device->ColorAdjust(slot.image.get(), &p);
  ++m_nProcessed;
  CreatePreviewImage();
  CreateGraysValue();
  UpdatePreView();
}

// Compares the channel, threshold, conversion flag and curves byte by byte with those last
// applied, and skips the work when nothing differs. PreviewScan calls ProcessPreviewImage
// directly, as new pixels need adjusting even with unchanged settings.
void CPreview::ProcessImageQuality() {
  if (!m_bPreviewExists || !m_settings) return;
  const scanner::_ImageQuality& q = m_settings->imageQuality;
  std::array<std::uint8_t, 3 + sizeof q.toneCurve> now{};
  now[0] = q.nColorChannel;
  now[1] = q.nThreshold;
  now[2] = q.bSRGBConversion;
  std::memcpy(now.data() + 3, q.toneCurve, sizeof q.toneCurve);
  if (now == m_lastQuality) return;
  ProcessPreviewImage();
  m_lastQuality = now;
}

void CPreview::CreateGraysValue() {
  const int type = m_settings ? m_settings->basicScanning.nImageType : 2;
  const int channel = m_settings ? m_settings->imageQuality.nColorChannel : 0;
  m_grays = PreviewHistogram(m_slots[CurrentSlot()], type, channel);
  if (m_owner) m_owner->UpdateImageQualityView();
}

int CPreview::GetScanZone(CGRect* zone, int source, int size) {
  m_nSlot = source;
  return m_tracker.GetTrackerZone(zone, source, size);
}

void CPreview::SetTrackerZone(int source, int size, float x, float y, float width, float height) {
  m_nSlot = source;
  m_zoom.SetSource(source == 1 ? 1 : 0);
  m_zoom.SetScrollBar({0, 0});
  SyncBars();
  m_tracker.SetTrackerZone(source, size, x, y, width, height);
}

void CPreview::SetEnlargeAndReduceFlag(int mode) {
  if (mode == m_nMode) return;
  m_nMode = mode;
}

// An unchanged scale means the zoom did nothing, and the bars, tracker and buttons are left alone.
// Otherwise the bars and the tracker's scale are brought up to date before the owner sets the zone
// again; at the limit the enlarge button is turned off.
float CPreview::Enlarge(Point anchor) {
  const float before = m_zoom.Scale();
  const float scale = m_zoom.Enlarge(anchor);
  if (scale == before) return scale;
  SyncBars();
  m_tracker.SetScale(scale);
  if (m_owner) {
    m_owner->SetTrackerZone();
    m_owner->EnableEnlargeAndReduceButton(!m_zoom.Limit(), true);
  }
  return scale;
}

float CPreview::Reduce(Point anchor) {
  const float before = m_zoom.Scale();
  const float scale = m_zoom.Reduce(anchor);
  if (scale == before) return scale;
  SyncBars();
  m_tracker.SetScale(scale);
  if (m_owner) {
    m_owner->SetTrackerZone();
    m_owner->EnableEnlargeAndReduceButton(true, !m_zoom.Limit());
  }
  return scale;
}

void CPreview::ScrollAction(ControlRef bar, ControlPartCode part) {
  const bool horizontal = bar == m_horizontal;
  if (!horizontal && bar != m_vertical) return;
  ScrollAxis& axis = horizontal ? m_zoom.Horizontal() : m_zoom.Vertical();
  // The thumb reports the value it was dragged to; the arrows and pages move from the bar's value.
  axis.value = GetControl32BitValue(bar);
  m_zoom.Action(horizontal, part);
  SetControl32BitValue(bar, axis.value);
  OffsetChanged();
}

int CPreview::MoveHorizScrollerBar(int delta) {
  const int moved = m_zoom.MoveHorizScrollerBar(delta);
  if (m_horizontal) SetControl32BitValue(m_horizontal, m_zoom.Horizontal().value);
  OffsetChanged();
  return moved;
}

int CPreview::MoveVertScrollerBar(int delta) {
  const int moved = m_zoom.MoveVertScrollerBar(delta);
  if (m_vertical) SetControl32BitValue(m_vertical, m_zoom.Vertical().value);
  OffsetChanged();
  return moved;
}

// Uses the same hit test as a click in MouseEventHandler, so a zoom cursor shows just where a
// click would zoom. The limit cursor comes first, then the one for the mode, and the arrow when
// neither was loaded.
void CPreview::SetEnlargeAndReduceCursor(int mode, Point point) {
  if (m_tracker.HitTest(point) >= -1) {
    if (m_zoom.Limit() && m_cursors[0]) {
      SetImageCursor(m_cursors[0]);
      return;
    }
    if (m_cursors[mode == 1 ? 1 : 2]) {
      SetImageCursor(m_cursors[mode == 1 ? 1 : 2]);
      return;
    }
  }
  SetThemeCursor(kThemeArrowCursor);
}

OSStatus CPreview::MouseEventHandler(WindowRef window, UInt32 kind) {
  if (m_bInMouse || !window || !m_view) return eventNotHandledErr;
  m_bInMouse = true;
  SetPort(GetWindowPort(window));
  Point mouse;
  GetMouse(&mouse);
  CGRect frame{};
  HIViewGetBounds(m_view, &frame);
  HIViewConvertRect(&frame, m_view, nullptr);
  const Point point{static_cast<SInt16>(mouse.v - frame.origin.y),
                    static_cast<SInt16>(mouse.h - frame.origin.x)};
  if (kind == kEventMouseUp || kind == kEventMouseMoved) {
    if (m_nMode != 0)
      SetEnlargeAndReduceCursor(m_nMode, point);
    else
      m_tracker.SetCursor(point);
  } else if (kind == kEventMouseDown) {
    if (m_nMode != 0) {
      if (m_tracker.HitTest(point) >= -1) {
        if (m_nMode == 1)
          Enlarge(point);
        else
          Reduce(point);
        // The click may have reached the limit, so the cursor is chosen again at once.
        SetEnlargeAndReduceCursor(m_nMode, point);
      }
    } else {
      m_tracker.Track(static_cast<int>(frame.origin.x), static_cast<int>(frame.origin.y), point, this);
    }
  }
  m_bInMouse = false;
  return eventNotHandledErr;
}

void CPreview::Draw(CGContextRef c) {
  if (!c || !m_view) return;
  CGRect b{};
  HIViewGetBounds(m_view, &b);
  const bool feeder = CurrentSlot() == 1;
  const float s = m_zoom.Scale();
  const double ox = m_zoom.OffsetX(), oy = m_zoom.OffsetY();
  CGRect page = CGRectMake(b.origin.x + 20.5, b.origin.y + 20.5, b.size.width - 21, b.size.height - 21);
  if (feeder) page.size.width = (b.size.width - 21) * 85 / 101.8;
  const int visibleW = m_zoom.VisibleWidth(), visibleH = m_zoom.Vertical().page;
  CGImageRef image = m_images[CurrentSlot()];
  if (image) {
    const double iw = static_cast<double>(CGImageGetWidth(image)),
                 ih = static_cast<double>(CGImageGetHeight(image));
    // The start of the visible part in image pixels. With scale 2, an offset of -100, a visible
    // width of 300 and an image 601 wide, sx is 50 * 601 / 300.5 = 100 and sw is 300.5, so half
    // the image fills the page from pixel 100 on.
    const double sx = -ox / s * iw / (visibleW + 0.5), sy = -oy / s * ih / (visibleH + 0.5);
    const double sw = iw / s, sh = ih / s;
    // The whole image placed so that the source rectangle falls on the page area, clipped to it.
    const double kx = page.size.width / sw, ky = page.size.height / sh;
    CGContextSaveGState(c);
    CGContextClipToRect(c, page);
    const CGRect placed = CGRectMake(page.origin.x - sx * kx, page.origin.y - sy * ky, iw * kx, ih * ky);
    HIViewDrawCGImage(c, &placed, image);  // the view's way up
    CGContextRestoreGState(c);
  }
  // The red frame of the page, white while there is no image.
  CGContextSaveGState(c);
  CGContextSetShouldAntialias(c, false);
  // Clipped before the translation, so the clip stays on the view while the frame moves with the
  // scroll offset.
  CGContextClipToRect(c, b);
  CGContextTranslateCTM(c, ox, oy);
  const double wp = feeder ? b.size.width * 85 / 101.8 : b.size.width, h = b.size.height;
  // A wp of 324 gives a frame 322 * 2 = 644 wide at scale 2 and 321 * 4 + 2 = 1286 at scale 4.
  CGRect frame = s < 3 ? CGRectMake(b.origin.x, b.origin.y, (wp - s) * s, s * (h - s))
                       : CGRectMake(b.origin.x, b.origin.y, (wp - 3) * s + 2, 2 + s * (h - 3));
  if (!image) {
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, frame);
  }
  CGContextSetRGBStrokeColor(c, 1, 0, 0, 1);
  CGContextSetLineWidth(c, 2);
  CGContextStrokeRect(c, frame);
  CGContextRestoreGState(c);
  m_tracker.Draw(c, b);
  m_ruler.Draw(c, m_owner ? m_owner->RulerUnit() : m_ruler.Unit(), s, static_cast<float>(ox),
               static_cast<float>(oy));
}

}  // namespace halvor7twn
