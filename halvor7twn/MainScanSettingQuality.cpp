// The scan-settings window's Image Quality tab: its values, its controls by image type, its defaults.
#include <string>
#include <vector>

#include "carbon/Carbon.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "scanner/MainSetting.h"

#include "halvor7twn/MainScanSettingPrivate.h"

namespace halvor7twn {

using namespace scanner;
using namespace msd;

namespace {

// The tab's controls and the image types that show them (bit 0 black and white, 1 grey, 2 colour).
struct QualityControl {
  SInt32 id;
  // A mask tested against 1 << image type, so 0b110 shows the control for types 1 and 2 and hides
  // it for type 0.
  unsigned types;
};
constexpr unsigned kGreyAndColour = 0b110, kColour = 0b100, kBlackAndWhite = 0b001;
constexpr QualityControl kQualityControls[] = {
    {1000, kGreyAndColour}, {1001, kGreyAndColour}, {1002, kGreyAndColour}, {1003, kGreyAndColour},
    {1004, kGreyAndColour}, {1005, kGreyAndColour}, {1, kGreyAndColour},    {200, kGreyAndColour},
    {201, kGreyAndColour},  {202, kGreyAndColour},  {203, kGreyAndColour},  {204, kGreyAndColour},
    {300, kGreyAndColour},  {3, kColour},           {400, kBlackAndWhite},  {401, kBlackAndWhite},
    {402, kBlackAndWhite},  {403, kBlackAndWhite},
};

float ZoneOf(const _ToneCurve& c, int zone) {
  // This order defines the zone numbers used by the fields and markers: zone 0 is the high output
  // and zone 4 the gamma. The caller must pass 0 to 4.
  const float values[5] = {c.fOutputHigh, c.fOutputLow, c.fShadow, c.fHighlight, c.fGamma};
  return values[zone];
}

void ShowAndEnable(ControlRef c, bool on) {
  if (!c) return;
  SetControlVisibility(c, on, true);
  if (on)
    EnableControl(c);
  else
    DisableControl(c);
}

}  // namespace

void MainScanSettingDlg::SetImageQualityValue(int zoneId, float value, bool setFocus) {
  std::optional<std::string> text = StoreImageQualityValue(Quality(), zoneId, value, m_acceptedTexts);
  // Without a text to show, the field, the focus and the accepted text all stay as they were.
  if (!text) return;
  const int field = FieldOfZone(zoneId);
  ControlRef edit = m_curveFields[field];
  if (!edit) return;
  if (setFocus) SetKeyboardFocus(m_pWindow, edit, kControlEditTextPart);
  std::string shown = *text;
  SetControlData(edit, 0, kControlEditTextCFStringTag, sizeof shown, &shown);
  // The accepted text is updated together with the field, because the next StoreImageQualityValue
  // call is given these texts.
  m_acceptedTexts[field] = shown;
}

void MainScanSettingDlg::ShowCurveValues() {
  // A channel number of 4 or more falls back on the first curve, which keeps the index inside the
  // four channels.
  const _ToneCurve& c = Quality().toneCurve[Quality().nColorChannel < 4 ? Quality().nColorChannel : 0];
  for (int zone = 0; zone < 5; ++zone) {
    const float v = ZoneOf(c, zone);
    // Passing false leaves the keyboard focus where it is while all five fields are filled.
    SetImageQualityValue(zone, v, false);
    m_ImageQualityView.UpdateZonePosition(zone, v);
  }
}

void MainScanSettingDlg::ShowThresholdValue(int n) {
  // Values outside 1 to 255 leave both the field and the slider unchanged.
  if (n < 1 || n > 255) return;
  if (ControlRef field = Find(m_pWindow, Sig("QUAL"), 401)) {
    std::string text = std::to_string(n);
    SetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text);
  }
  if (ControlRef slider = Find(m_pWindow, Sig("QUAL"), 402)) SetControl32BitValue(slider, n);
}

void MainScanSettingDlg::ShowImageQuality(int imageType) {
  InitChannelPopup(imageType);
  // Type 2 gives 1 << 2 = 0b100, which matches both the grey-and-colour and the colour-only
  // controls. A type outside 0 to 2 gives 0, which hides every control in the table.
  const unsigned type = imageType >= 0 && imageType <= 2 ? 1u << imageType : 0u;
  for (const QualityControl& q : kQualityControls)
    ShowAndEnable(Find(m_pWindow, Sig("QUAL"), q.id), (q.types & type) != 0);
  ControlRef sharpnessPicture = Find(m_pWindow, Sig("OPTI"), 9);
  if (imageType != 0) {
    for (ControlRef c : {m_sharpness, m_descreen, sharpnessPicture})
      if (c) EnableControl(c);
    // Reloading from the record undoes the zeros that the black-and-white branch puts into these
    // two pop-ups.
    SetPopup(m_sharpness, Options().nSharpness);
    SetPopup(m_descreen, Options().nDescreen);
    SetHIViewImages();
  } else {
    // The record keeps its choices; black and white only shows that they do not apply.
    SetPopup(m_sharpness, 0);
    SetPopup(m_descreen, 0);
    for (ControlRef c : {m_sharpness, m_descreen, sharpnessPicture})
      if (c) DisableControl(c);
    SetHIViewImages();  // the normal sharpness picture
  }
}

void MainScanSettingDlg::InitChannelPopup(int imageType) {
  MenuRef menu = m_channel ? GetControlPopupMenuHandle(m_channel) : nullptr;
  if (imageType == 0 || !menu) return;
  // Read before the items are deleted, so that the colour branch can select the same item again
  // after the rebuild.
  const SInt32 chosen = GetControl32BitValue(m_channel);
  DeleteMenuItems(menu, 1, CountMenuItems(menu));
  if (imageType == 1) {
    AppendMenuItemTextWithCFString(menu, Localized("RGB"), 0, 0, nullptr);
    SetControl32BitMaximum(m_channel, 1);
    // Grey has a single entry, so the record moves to channel 0 as well. Pop-up items count from 1
    // and channels from 0, hence the value 1 below.
    Quality().nColorChannel = 0;
    SetControl32BitValue(m_channel, 1);
    ShowCurveValues();
    return;
  }
  for (const char* key : {"RGB", "Red", "Green", "Blue"})
    AppendMenuItemTextWithCFString(menu, Localized(key), 0, 0, nullptr);
  SetControl32BitMaximum(m_channel, 4);
  SetControl32BitValue(m_channel, chosen);
}

void MainScanSettingDlg::ResetImageQuality() {
  // The channel goes back to 0 before ShowCurveValues, which reads the record to decide which
  // curve to show.
  Quality().nColorChannel = 0;
  SetControl32BitValue(m_channel, 1);
  // The curves of all channels are reset, not just the one on show.
  for (_ToneCurve& c : Quality().toneCurve) c = _ToneCurve{255, 0, 0, 255, 1.0f};
  ShowCurveValues();
  Quality().nThreshold = 127;
  Quality().bSRGBConversion = 1;
  SetControl32BitValue(m_sRGB, 1);
  // The picture is processed once, after the curves, threshold and sRGB choice are all in the
  // record.
  ProcessImageQuality();
  ShowThresholdValue(Quality().nThreshold);
}

}  // namespace halvor7twn
