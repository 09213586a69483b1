// The capabilities the data source negotiates: what each message answers and what MSG_SET changes.
#include <cstring>
#include <iterator>

#include "halvor7twn/ScanSettingCore.h"
#include "halvor7twn/TwainContainer.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainSession.h"
#include "scanner/BundleHelpers.h"
#include "scanner/HostQuirks.h"

namespace halvor7twn {

using namespace scanner;

// Answers capability requests from the host. DS_Control_Capability checks the pointer, the session
// state and the message, then Capability switches on the capability and either fills a new
// container or reads the host's and stores the choice. Choices live in several places: transfer
// mode and units in the globals here, source, image type and resolution index in the shared
// settings record, and the exact dpi in g_xResolution and g_yResolution. Refusals go through
// DS_Fail, which supplies the return code.
TW_UINT16 gTransferMode = TWSX_MEMORY;
TW_UINT16 gDefaultTransferMode = TWSX_MEMORY;
std::uint32_t g_Units = TWUN_INCHES;
// Index into g_ScanSizes, chosen again on every MSG_GET of ICAP_SUPPORTEDSIZES; the other answers
// of that capability reuse the last choice.
int g_nDefaultSupportScansize = 0;

namespace {

const TW_UINT16 g_PixelTypes[] = {TWPT_BW, TWPT_GRAY, TWPT_RGB};
constexpr TW_UINT16 g_nDefaultPixelType = TWPT_RGB;
// Entries 0 and 3 are picked by number as the metric and non-metric defaults, so reordering the
// list changes the default size.
const TW_UINT16 g_ScanSizes[] = {TWSS_A4LETTER, TWSS_A5,          TWSS_B5LETTER,
                                 TWSS_USLETTER, TWSS_USEXECUTIVE, TWSS_USLEGAL};
const TW_UINT16 g_TransferModes[] = {TWSX_NATIVE, TWSX_MEMORY};
const TW_UINT16 g_BitDepths[] = {1, 8, 24, 48};
// These are the first six table entries, which are fixed resolutions of both sources, so the list
// holds for glass and feeder alike.
constexpr int kListedResolutions = 6;  // 75 to 600 dpi
// Serves as list position, table slot and settings index at once. That works because 4 lies below
// both fixed counts, so it means 300 dpi everywhere.
constexpr int kDefaultResolutionIndex = 4;

const TW_UINT16 g_SupportedCaps[] = {
    CAP_SUPPORTEDCAPS,
    CAP_FEEDERENABLED,
    ICAP_XFERMECH,
    ICAP_PIXELFLAVOR,
    ICAP_PLANARCHUNKY,
    ICAP_COMPRESSION,
    ICAP_PHYSICALWIDTH,
    ICAP_PHYSICALHEIGHT,
    ICAP_MINIMUMHEIGHT,
    ICAP_MINIMUMWIDTH,
    ICAP_UNITS,
    CAP_DEVICEONLINE,
    CAP_AUTOFEED,
    ICAP_AUTOBRIGHT,
    ICAP_BRIGHTNESS,
    ICAP_CONTRAST,
    ICAP_HIGHLIGHT,
    ICAP_ORIENTATION,
    ICAP_SHADOW,
    ICAP_XSCALING,
    ICAP_YSCALING,
    ICAP_PIXELTYPE,
    ICAP_BITDEPTH,
    ICAP_BITDEPTHREDUCTION,
    ICAP_BITORDER,
    ICAP_HALFTONES,
    ICAP_THRESHOLD,
    ICAP_FRAMES,
    ICAP_MAXFRAMES,
    ICAP_SUPPORTEDSIZES,
    ICAP_XNATIVERESOLUTION,
    ICAP_YNATIVERESOLUTION,
    ICAP_XRESOLUTION,
    ICAP_YRESOLUTION,
    CAP_XFERCOUNT,
    ICAP_IMAGEFILEFORMAT,
    ICAP_UNDEFINEDIMAGESIZE,
    CAP_INDICATORS,
    CAP_UICONTROLLABLE,
};
static_assert(std::size(g_SupportedCaps) == 39);

const TW_UINT16 g_ImageCaptureCaps[] = {
    CAP_SUPPORTEDCAPS,      CAP_FEEDERENABLED,      CAP_XFERCOUNT,     ICAP_COMPRESSION, ICAP_PHYSICALWIDTH,
    ICAP_PHYSICALHEIGHT,    ICAP_PIXELTYPE,         ICAP_PLANARCHUNKY, ICAP_UNITS,       ICAP_XFERMECH,
    ICAP_XNATIVERESOLUTION, ICAP_YNATIVERESOLUTION, ICAP_XRESOLUTION,  ICAP_YRESOLUTION,
};
static_assert(std::size(g_ImageCaptureCaps) == 14);

// MSG_RESET is not counted as a get, although several capabilities answer it with a container too.
bool IsGet(TW_UINT16 msg) { return msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT; }

// Answers with a one-value; the request succeeds also when no handle could be had.
TW_UINT16 One(TW_CAPABILITY* cap, TW_UINT16 type, TW_UINT32 value) {
  SetupOneValue(cap, type, value);
  return TWRC_SUCCESS;
}

TW_UINT16 OneFix(TW_CAPABILITY* cap, float value) {
  return One(cap, TWTY_FIX32, FIX32ToItem(FloatToFIX32(value)));
}

// The current and default arguments are positions in the items, not values; callers convert with
// IndexOf first.
TW_UINT16 Enumeration16(TW_CAPABILITY* cap, const TW_UINT16* items, TW_UINT32 count, TW_UINT32 current,
                        TW_UINT32 def) {
  SetupEnumeration(cap, TWTY_UINT16, count, current, def, items);
  return TWRC_SUCCESS;
}

template <std::size_t N>
TW_UINT32 IndexOf(const TW_UINT16 (&list)[N], TW_UINT32 value, TW_UINT32 otherwise) {
  // The fallback keeps the position valid for the enumeration even when the value is not listed.
  for (std::size_t i = 0; i < N; ++i)
    if (list[i] == value) return static_cast<TW_UINT32>(i);
  return otherwise;
}

TW_UINT16 BadCap() { return DS_Fail(TWCC_BADCAP); }

// A MSG_SET that accepts only a one-value holding 0.
TW_UINT16 SetOnlyZero(TW_CAPABILITY* cap) {
  TW_UINT32 v = 0;
  if (GetOneValue(cap, nullptr, &v) != 0 || v != 0) return DS_Fail(TWCC_BADVALUE);
  return TWRC_SUCCESS;
}

// Takes the mode from a one-value or from an enumeration's current item, and stores it only after
// the last check, so a refused request leaves gTransferMode as it was.
TW_UINT16 SetTransferMechanism(TW_CAPABILITY* cap) {
  TW_UINT32 v = 0;
  if (cap->ConType == TWON_ONEVALUE) {
    if (GetOneValue(cap, nullptr, &v) != 0) return DS_Fail(TWCC_BADVALUE);
  } else if (cap->ConType == TWON_ENUMERATION) {
    // Room for 16 two-byte items or 32 one-byte items.
    std::uint8_t items[32];
    TW_UINT16 type = 0, count = 0, current = 0, def = 0;
    if (GetEnumeration(cap, &type, &count, &current, &def, items, sizeof items) != 0)
      return DS_Fail(TWCC_BADVALUE);
    auto item = [&](TW_UINT16 i) -> TW_UINT32 {
      if (type == TWTY_UINT16 || type == TWTY_INT16) {
        std::uint16_t x;
        // The items are raw bytes with no promised 16-bit alignment, hence the copy.
        std::memcpy(&x, items + 2 * i, 2);
        return x;
      }
      // Only 8-bit types get here, because other types are refused before the first call of this
      // lambda.
      return items[i];
    };
    if (type != TWTY_UINT16 && type != TWTY_INT16 && type != TWTY_UINT8 && type != TWTY_INT8)
      return DS_Fail(TWCC_BADVALUE);
    // The current item decides; the default is read (and must lie in the list) only when it is none.
    if (current >= count) return DS_Fail(TWCC_BADVALUE);
    v = item(current);
    // With native, file and memory listed, file current and memory default, the result is memory.
    if (v != TWSX_NATIVE && v != TWSX_MEMORY) {
      if (def >= count) return DS_Fail(TWCC_BADVALUE);
      v = item(def);
    }
  }
  if (v != TWSX_NATIVE && v != TWSX_MEMORY) return DS_Fail(TWCC_BADVALUE);
  gTransferMode = static_cast<TW_UINT16>(v);
  return TWRC_SUCCESS;
}

// The listed resolution enumeration, with the resolution in force as current when it is listed.
TW_UINT16 ResolutionEnumeration(TW_CAPABILITY* cap, TW_UINT32 current) {
  TW_UINT32 items[kListedResolutions];
  for (int i = 0; i < kListedResolutions; ++i) items[i] = FIX32ToItem(g_arrayResolution[i]);
  SetupEnumeration(cap, TWTY_FIX32, kListedResolutions, current, kDefaultResolutionIndex, items);
  return TWRC_SUCCESS;
}

// Matches by dpi rather than by index, since an index past the fixed entries depends on the
// source. Glass index 6 is 1200 dpi, which is not listed, so MSG_GET shows position 4, while
// MSG_GETCURRENT still answers 1200.
TW_UINT32 ListedResolutionIndex() {
  int slot = ResolutionSlot(SettingScanSource(), SettingResolutionIndex());
  TW_INT16 whole = g_arrayResolution[slot].Whole;
  for (int i = 0; i < kListedResolutions; ++i)
    if (g_arrayResolution[i].Whole == whole) return static_cast<TW_UINT32>(i);
  return kDefaultResolutionIndex;
}

TW_UINT16 SetResolution(TW_CAPABILITY* cap) {
  // Stays in force when the container is not a readable one-value, so such a request selects 300
  // dpi.
  TW_FIX32 value = g_arrayResolution[kDefaultResolutionIndex];
  TW_UINT32 item = 0;
  if (cap->ConType == TWON_ONEVALUE && GetOneValue(cap, nullptr, &item) == 0) value = ItemToFIX32(item);
  float dpi = FIX32ToFloat(value);
  int source = SettingScanSource();
  // The upper limit follows the source in force: 1200 dpi passes on the glass and is refused on
  // the feeder, whose limit is 600. A host should therefore choose the source first.
  if (!(dpi >= 1.0f) || dpi > static_cast<float>(MaximumResolution(source))) return DS_Fail(TWCC_BADVALUE);
  // Both axes share one resolution.
  g_xResolution = dpi;
  g_yResolution = dpi;
  // Only the whole part is looked up. A request for 350 dpi keeps 350 in both globals but stores
  // index 4, since the table has no such entry.
  int index = ResolutionIndexOf(source, value.Whole);
  SetSettingResolutionIndex(index >= 0 ? index : kDefaultResolutionIndex);
  return TWRC_SUCCESS;
}

// Relies on the caller having limited the message to the three gets, MSG_SET and MSG_RESET. The
// last return of a case therefore answers whatever its tests leave over, often MSG_GETDEFAULT and
// MSG_RESET together.
TW_UINT16 Capability(TW_UINT16 msg, TW_CAPABILITY* cap) {
  const bool get = IsGet(msg);
  switch (cap->Cap) {
    case CAP_XFERCOUNT:
      if (msg == MSG_SET) return SetOnlyZero(cap);
      // Answers 1 only for MSG_GET or MSG_GETCURRENT in state 600; default, reset and other states
      // give 0.
      return One(cap, TWTY_UINT16, (msg == MSG_GET || msg == MSG_GETCURRENT) && gCurrentState == 600 ? 1 : 0);
    case ICAP_COMPRESSION:
      if (msg == MSG_SET) return SetOnlyZero(cap);
      return One(cap, TWTY_UINT16, TWCP_NONE);
    case ICAP_PIXELTYPE:
      // The stored image types 0, 1 and 2 equal the TWAIN values for black and white, grey and
      // RGB, so they are compared without conversion.
      if (msg == MSG_GET)
        return Enumeration16(cap, g_PixelTypes, 3, IndexOf(g_PixelTypes, SettingImageType(), 2),
                             IndexOf(g_PixelTypes, g_nDefaultPixelType, 2));
      if (msg == MSG_GETCURRENT) return One(cap, TWTY_UINT16, static_cast<TW_UINT32>(SettingImageType()));
      if (msg == MSG_SET) {
        TW_UINT32 v = 0;
        // A value of 3 or more becomes colour; an unreadable container changes nothing and still
        // succeeds.
        if (GetOneValue(cap, nullptr, &v) == 0) SetSettingImageType(v < 3 ? static_cast<int>(v) : 2);
        return TWRC_SUCCESS;
      }
      return One(cap, TWTY_UINT16, g_nDefaultPixelType);
    case ICAP_UNITS:
      if (msg == MSG_SET) {
        TW_UINT32 v = 0;
        if (GetOneValue(cap, nullptr, &v) == 0) g_Units = v;
        return TWRC_SUCCESS;
      }
      return One(cap, TWTY_UINT16, TWUN_INCHES);
    case ICAP_XFERMECH:
      if (msg == MSG_GET)
        return Enumeration16(cap, g_TransferModes, 2, IndexOf(g_TransferModes, gTransferMode, 1),
                             IndexOf(g_TransferModes, gDefaultTransferMode, 1));
      if (msg == MSG_GETCURRENT) return One(cap, TWTY_UINT16, gTransferMode);
      if (msg == MSG_SET) return SetTransferMechanism(cap);
      // MSG_GETDEFAULT shares the return below but must not alter the mode.
      if (msg == MSG_RESET) gTransferMode = gDefaultTransferMode;
      return One(cap, TWTY_UINT16, gDefaultTransferMode);
    case CAP_FEEDERENABLED:
      if (msg == MSG_SET) {
        TW_UINT32 v = 0;
        if (GetOneValue(cap, nullptr, &v) == 0)
          SetSettingScanSource(static_cast<std::int32_t>(v) > 0 ? 1 : 0);
        return TWRC_SUCCESS;
      }
      return One(cap, TWTY_BOOL, 1);
    case CAP_FEEDERLOADED:
      if (msg == MSG_SET) return BadCap();
      return One(cap, TWTY_BOOL, 1);
    case CAP_SUPPORTEDCAPS:
      if (msg != MSG_GET) return BadCap();
      // Such hosts get the 14-entry list instead of the 39-entry one.
      if (CurrentHostQuirks().shortCapabilityList)
        SetupArray(cap, TWTY_UINT16, std::size(g_ImageCaptureCaps), g_ImageCaptureCaps);
      else
        SetupArray(cap, TWTY_UINT16, std::size(g_SupportedCaps), g_SupportedCaps);
      return TWRC_SUCCESS;
    case CAP_AUTOFEED:
      if (msg == MSG_SET) {
        SetSettingScanSource(1);  // whatever the value
        return TWRC_SUCCESS;
      }
      return One(cap, TWTY_BOOL, 0);
    case CAP_INDICATORS:
      if (msg == MSG_GET) return One(cap, TWTY_BOOL, 1);
      if (msg == MSG_SET) return TWRC_SUCCESS;
      return BadCap();
    case CAP_UICONTROLLABLE:
      if (msg == MSG_GET) return One(cap, TWTY_BOOL, 1);
      return BadCap();
    case ICAP_PHYSICALWIDTH:
      if (msg == MSG_SET) return BadCap();
      return OneFix(cap, 8.5f);
    case ICAP_PHYSICALHEIGHT:
      if (msg == MSG_SET) return BadCap();
      return OneFix(cap, 11.69f);
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
      if (msg == MSG_GET) return ResolutionEnumeration(cap, ListedResolutionIndex());
      if (msg == MSG_GETCURRENT) {
        int slot = ResolutionSlot(SettingScanSource(), SettingResolutionIndex());
        return One(cap, TWTY_FIX32, FIX32ToItem(g_arrayResolution[slot]));
      }
      if (msg == MSG_GETDEFAULT)
        return One(cap, TWTY_FIX32, FIX32ToItem(g_arrayResolution[kDefaultResolutionIndex]));
      if (msg == MSG_SET) return SetResolution(cap);
      // Only MSG_RESET reaches this point; the stored index returns to 300 dpi under either
      // source.
      SetSettingResolutionIndex(kDefaultResolutionIndex);
      return ResolutionEnumeration(cap, kDefaultResolutionIndex);
    case ICAP_BITORDER:
      if (msg == MSG_SET) return BadCap();
      return One(cap, TWTY_UINT16, TWBO_MSBFIRST);
    case ICAP_PIXELFLAVOR:
      if (msg == MSG_SET) return TWRC_SUCCESS;
      return One(cap, TWTY_UINT16, TWPF_CHOCOLATE);
    case ICAP_PLANARCHUNKY:
      // Refuses MSG_RESET as well as MSG_SET.
      if (!get) return BadCap();
      return One(cap, TWTY_UINT16, TWPC_CHUNKY);
    case ICAP_SUPPORTEDSIZES:
      if (msg == MSG_SET) return BadCap();
      if (msg == MSG_GET) {
        // Metric locales get the A4 entry, others US Letter.
        g_nDefaultSupportScansize = LocaleUsesMetricSystem() ? 0 : 3;
        auto index = static_cast<TW_UINT32>(g_nDefaultSupportScansize);
        return Enumeration16(cap, g_ScanSizes, std::size(g_ScanSizes), index, index);
      }
      return One(cap, TWTY_UINT16, g_ScanSizes[g_nDefaultSupportScansize]);
    case ICAP_BITDEPTH:
      // Position 2 is 24 bits, as both current and default.
      if (msg == MSG_GET) return Enumeration16(cap, g_BitDepths, std::size(g_BitDepths), 2, 2);
      if (msg == MSG_SET) return TWRC_SUCCESS;  // read and not stored
      return BadCap();
    case ICAP_MINIMUMHEIGHT:
    case ICAP_MINIMUMWIDTH:
      if (msg == MSG_SET) return BadCap();
      return OneFix(cap, 1.0f);
    default:
      return BadCap();
  }
}

}  // namespace

TW_UINT16 DS_Control_Capability(TW_IDENTITY*, TW_UINT16 msg, TW_CAPABILITY* cap) {
  if (cap == nullptr) return DS_Fail(TWCC_BADVALUE);
  if (msg == MSG_SET || msg == MSG_RESET) {
    // Changes are accepted in state 400 only, while reads pass in every state but 300. The
    // transfer count depends on that, since it is read in state 600.
    if (gCurrentState != 400) return DS_Fail(TWCC_SEQERROR);
  } else if (gCurrentState == 300) {
    return DS_Fail(TWCC_SEQERROR);
  }
  // The state is checked first, so an unknown message in state 300 reports a sequence error rather
  // than a bad protocol.
  if (!IsGet(msg) && msg != MSG_SET && msg != MSG_RESET) return DS_Fail(TWCC_BADPROTOCOL);
  if (msg == MSG_SET && cap->hContainer == nullptr) return DS_Fail(TWCC_BADVALUE);
  // Must come before Capability: if the answer fails, the cleanup below then frees only a
  // container made here, never a handle the host left in the field. A MSG_SET container is the
  // host's and is not freed here.
  if (msg != MSG_SET) cap->hContainer = nullptr;  // the container we answer with is new
  TW_UINT16 rc = Capability(msg, cap);
  if (rc != TWRC_SUCCESS && msg != MSG_SET) FreeContainer(cap);  // a failed answer leaves nothing behind
  return rc;
}

}  // namespace halvor7twn
