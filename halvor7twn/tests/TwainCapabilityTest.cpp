// Capability negotiation: every capability under every message, the resolution rules and the host lists.
#include "TestSupport.h"
#include "TwainTestSupport.h"
#include "halvor7twn/TwainSession.h"

using namespace halvor7twn;
using namespace scanner;

using namespace twaintest;

namespace {

// Expected values take the same route through float and TW_FIX32 as the source's own, so they can
// be compared bit for bit. 8.5 becomes whole part 8 and fraction 0.5 * 65536 = 32768.
TW_UINT32 Fix(double v) { return FIX32ToItem(FloatToFIX32(static_cast<float>(v))); }

// What one answer holds: container type, item type, the items (one-value: one), enumeration indexes.
struct Answer {
  TW_UINT16 rc = TWRC_SUCCESS;
  TW_UINT16 cc = TWCC_SUCCESS;
  // Stays 0 when the call returned no container, which is how a refused request is told from an
  // answered one.
  TW_UINT16 conType = 0;
  TW_UINT16 itemType = 0;
  std::vector<TW_UINT32> items;
  // Positions in items, not values. They stay 0 for one-value and array containers, which carry no
  // such fields.
  TW_UINT32 current = 0, def = 0;
};

// Sends one capability request and unpacks whatever container comes back. The condition code is
// read straight after the call, before anything else can change it. The container is freed here
// once its contents are copied, so the caller gets plain data to compare.
Answer Ask(Source& src, TW_UINT16 capId, TW_UINT16 msg) {
  TW_CAPABILITY cap{};
  cap.Cap = capId;
  cap.ConType = TWON_DONTCARE16;
  Answer a;
  a.rc = src.Call(DG_CONTROL, DAT_CAPABILITY, msg, &cap);
  a.cc = src.Condition();
  TW_HANDLE h = cap.hContainer;
  if (h == nullptr) return a;
  a.conType = cap.ConType;
  const auto* p = static_cast<const std::uint8_t*>(twain::HandleLock(h));
  // The fields are packed without padding: the item type takes bytes 0 and 1, so what follows
  // starts at offset 2. Copying with memcpy avoids misaligned reads.
  std::memcpy(&a.itemType, p, 2);
  std::size_t size = twain::ItemSize(a.itemType);
  if (cap.ConType == TWON_ONEVALUE) {
    // A one-value container stores its item in 32 bits whatever the type. For a 2-byte type the
    // upper half is masked off, so leftover bits there cannot fail a comparison.
    TW_UINT32 v;
    std::memcpy(&v, p + 2, 4);
    a.items.push_back(size == 2 ? (v & 0xFFFF) : v);
  } else {
    TW_UINT32 n;
    std::memcpy(&n, p + 2, 4);
    // In an array the items follow the 2-byte type and the 4-byte count, so they begin at 6. An
    // enumeration puts two 4-byte indexes in between, which moves them to 14.
    std::size_t at = 6;
    if (cap.ConType == TWON_ENUMERATION) {
      std::memcpy(&a.current, p + 6, 4);
      std::memcpy(&a.def, p + 10, 4);
      at = 14;
    }
    for (TW_UINT32 i = 0; i < n; ++i) {
      // Cleared for each item because a short type fills just the low bytes. The third 16-bit item
      // of an enumeration, for example, is read from 14 + 2 * 2 = 18. Item types up to four bytes
      // fit.
      TW_UINT32 v = 0;
      std::memcpy(&v, p + at + i * size, size);
      a.items.push_back(v);
    }
  }
  FreeContainer(&cap);
  return a;
}

struct CapCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // and underscores.
  const char* name;
  TW_UINT16 cap;
  TW_UINT16 msg;
  Answer expected;
};

Answer One(TW_UINT16 type, TW_UINT32 v) { return {TWRC_SUCCESS, TWCC_SUCCESS, TWON_ONEVALUE, type, {v}}; }
// cur and def are indexes into items. The pixel type row has 2 for both, which picks the third
// item, and that happens to have the value 2 too.
Answer Enum(TW_UINT16 type, std::vector<TW_UINT32> items, TW_UINT32 cur, TW_UINT32 def) {
  return {TWRC_SUCCESS, TWCC_SUCCESS, TWON_ENUMERATION, type, std::move(items), cur, def};
}
// The fields left out keep their defaults, so a row with this answer also demands container type 0
// and no items.
Answer BadCap() { return {TWRC_FAILURE, TWCC_BADCAP}; }

