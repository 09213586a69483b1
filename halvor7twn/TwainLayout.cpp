// Image layout, memory set-up and image information: what the host learns before it takes an image.
#include "halvor7twn/ScanSettingCore.h"
#include "halvor7twn/TwainContainer.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainSession.h"
#include "halvor7twn/TwainTransfer.h"

namespace halvor7twn {

using namespace scanner;

namespace {

// Tells the host the frame, the buffer sizes and the image description, and lets it change the
// frame. Requests are checked for message, then pointer, then state, so the condition code names
// the first of these that fails. The frame is shared through ImageLayout and kept in inches,
// whatever unit the host sets it in; it can change only in state 400, before the source is
// enabled.
bool InStates400To600() { return gCurrentState >= 400 && gCurrentState <= 600; }

}  // namespace

TW_UINT16 DS_Image_ImageLayout(TW_IDENTITY*, TW_UINT16 msg, TW_IMAGELAYOUT* layout) {
  if (msg != MSG_GET && msg != MSG_GETDEFAULT && msg != MSG_SET && msg != MSG_RESET)
    return DS_Fail(TWCC_BADPROTOCOL);
  if (layout == nullptr) return DS_Fail(TWCC_BADVALUE);
  switch (msg) {
    case MSG_GET:
      if (!InStates400To600()) return DS_Fail(TWCC_SEQERROR);
      if (!CheckDeviceForLayout()) return DS_Fail(TWCC_SEQERROR);
      *layout = ImageLayout;
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
      // No device check here, as the default is a constant.
      if (!InStates400To600()) return DS_Fail(TWCC_SEQERROR);
      *layout = GetDefaultImageLayout();
      return TWRC_SUCCESS;
    case MSG_SET: {
      if (gCurrentState != 400) return DS_Fail(TWCC_SEQERROR);
      // Takes over the host's document, page and frame numbers; the frame itself is replaced
      // below.
      ImageLayout = *layout;
      float left = FIX32ToFloat(layout->Frame.Left), top = FIX32ToFloat(layout->Frame.Top);
      float right = FIX32ToFloat(layout->Frame.Right), bottom = FIX32ToFloat(layout->Frame.Bottom);
      // Brings the edges to inches before the limits apply: 21 cm becomes 8.27, and 2550 pixels at
      // 300 per inch become 8.5. Any other unit is taken as inches already.
      if (g_Units == TWUN_CENTIMETERS) {
        left /= 2.54f, top /= 2.54f, right /= 2.54f, bottom /= 2.54f;
      } else if (g_Units == TWUN_PIXELS) {
        left /= g_xResolution, right /= g_xResolution;
        top /= g_yResolution, bottom /= g_yResolution;
      }
      if (left < 0) left = 0;
      if (top < 0) top = 0;
      if (right > 8.5f) right = 8.5f;
      // The limit depends on the scan source set at this moment: a bottom edge of 14 inches stays
      // whole for source 1 and is cut to 11.69 for the others.
      float longest = SettingScanSource() == 1 ? 14.0f : 11.69f;
      if (bottom > longest) bottom = longest;
      ImageLayout.Frame.Left = FloatToFIX32(left);
      ImageLayout.Frame.Top = FloatToFIX32(top);
      ImageLayout.Frame.Right = FloatToFIX32(right);
      ImageLayout.Frame.Bottom = FloatToFIX32(bottom);
      return TWRC_SUCCESS;
    }
    default:  // MSG_RESET
      if (gCurrentState != 400) return DS_Fail(TWCC_SEQERROR);
      ImageLayout = GetDefaultImageLayout();
      *layout = ImageLayout;
      return TWRC_SUCCESS;
  }
}

TW_UINT16 DS_Control_SetupMemXfer(TW_IDENTITY*, TW_UINT16 msg, TW_SETUPMEMXFER* setup) {
  if (msg != MSG_GET) return DS_Fail(TWCC_BADPROTOCOL);
  if (setup == nullptr) return DS_Fail(TWCC_BADVALUE);
  if (!InStates400To600()) return DS_Fail(TWCC_SEQERROR);
  setup->MinBufSize = 16384;
  setup->MaxBufSize = 10'240'000;
  setup->Preferred = 10'240'000;
  return TWRC_SUCCESS;
}

TW_UINT16 DS_Image_ImageInfo(TW_IDENTITY*, TW_UINT16 msg, TW_IMAGEINFO* info) {
  if (msg != MSG_GET) return DS_Fail(TWCC_BADPROTOCOL);
  if (info == nullptr) return DS_Fail(TWCC_BADVALUE);
  // Tested ahead of the state check, so this answer is given in whatever state the source is.
  if (g_bGIMPClosed) {
    // The user closed the window of a host without a bundle identifier: a stand-in description.
    if (g_pMainScanSettingDlg != nullptr) {
      g_pMainScanSettingDlg->CloseWindow();
      delete g_pMainScanSettingDlg;
      // Must be null after the delete, since the next MSG_ENABLEDS makes a new object, and clears
      // g_bGIMPClosed, only when it finds none.
      g_pMainScanSettingDlg = nullptr;
    }
    // State 500 lets a following MSG_DISABLEDS succeed, as it fails at 400 or below.
    gCurrentState = 500;
    *info = TW_IMAGEINFO{};
    info->XResolution.Whole = 300;
    info->YResolution.Whole = 300;
    info->ImageWidth = 100;
    info->ImageLength = 100;
    info->SamplesPerPixel = 3;
    for (auto& b : info->BitsPerSample) b = 8;
    info->BitsPerPixel = 24;
    info->Planar = 0;
    info->PixelType = TWPT_RGB;
    info->Compression = TWCP_NONE;
    return TWRC_SUCCESS;
  }
  if (gCurrentState != 600) return DS_Fail(TWCC_SEQERROR);
  if (g_pMainScanSettingDlg == nullptr) return TWRC_SUCCESS;
  g_pMainScanSettingDlg->GetImageInfo(info);
  // These two rotations exchange the sides, so the host must be told the turned size: 2480 by 3508
  // is reported as 3508 by 2480.
  if (SettingRotation() == 1 || SettingRotation() == 2) {
    TW_INT32 w = info->ImageWidth;
    info->ImageWidth = info->ImageLength;
    info->ImageLength = w;
  }
  return TWRC_SUCCESS;
}

}  // namespace halvor7twn
