// Fuzz target: the TWAIN data source as a host drives it. The input is read as a sequence of
// DG/DAT/MSG triples, each with the record it carries (capability containers of every kind and item
// type with hostile counts and indexes, null and short records), sent through DS_Entry to the source
// with the simulated driver; after each triple the source must be in a state the standard allows.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bundle.h"
#include "halvor7twn/ScanSettingCore.h"
#include "halvor7twn/TwainContainer.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainSession.h"
#include "halvor7twn/TwainTransfer.h"
#include "scanner/BundleHelpers.h"
#include "scanner/LLDOperator.h"
#include "twain/platform.h"

#ifndef HALVOR7TWN_FUZZ_BUNDLE
#error "the fuzzer needs the data source's bundle"
#endif

using namespace halvor7twn;

namespace {

// Reads the input front to back; past its end every read gives zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_at >= m_size; }
  void bytes(void* out, std::size_t n) {
    std::size_t have = std::min(n, m_size - std::min(m_at, m_size));
    if (have) std::memcpy(out, m_data + m_at, have);
    std::memset(static_cast<std::uint8_t*>(out) + have, 0, n - have);
    m_at += n;
  }
  template <typename T>
  T take() {
    T v{};
    bytes(&v, sizeof v);
    return v;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size, m_at = 0;
};

constexpr TW_UINT32 kHostId = 7;

TW_UINT16 Manager(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) {
  return TWRC_SUCCESS;
}

struct Triple {
  TW_UINT32 dg;
  TW_UINT16 dat, msg;
};

// The requests a host sends, so that most of the input reaches the source's handlers.
const Triple kTriples[] = {
    {DG_CONTROL, DAT_IDENTITY, MSG_OPENDS},
    {DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS},
    {DG_CONTROL, DAT_IDENTITY, MSG_GET},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GET},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GETDEFAULT},
    {DG_CONTROL, DAT_CAPABILITY, MSG_SET},
    {DG_CONTROL, DAT_CAPABILITY, MSG_RESET},
    {DG_CONTROL, DAT_CAPABILITY, MSG_QUERYSUPPORT},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_GET},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET},
    {DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET},
    {DG_CONTROL, DAT_STATUS, MSG_GET},
    {DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT},
    {DG_CONTROL, DAT_XFERGROUP, MSG_GET},
    {DG_IMAGE, DAT_IMAGEINFO, MSG_GET},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET},
    {DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET},
    {DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET},
    {DG_AUDIO, DAT_NULL, MSG_GET},
};

const TW_UINT16 kCaps[] = {CAP_SUPPORTEDCAPS,  CAP_FEEDERENABLED,   ICAP_XFERMECH,      ICAP_PIXELFLAVOR,
                           ICAP_PLANARCHUNKY,  ICAP_COMPRESSION,    ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT,
                           ICAP_MINIMUMHEIGHT, ICAP_MINIMUMWIDTH,   ICAP_UNITS,         CAP_DEVICEONLINE,
                           CAP_AUTOFEED,       ICAP_BRIGHTNESS,     ICAP_PIXELTYPE,     ICAP_BITDEPTH,
                           ICAP_BITORDER,      ICAP_SUPPORTEDSIZES, ICAP_XRESOLUTION,   ICAP_YRESOLUTION,
                           CAP_XFERCOUNT,      CAP_INDICATORS,      CAP_UICONTROLLABLE, CAP_FEEDERLOADED};

// The simulated device of a run, each in two spellings: a changed text makes the driver stand-in
// start afresh, so that every input meets a new device whatever the one before used up.
const char* const kDevices[][2] = {
    {"adf=1;pages=2", "pages=2;adf=1"}, {"adf=0", "adf=0;pages=1"},
    {"adf=1;pages=0", "pages=0;adf=1"}, {"adf=1;pages=3;jam=2", "jam=2;pages=3;adf=1"},
    {"usb=0", "usb=0;adf=0"},
};

const char* const kHosts[] = {"org.example.host", "com.apple.TWAINBridge", "com.adobe.Photoshop",
                              "com.microsoft.Word", nullptr};

// The largest page a transfer is asked for; a host may refuse a larger one (keeps runs fast).
constexpr long kMostPixels = 1 << 21;