// The feeder's list, where index 4 is 300 dpi. It must stay above kCapTable, whose rows copy it:
// objects in one file are initialised in the order of their definitions.
const std::vector<TW_UINT32> kResolutions = {Fix(75), Fix(100), Fix(150), Fix(200), Fix(300), Fix(600)};

// The answers of a source with the feeder enabled and no transfer ready. MSG_RESET is not uniform:
// pixel type answers with one value, Y resolution with the whole enumeration, and others refuse
// it.
const CapCase kCapTable[] = {
    {"XFERCOUNT_GET", CAP_XFERCOUNT, MSG_GET, One(TWTY_UINT16, 0)},
    {"XFERCOUNT_CURRENT", CAP_XFERCOUNT, MSG_GETCURRENT, One(TWTY_UINT16, 0)},
    {"XFERCOUNT_DEFAULT", CAP_XFERCOUNT, MSG_GETDEFAULT, One(TWTY_UINT16, 0)},
    {"XFERCOUNT_RESET", CAP_XFERCOUNT, MSG_RESET, One(TWTY_UINT16, 0)},
    {"COMPRESSION_GET", ICAP_COMPRESSION, MSG_GET, One(TWTY_UINT16, TWCP_NONE)},
    {"COMPRESSION_RESET", ICAP_COMPRESSION, MSG_RESET, One(TWTY_UINT16, TWCP_NONE)},
    {"PIXELTYPE_GET", ICAP_PIXELTYPE, MSG_GET, Enum(TWTY_UINT16, {0, 1, 2}, 2, 2)},
    {"PIXELTYPE_CURRENT", ICAP_PIXELTYPE, MSG_GETCURRENT, One(TWTY_UINT16, 2)},
    {"PIXELTYPE_DEFAULT", ICAP_PIXELTYPE, MSG_GETDEFAULT, One(TWTY_UINT16, 2)},
    {"PIXELTYPE_RESET", ICAP_PIXELTYPE, MSG_RESET, One(TWTY_UINT16, 2)},
    {"UNITS_GET", ICAP_UNITS, MSG_GET, One(TWTY_UINT16, TWUN_INCHES)},
    {"UNITS_RESET", ICAP_UNITS, MSG_RESET, One(TWTY_UINT16, TWUN_INCHES)},
    {"XFERMECH_GET", ICAP_XFERMECH, MSG_GET, Enum(TWTY_UINT16, {TWSX_NATIVE, TWSX_MEMORY}, 1, 1)},
    {"XFERMECH_CURRENT", ICAP_XFERMECH, MSG_GETCURRENT, One(TWTY_UINT16, TWSX_MEMORY)},
    {"XFERMECH_DEFAULT", ICAP_XFERMECH, MSG_GETDEFAULT, One(TWTY_UINT16, TWSX_MEMORY)},
    {"XFERMECH_RESET", ICAP_XFERMECH, MSG_RESET, One(TWTY_UINT16, TWSX_MEMORY)},
    {"FEEDERENABLED_GET", CAP_FEEDERENABLED, MSG_GET, One(TWTY_BOOL, 1)},
    {"FEEDERENABLED_RESET", CAP_FEEDERENABLED, MSG_RESET, One(TWTY_BOOL, 1)},
    {"FEEDERLOADED_GET", CAP_FEEDERLOADED, MSG_GET, One(TWTY_BOOL, 1)},
    {"FEEDERLOADED_DEFAULT", CAP_FEEDERLOADED, MSG_GETDEFAULT, One(TWTY_BOOL, 1)},
    {"SUPPORTEDCAPS_CURRENT", CAP_SUPPORTEDCAPS, MSG_GETCURRENT, BadCap()},
    {"SUPPORTEDCAPS_RESET", CAP_SUPPORTEDCAPS, MSG_RESET, BadCap()},
    {"AUTOFEED_GET", CAP_AUTOFEED, MSG_GET, One(TWTY_BOOL, 0)},
    {"AUTOFEED_RESET", CAP_AUTOFEED, MSG_RESET, One(TWTY_BOOL, 0)},
    {"INDICATORS_GET", CAP_INDICATORS, MSG_GET, One(TWTY_BOOL, 1)},
    {"INDICATORS_CURRENT", CAP_INDICATORS, MSG_GETCURRENT, BadCap()},  // and no container left behind
    {"INDICATORS_DEFAULT", CAP_INDICATORS, MSG_GETDEFAULT, BadCap()},
    {"INDICATORS_RESET", CAP_INDICATORS, MSG_RESET, BadCap()},
    {"UICONTROLLABLE_GET", CAP_UICONTROLLABLE, MSG_GET, One(TWTY_BOOL, 1)},
    {"UICONTROLLABLE_CURRENT", CAP_UICONTROLLABLE, MSG_GETCURRENT, BadCap()},
    {"PHYSICALWIDTH_GET", ICAP_PHYSICALWIDTH, MSG_GET, One(TWTY_FIX32, Fix(8.5))},
    {"PHYSICALWIDTH_RESET", ICAP_PHYSICALWIDTH, MSG_RESET, One(TWTY_FIX32, Fix(8.5))},
    {"PHYSICALHEIGHT_DEFAULT", ICAP_PHYSICALHEIGHT, MSG_GETDEFAULT, One(TWTY_FIX32, Fix(11.69))},
    {"XRESOLUTION_GET", ICAP_XRESOLUTION, MSG_GET, Enum(TWTY_FIX32, kResolutions, 4, 4)},
    {"YRESOLUTION_GET", ICAP_YRESOLUTION, MSG_GET, Enum(TWTY_FIX32, kResolutions, 4, 4)},
    {"XRESOLUTION_CURRENT", ICAP_XRESOLUTION, MSG_GETCURRENT, One(TWTY_FIX32, Fix(300))},
    {"XRESOLUTION_DEFAULT", ICAP_XRESOLUTION, MSG_GETDEFAULT, One(TWTY_FIX32, Fix(300))},
    {"YRESOLUTION_RESET", ICAP_YRESOLUTION, MSG_RESET, Enum(TWTY_FIX32, kResolutions, 4, 4)},
    {"BITORDER_GET", ICAP_BITORDER, MSG_GET, One(TWTY_UINT16, TWBO_MSBFIRST)},
    {"BITORDER_RESET", ICAP_BITORDER, MSG_RESET, One(TWTY_UINT16, TWBO_MSBFIRST)},
    {"PIXELFLAVOR_GET", ICAP_PIXELFLAVOR, MSG_GET, One(TWTY_UINT16, TWPF_CHOCOLATE)},
    {"PIXELFLAVOR_RESET", ICAP_PIXELFLAVOR, MSG_RESET, One(TWTY_UINT16, TWPF_CHOCOLATE)},
    {"PLANARCHUNKY_GET", ICAP_PLANARCHUNKY, MSG_GET, One(TWTY_UINT16, TWPC_CHUNKY)},
    {"PLANARCHUNKY_RESET", ICAP_PLANARCHUNKY, MSG_RESET, BadCap()},
    {"SUPPORTEDSIZES_CURRENT_FIRST", ICAP_SUPPORTEDSIZES, MSG_GETCURRENT, One(TWTY_UINT16, TWSS_A4LETTER)},
    {"BITDEPTH_GET", ICAP_BITDEPTH, MSG_GET, Enum(TWTY_UINT16, {1, 8, 24, 48}, 2, 2)},
    {"BITDEPTH_CURRENT", ICAP_BITDEPTH, MSG_GETCURRENT, BadCap()},
    {"BITDEPTH_RESET", ICAP_BITDEPTH, MSG_RESET, BadCap()},
    {"MINIMUMHEIGHT_GET", ICAP_MINIMUMHEIGHT, MSG_GET, One(TWTY_FIX32, Fix(1.0))},
    {"MINIMUMWIDTH_RESET", ICAP_MINIMUMWIDTH, MSG_RESET, One(TWTY_FIX32, Fix(1.0))},
    // Listed as supported, yet without a row: BADCAP for every message.
    {"BRIGHTNESS_GET", ICAP_BRIGHTNESS, MSG_GET, BadCap()},
    {"XNATIVERESOLUTION_GET", ICAP_XNATIVERESOLUTION, MSG_GET, BadCap()},
    {"DEVICEONLINE_GET", CAP_DEVICEONLINE, MSG_GET, BadCap()},
    {"UNKNOWN_GET", 0x8001, MSG_GET, BadCap()},
};