// A container as a hostile host builds it: any kind and item type, counts and indexes as given,
// items from the input. Memory for what the count claims is allocated (up to a bound, past which
// the count alone is given and the source must refuse it before reading items).
TW_HANDLE HostileContainer(Input& in, TW_UINT16& conType) {
  std::uint8_t kind = in.take<std::uint8_t>();
  const TW_UINT16 kinds[] = {TWON_ONEVALUE, TWON_ENUMERATION, TWON_ARRAY, TWON_RANGE};
  conType = kind < 0xF0 ? kinds[kind % 4] : in.take<TW_UINT16>();
  if (kind % 17 == 16) return nullptr;  // a null container
  std::uint8_t type8 = in.take<std::uint8_t>();
  TW_UINT16 itemType = type8 < 0xF0 ? static_cast<TW_UINT16>(type8 % 14) : in.take<TW_UINT16>();
  std::size_t itemSize = std::max<std::size_t>(twain::ItemSize(itemType), 1);
  if (conType == TWON_ONEVALUE || conType == TWON_RANGE ||
      (conType != TWON_ENUMERATION && conType != TWON_ARRAY)) {
    // One-value and range records hold fixed fields; short ones are padded with zeros.
    std::size_t size = conType == TWON_RANGE ? sizeof(TW_RANGE) : std::max(sizeof(TW_ONEVALUE), 2 + itemSize);
    TW_HANDLE h = twain::HandleAlloc(size);
    auto* p = static_cast<std::uint8_t*>(twain::HandleLock(h));
    std::memcpy(p, &itemType, 2);
    in.bytes(p + 2, size - 2);
    return h;
  }
  TW_UINT32 count = in.take<std::uint8_t>() < 0xF8 ? in.take<std::uint8_t>() : in.take<TW_UINT32>();
  const std::size_t header =
      conType == TWON_ENUMERATION ? offsetof(TW_ENUMERATION, ItemList) : offsetof(TW_ARRAY, ItemList);
  std::size_t items = static_cast<std::size_t>(count) * itemSize;
  if (items > (1u << 16)) items = 64;  // the count claims more than is there
  TW_HANDLE h = twain::HandleAlloc(header + items);
  auto* p = static_cast<std::uint8_t*>(twain::HandleLock(h));
  std::memcpy(p, &itemType, 2);
  std::memcpy(p + 2, &count, 4);
  if (conType == TWON_ENUMERATION) {
    TW_UINT32 current = in.take<std::uint8_t>(), def = in.take<std::uint8_t>();
    if (current == 0xFF) current = in.take<TW_UINT32>();
    if (def == 0xFF) def = in.take<TW_UINT32>();
    std::memcpy(p + 6, &current, 4);
    std::memcpy(p + 10, &def, 4);
  }
  in.bytes(p + header, std::min<std::size_t>(items, 64));
  return h;
}

bool AllowedState(int s) { return s == 300 || s == 400 || s == 500 || s == 600 || s == 700; }

// Moves the standard allows between two states (a request that fails changes nothing).
bool AllowedMove(int from, int to) {
  if (from == to) return true;
  switch (from) {
    case 300:
      return to == 400;
    case 400:
      return to == 300 || to == 500 || to == 600;  // enabling without a window may start the scan at once
    case 500:
      return to == 400 || to == 600 || to == 300;
    case 600:
      return to == 700 || to == 500 || to == 400 || to == 300;
    case 700:
      return to == 600 || to == 500 || to == 400 || to == 300;
  }
  return false;
}

// Sends one triple with its record, and frees what the source handed back.
TW_UINT16 Send(Input& in, TW_IDENTITY& host) {
  std::uint8_t pick = in.take<std::uint8_t>();
  Triple t = kTriples[pick % std::size(kTriples)];
  if (pick >= 0xF8) t = {in.take<std::uint8_t>(), in.take<TW_UINT16>(), in.take<TW_UINT16>()};
  const std::uint8_t flags = in.take<std::uint8_t>();
  TW_IDENTITY* origin = (flags & 0x80) ? nullptr : &host;
  const bool nullRecord = (flags & 0x7F) == 0x7F;

  if (t.dg == DG_CONTROL && t.dat == DAT_CAPABILITY) {
    TW_CAPABILITY cap{};
    std::uint8_t which = in.take<std::uint8_t>();
    cap.Cap = which < 0xF0 ? kCaps[which % std::size(kCaps)] : in.take<TW_UINT16>();
    TW_HANDLE ours = HostileContainer(in, cap.ConType);
    cap.hContainer = ours;
    TW_UINT16 rc = DS_Entry(origin, t.dg, t.dat, t.msg, nullRecord ? nullptr : &cap);
    if (cap.hContainer != ours) twain::HandleFree(cap.hContainer);
    twain::HandleFree(ours);
    return rc;
  }
  if (t.dg == DG_IMAGE && (t.dat == DAT_IMAGEMEMXFER || t.dat == DAT_IMAGENATIVEXFER) &&
      gCurrentState == 600) {
    // A host may refuse a large page instead of taking it.
    TW_IMAGEINFO info{};
    if (DS_Entry(&host, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS &&
        static_cast<long>(info.ImageWidth) * info.ImageLength > kMostPixels) {
      TW_PENDINGXFERS pending{};
      return DS_Entry(&host, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    }
  }
  if (t.dg == DG_IMAGE && t.dat == DAT_IMAGEMEMXFER) {
    TW_IMAGEMEMXFER xfer{};
    std::memset(&xfer, 0xA5, sizeof xfer);  // fields the source fills
    const TW_UINT32 length = in.take<std::uint8_t>() < 0xF0 ? in.take<TW_UINT16>() : in.take<TW_UINT32>();
    xfer.Memory.Flags =
        in.take<std::uint8_t>() & 1 ? TWMF_APPOWNS | TWMF_HANDLE : TWMF_APPOWNS | TWMF_POINTER;
    xfer.Memory.Length = length;
    // A buffer of the length given (a larger claim than is allocated would be the host's own fault).
    TW_HANDLE buffer = length <= (1u << 20) ? twain::HandleAlloc(length) : nullptr;
    if (buffer == nullptr) xfer.Memory.Length = 0;
    xfer.Memory.TheMem = buffer;
    TW_UINT16 rc = DS_Entry(origin, t.dg, t.dat, t.msg, nullRecord ? nullptr : &xfer);
    twain::HandleFree(buffer);
    return rc;
  }
  if (t.dg == DG_IMAGE && t.dat == DAT_IMAGENATIVEXFER) {
    TW_HANDLE image = nullptr;
    TW_UINT16 rc = DS_Entry(origin, t.dg, t.dat, t.msg, nullRecord ? nullptr : &image);
    twain::HandleFree(image);
    return rc;
  }
  // Every other record: as many bytes as its type holds, from the input (zeros past its end).
  union {
    TW_IDENTITY identity;
    TW_USERINTERFACE ui;
    TW_PENDINGXFERS pending;
    TW_SETUPMEMXFER setup;
    TW_IMAGEINFO info;
    TW_IMAGELAYOUT layout;
    TW_STATUS status;
    TW_EVENT event;
    TW_UINT32 group;
    std::uint8_t raw[1024];
  } record;
  std::memset(&record, 0, sizeof record);
  std::size_t size = 0;
  switch (t.dat) {
    case DAT_IDENTITY:
      size = sizeof(TW_IDENTITY);
      break;
    case DAT_USERINTERFACE:
      size = sizeof(TW_USERINTERFACE);
      break;
    case DAT_IMAGELAYOUT:
      size = sizeof(TW_IMAGELAYOUT);
      break;
    case DAT_EVENT:
      size = sizeof(TW_EVENT);
      break;
    default:
      break;  // records the source only writes
  }
  in.bytes(&record, size);
  if (t.dat == DAT_USERINTERFACE) record.ui.hParent = nullptr;
  if (t.dat == DAT_EVENT) record.event.pEvent = nullptr;
  return DS_Entry(origin, t.dg, t.dat, t.msg, nullRecord ? nullptr : &record);
}

// Closes what the input left open, the way a host that quits does.
void CloseAll(TW_IDENTITY& host) {
  TW_PENDINGXFERS pending{};
  DS_Entry(&host, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
  TW_USERINTERFACE ui{};
  DS_Entry(&host, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  TW_IDENTITY id{};
  DS_Entry(&host, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id);
  scanner::g_LLD.DevMon_StopScan(true);
  scanner::g_LLD.DevMon_Close();
  ResetDataSourceForTests();
}

struct Setup {
  Setup() {
    char tmpl[] = "/tmp/twain-fuzz-XXXXXX";
    folder = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    SetDataSourceBundle(core::Bundle::open(HALVOR7TWN_FUZZ_BUNDLE));
    twain::SetSourceManagerEntry(Manager);
    g_pfnCreateMainScanSettingDlg = [] { return new MainScanSettingCore(); };
    scanner::g_LLD.SetWaits({[] {}, [] {}});
    g_pfnTransferPause = [](unsigned) {};
  }
  ~Setup() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;  // caution alerts go to the diagnostic text only: no seam is installed
  Input in(data, size);
  const std::uint8_t first = in.take<std::uint8_t>();
  const char* hostName = kHosts[first % std::size(kHosts)];
  static int spelling = 0;
  spelling ^= 1;
  ::setenv("DXLLD_SIM", kDevices[(first / 8) % std::size(kDevices)][spelling], 1);
  scanner::SetHostBundleIdentifier(hostName ? std::optional<std::string>(hostName) : std::nullopt);
  TW_IDENTITY host{};
  host.Id = kHostId;
  twain::CopyString(host.ProductName, sizeof host.ProductName, "fuzz host");
  ResetDataSourceForTests();
  for (int sent = 0; !in.empty() && sent < 64; ++sent) {
    const int before = gCurrentState;
    const TW_UINT16 rc = Send(in, host);
    const int after = gCurrentState;
    if (std::getenv("FUZZ_VERBOSE")) std::fprintf(stderr, "state %d -> %d, rc %u\n", before, after, rc);
    if (!AllowedState(after) || !AllowedMove(before, after)) std::abort();
    // A failure never moves the source on (it may drop it back when the device ended the page),
    // except that a scan start the device refuses at MSG_ENABLEDS leaves the source enabled, for
    // the host to disable.
    const bool refusedStart = before == 400 && after == 500;
    if (rc == TWRC_FAILURE && after > before && !refusedStart) std::abort();
    if (after <= 400 && g_pMainScanSettingDlg != nullptr) std::abort();
  }
  CloseAll(host);
  return 0;
}