class CapabilityTable : public TwainTest, public ::testing::WithParamInterface<CapCase> {};

// MSG_SET cases: one-value of (type, value) -> rc, cc.
struct SetCase {
  const char* name;
  TW_UINT16 cap;
  TW_UINT16 type;
  TW_UINT32 value;
  TW_UINT16 rc;
  TW_UINT16 cc;
};

const SetCase kSetTable[] = {
    {"XFERCOUNT_0", CAP_XFERCOUNT, TWTY_INT16, 0, TWRC_SUCCESS, TWCC_SUCCESS},
    {"XFERCOUNT_MINUS1", CAP_XFERCOUNT, TWTY_INT16, 0xFFFF, TWRC_FAILURE, TWCC_BADVALUE},
    {"COMPRESSION_1", ICAP_COMPRESSION, TWTY_UINT16, 1, TWRC_FAILURE, TWCC_BADVALUE},
    {"XFERMECH_FILE", ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE, TWRC_FAILURE, TWCC_BADVALUE},
    {"XFERMECH_NATIVE", ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE, TWRC_SUCCESS, TWCC_SUCCESS},
    {"FEEDERLOADED", CAP_FEEDERLOADED, TWTY_BOOL, 1, TWRC_FAILURE, TWCC_BADCAP},
    {"SUPPORTEDCAPS", CAP_SUPPORTEDCAPS, TWTY_UINT16, 1, TWRC_FAILURE, TWCC_BADCAP},
    {"INDICATORS", CAP_INDICATORS, TWTY_BOOL, 0, TWRC_SUCCESS, TWCC_SUCCESS},
    {"PHYSICALWIDTH", ICAP_PHYSICALWIDTH, TWTY_FIX32, Fix(5), TWRC_FAILURE, TWCC_BADCAP},
    {"BITORDER", ICAP_BITORDER, TWTY_UINT16, 0, TWRC_FAILURE, TWCC_BADCAP},
    {"PIXELFLAVOR", ICAP_PIXELFLAVOR, TWTY_UINT16, 1, TWRC_SUCCESS, TWCC_SUCCESS},
    {"PLANARCHUNKY", ICAP_PLANARCHUNKY, TWTY_UINT16, 0, TWRC_FAILURE, TWCC_BADCAP},
    {"SUPPORTEDSIZES", ICAP_SUPPORTEDSIZES, TWTY_UINT16, 1, TWRC_FAILURE, TWCC_BADCAP},
    {"BITDEPTH", ICAP_BITDEPTH, TWTY_UINT16, 8, TWRC_SUCCESS, TWCC_SUCCESS},
    {"MINIMUMWIDTH", ICAP_MINIMUMWIDTH, TWTY_FIX32, Fix(2), TWRC_FAILURE, TWCC_BADCAP},
    {"RESOLUTION_0", ICAP_XRESOLUTION, TWTY_FIX32, Fix(0.5), TWRC_FAILURE, TWCC_BADVALUE},
    {"RESOLUTION_NEGATIVE", ICAP_YRESOLUTION, TWTY_FIX32, Fix(-300), TWRC_FAILURE, TWCC_BADVALUE},
    {"RESOLUTION_9600", ICAP_XRESOLUTION, TWTY_FIX32, Fix(9600), TWRC_FAILURE, TWCC_BADVALUE},
};

class SetTable : public TwainTest, public ::testing::WithParamInterface<SetCase> {};

}  // namespace

TEST_P(CapabilityTable, Answers) {
  // In place before Reach, so the preferences folder is already set up when the source starts, and
  // it lasts until the test ends.
  lldtest::PreferencesFolder prefs;
  const CapCase& c = GetParam();
  Reach(400);
  Answer a = Ask(src, c.cap, c.msg);
  EXPECT_EQ(a.rc, c.expected.rc);
  EXPECT_EQ(a.cc, c.expected.cc);
  EXPECT_EQ(a.conType, c.expected.conType);  // 0: no container left behind
  // For a refused request these compare defaults with defaults, so a stray item or index would
  // fail the row as well.
  EXPECT_EQ(a.itemType, c.expected.itemType);
  EXPECT_EQ(a.items, c.expected.items);
  EXPECT_EQ(a.current, c.expected.current);
  EXPECT_EQ(a.def, c.expected.def);
}

INSTANTIATE_TEST_SUITE_P(EveryMessage, CapabilityTable, ::testing::ValuesIn(kCapTable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SetTable, AcceptsOrRefuses) {
  lldtest::PreferencesFolder prefs;
  const SetCase& c = GetParam();
  Reach(400);
  // The order matters: Condition reports on the call made just before it, and a successful call
  // leaves TWCC_SUCCESS.
  EXPECT_EQ(src.SetOne(c.cap, c.type, c.value), c.rc);
  EXPECT_EQ(src.Condition(), c.cc);
}

INSTANTIATE_TEST_SUITE_P(Values, SetTable, ::testing::ValuesIn(kSetTable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwainTest, SupportedCapabilitiesDependOnTheHost) {
  lldtest::PreferencesFolder prefs;
  Reach(400);
  struct HostCase {
    std::optional<std::string> host;
    std::size_t count;
    // The third entry tells the two lists apart, since both begin with the same two capabilities.
    TW_UINT16 third;
  };
  // The short list of 14 goes to one bundle identifier, compared without regard to case. Another
  // host, or one without an identifier, gets all 39.
  for (const HostCase& h :
       {HostCase{"com.apple.ImageCaptureApp", 14, CAP_XFERCOUNT},
        HostCase{"COM.APPLE.IMAGECAPTUREAPP", 14, CAP_XFERCOUNT},
        HostCase{"com.adobe.Photoshop", 39, ICAP_XFERMECH}, HostCase{std::nullopt, 39, ICAP_XFERMECH}}) {
    SCOPED_TRACE(h.host.value_or("(none)"));
    // The host changes after the session was reached, so this also shows that the list is chosen
    // at each request and not once at the start.
    SetHostBundleIdentifier(h.host);
    Answer a = Ask(src, CAP_SUPPORTEDCAPS, MSG_GET);
    ASSERT_EQ(a.conType, TWON_ARRAY);
    EXPECT_EQ(a.itemType, TWTY_UINT16);
    // Must hold before the entries below are indexed.
    ASSERT_EQ(a.items.size(), h.count);
    EXPECT_EQ(a.items[0], CAP_SUPPORTEDCAPS);
    EXPECT_EQ(a.items[1], CAP_FEEDERENABLED);
    EXPECT_EQ(a.items[2], h.third);
  }
  // The full list as numbers from the standard's capability table: a wrong constant names another
  // capability here (0x1105 and 0x1106 are exposure time and filter, not halftones and highlight).
  SetHostBundleIdentifier(std::string("org.example.host"));
  const std::vector<TW_UINT32> standard = {
      0x1005, 0x1002, 0x0103, 0x111F, 0x1120, 0x0100, 0x1111, 0x1112, 0x1130, 0x1131, 0x0102, 0x100F, 0x1007,
      0x1100, 0x1101, 0x1103, 0x110A, 0x1110, 0x1113, 0x1124, 0x1125, 0x0101, 0x112B, 0x112C, 0x111C, 0x1109,
      0x1123, 0x1114, 0x111A, 0x1122, 0x1116, 0x1117, 0x1118, 0x1119, 0x0001, 0x110C, 0x112D, 0x100B, 0x100E};
  // Compares the order as well as the members; the third number, 0x0103, is the ICAP_XFERMECH
  // expected above.
  EXPECT_EQ(Ask(src, CAP_SUPPORTEDCAPS, MSG_GET).items, standard);
}

TEST_F(TwainTest, ResolutionIsSquareAndIndexedOnEitherSource) {
  lldtest::PreferencesFolder prefs;
  Reach(400);
  // One requested resolution on the glass (source 0) or the feeder (1), the index it is stored
  // under, and the dpi the source then reports.
  struct ResCase {
    int source;
    double dpi;
    int index;
    double current;
  };
  // The custom values 250 and 400 have index 10 and 11 on the glass but 7 and 8 on the feeder, so
  // an index has meaning only together with its source. 333 is in neither group and falls back to
  // 300, and 75.5 loses its fraction and matches 75.
  for (ResCase r :
       {ResCase{0, 150, 2, 150}, ResCase{0, 4800, 8, 4800}, ResCase{0, 250, 10, 250}, ResCase{0, 333, 4, 300},
        ResCase{1, 600, 5, 600}, ResCase{1, 250, 7, 250}, ResCase{1, 400, 8, 400}, ResCase{1, 75.5, 0, 75}}) {
    SCOPED_TRACE(std::to_string(r.source) + " " + std::to_string(r.dpi));
    // The source is chosen first because it decides which list the resolution is looked up in.
    ASSERT_EQ(src.SetOne(CAP_FEEDERENABLED, TWTY_BOOL, static_cast<TW_UINT32>(r.source)), TWRC_SUCCESS);
    // Just the Y value is set, and the checks below find it in both directions.
    ASSERT_EQ(src.SetOne(ICAP_YRESOLUTION, TWTY_FIX32, Fix(r.dpi)), TWRC_SUCCESS);
    EXPECT_EQ(SettingResolutionIndex(), r.index);
    // The globals keep the number as requested, so 333 stays 333 here while the capability answers
    // 300, the value behind the index.
    EXPECT_FLOAT_EQ(g_xResolution, static_cast<float>(r.dpi));
    EXPECT_FLOAT_EQ(g_yResolution, static_cast<float>(r.dpi));
    EXPECT_EQ(Ask(src, ICAP_XRESOLUTION, MSG_GETCURRENT).items, std::vector<TW_UINT32>{Fix(r.current)});
  }
  // Above the feeder's 600 dpi: refused, the settings unchanged.
  ASSERT_EQ(src.SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
  EXPECT_EQ(src.SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix(1200)), TWRC_FAILURE);
  EXPECT_EQ(src.Condition(), TWCC_BADVALUE);
  // Still the index that the last case, 75.5 dpi on the feeder, left behind.
  EXPECT_EQ(SettingResolutionIndex(), 0);
  // A glass custom index read under the feeder stays inside the table.
  ASSERT_EQ(src.SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
  ASSERT_EQ(src.SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix(400)), TWRC_SUCCESS);
  EXPECT_EQ(SettingResolutionIndex(), 11);
  ASSERT_EQ(src.SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
  // Index 11 lies beyond the feeder's entries, and the answer is 300 instead of a read past the
  // table.
  EXPECT_EQ(Ask(src, ICAP_XRESOLUTION, MSG_GETCURRENT).items, std::vector<TW_UINT32>{Fix(300)});
  Answer e = Ask(src, ICAP_XRESOLUTION, MSG_GET);
  // The enumeration has six items, so its current index has to be 5 or less for a host to use it.
  EXPECT_LT(e.current, 6u);
}

TEST_F(TwainTest, SettingsFollowTheHostsValues) {
  lldtest::PreferencesFolder prefs;
  Reach(400);
  ASSERT_EQ(src.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, 1), TWRC_SUCCESS);
  EXPECT_EQ(SettingImageType(), 1);
  ASSERT_EQ(src.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, 9), TWRC_SUCCESS);
  // 9 is no pixel type the source offers; the request still succeeds and the setting becomes 2.
  EXPECT_EQ(SettingImageType(), 2);
  ASSERT_EQ(src.SetOne(CAP_AUTOFEED, TWTY_BOOL, 0), TWRC_SUCCESS);  // selects the feeder whatever the value
  EXPECT_EQ(SettingScanSource(), 1);
  ASSERT_EQ(src.SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 0xFFFFFFFF), TWRC_SUCCESS);  // -1: not above 0
  EXPECT_EQ(SettingScanSource(), 0);
  ASSERT_EQ(src.SetOne(ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
  EXPECT_EQ(g_Units, TWUN_CENTIMETERS);

  // An enumeration whose current item is a file transfer falls back to its default item.
  TW_CAPABILITY cap{};
  cap.Cap = ICAP_XFERMECH;
  const TW_UINT16 items[] = {TWSX_FILE, TWSX_NATIVE, TWSX_MEMORY};
  // Current index 0 picks TWSX_FILE and default index 2 picks TWSX_MEMORY.
  ASSERT_EQ(SetupEnumeration(&cap, TWTY_UINT16, 3, 0, 2, items), 0);
  // Set to something other than the expected result, so that finding TWSX_MEMORY afterwards proves
  // the request stored it.
  gTransferMode = TWSX_NATIVE;
  EXPECT_EQ(src.Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
  EXPECT_EQ(gTransferMode, TWSX_MEMORY);
  FreeContainer(&cap);
  // The default item is as good as before, but an index of 5 in a list of three refuses the
  // request. The fallback covers an unusable item, not an unusable current index.
  ASSERT_EQ(SetupEnumeration(&cap, TWTY_UINT16, 3, 5, 2, items), 0);  // index outside the list
  EXPECT_EQ(src.Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_FAILURE);
  EXPECT_EQ(src.Condition(), TWCC_BADVALUE);
  FreeContainer(&cap);
}

// ICAP_XFERMECH set by enumeration: the current item counts; the default only when that is no mechanism.
TEST_F(TwainTest, TransferMechanismComesFromTheCurrentItemFirst) {
  struct MechCase {
    const char* name;
    TW_UINT16 itemType;
    std::vector<TW_UINT32> items;
    TW_UINT32 current, defaultIndex;
    TW_UINT16 rc;    // with TWCC_BADVALUE on failure
    TW_UINT16 mode;  // gTransferMode after the request
  };
  constexpr TW_UINT16 kBefore = 0x77;  // no mechanism: shows whether the request stored one
  // Each row varies one thing. 0x10000 cut to 16 bits would be 0 and wrongly pick TWSX_NATIVE, so
  // the index has to be compared at full width. 32-bit items are refused even though the value is
  // a valid mechanism, while 8-bit ones are accepted.
  const MechCase cases[] = {
      {"current valid, default out of range",
       TWTY_UINT16,
       {TWSX_NATIVE, TWSX_MEMORY},
       1,
       7,
       TWRC_SUCCESS,
       TWSX_MEMORY},
      {"current native, default far out",
       TWTY_INT16,
       {TWSX_MEMORY, TWSX_NATIVE},
       1,
       0xFFFFFFFF,
       TWRC_SUCCESS,
       TWSX_NATIVE},
      {"current invalid, default valid",
       TWTY_UINT16,
       {TWSX_FILE, TWSX_NATIVE, TWSX_MEMORY},
       0,
       2,
       TWRC_SUCCESS,
       TWSX_MEMORY},
      {"current invalid, default out of range",
       TWTY_UINT16,
       {TWSX_FILE, TWSX_NATIVE},
       0,
       5,
       TWRC_FAILURE,
       kBefore},
      {"both invalid", TWTY_UINT16, {TWSX_FILE, 3}, 0, 1, TWRC_FAILURE, kBefore},
      {"current out of range", TWTY_UINT16, {TWSX_NATIVE, TWSX_MEMORY}, 5, 0, TWRC_FAILURE, kBefore},
      {"current beyond 16 bits is no index 0",
       TWTY_UINT16,
       {TWSX_NATIVE, TWSX_MEMORY},
       0x10000,
       0,
       TWRC_FAILURE,
       kBefore},
      {"8-bit items", TWTY_UINT8, {TWSX_FILE, TWSX_MEMORY}, 0, 1, TWRC_SUCCESS, TWSX_MEMORY},
      {"32-bit items", TWTY_UINT32, {TWSX_NATIVE}, 0, 0, TWRC_FAILURE, kBefore},
      {"more items than fit", TWTY_UINT16, std::vector<TW_UINT32>(17, TWSX_NATIVE), 0, 0, TWRC_FAILURE,
       kBefore},
  };
  Reach(400);
  for (const MechCase& c : cases) {
    // Lays the items out low byte first in the width of the item type: the value 2 becomes 02 00
    // as a 16-bit item and 02 as an 8-bit one.
    std::vector<std::uint8_t> bytes;
    for (TW_UINT32 item : c.items)
      for (std::size_t b = 0; b < twain::ItemSize(c.itemType); ++b)
        bytes.push_back(static_cast<std::uint8_t>(item >> (8 * b)));
    TW_CAPABILITY cap{};
    cap.Cap = ICAP_XFERMECH;
    ASSERT_EQ(SetupEnumeration(&cap, c.itemType, static_cast<TW_UINT32>(c.items.size()), c.current,
                               c.defaultIndex, bytes.data()),
              0)
        << c.name;
    // Set again for each case, since an earlier success would otherwise leave a real mechanism
    // behind and hide a refused request that stored one.
    gTransferMode = kBefore;
    EXPECT_EQ(src.Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), c.rc) << c.name;
    EXPECT_EQ(src.Condition(), c.rc == TWRC_SUCCESS ? TWCC_SUCCESS : TWCC_BADVALUE) << c.name;
    EXPECT_EQ(gTransferMode, c.mode) << c.name;
    // The container still belongs to the test after MSG_SET, whether the request was accepted or
    // refused.
    FreeContainer(&cap);
  }
}

TEST_F(TwainTest, PaperSizeDefaultFollowsTheMeasurementLocale) {
  lldtest::PreferencesFolder prefs;
  Reach(400);
  // LC_ALL overrides the single LC_ categories, so it is removed here; otherwise the
  // LC_MEASUREMENT values set in the loop would have no effect.
  lldtest::ScopedEnv all("LC_ALL", std::nullopt);
  struct LocaleCase {
    const char* locale;
    TW_UINT16 size;
    TW_UINT32 index;
  };
  for (LocaleCase l : {LocaleCase{"en_US.UTF-8", TWSS_USLETTER, 3},
                       LocaleCase{"de_DE.UTF-8", TWSS_A4LETTER, 0}, LocaleCase{"C", TWSS_A4LETTER, 0}}) {
    SCOPED_TRACE(l.locale);
    // Lives for one pass of the loop, so each locale is undone before the next is set. The source
    // is already running by then, so the locale must be looked up at each request.
    lldtest::ScopedEnv measurement("LC_MEASUREMENT", std::string(l.locale));
    Answer e = Ask(src, ICAP_SUPPORTEDSIZES, MSG_GET);
    EXPECT_EQ(e.items, (std::vector<TW_UINT32>{TWSS_A4LETTER, TWSS_A5, TWSS_B5LETTER, TWSS_USLETTER,
                                               TWSS_USEXECUTIVE, TWSS_USLEGAL}));
    // The list keeps its order in each locale and the index moves: 3 is TWSS_USLETTER for en_US, 0
    // is TWSS_A4LETTER for the others.
    EXPECT_EQ(e.current, l.index);
    EXPECT_EQ(e.def, l.index);
    EXPECT_EQ(Ask(src, ICAP_SUPPORTEDSIZES, MSG_GETCURRENT).items, std::vector<TW_UINT32>{l.size});
  }
}

TEST_F(TwainTest, TransferCountIsOneOnlyWhileATransferIsReady) {
  lldtest::PreferencesFolder prefs;
  // Goes further than the other tests, to the point where a transfer is ready. The capability
  // table, which stops at 400, expects a count of 0.
  Reach(600);
  EXPECT_EQ(Ask(src, CAP_XFERCOUNT, MSG_GET).items, std::vector<TW_UINT32>{1});
  // The default does not follow the state: it stays 0 while the current count is 1.
  EXPECT_EQ(Ask(src, CAP_XFERCOUNT, MSG_GETDEFAULT).items, std::vector<TW_UINT32>{0});
}
