// The test host: loads a data source, answers as its source manager, and pulls its images.
#include "twain/host/host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "twain/platform.h"

namespace twainhost {

namespace {

// Drives a TWAIN data source as an application would: opens and enables it, negotiates
// capabilities, pulls images by memory or native transfer and saves them as PNM. Requests pass
// through Host::Entry, either straight to a loaded source's DS_Entry or to a separate manager's
// DSM_Entry. Notices come back through Deliver or Poll into the host's notices, where WaitNotice
// finds them; g_hosts lets the static Deliver look up the addressed host by its ids. The usual
// order is load, OpenDS, Enable, transfers with EndXfer, Disable, CloseDS, and Unload winds up
// what is still open.
std::vector<Host*> g_hosts;
// Guards every host's notices, which a source may send from a thread of its own.
std::mutex g_noticeLock;
// Signalled by Deliver after it stores a notice. Poll does not signal, because WaitNotice calls it
// on the waiting thread just before it looks.
std::condition_variable g_noticeCame;
// Numbers both hosts and, with 100 added, the sources they open as their own manager: the first
// host gets 1 and a source it then opens gets 2 + 100 = 102. Starting at 1 keeps 0 free for "not
// assigned yet", which is what a separate manager is handed.
TW_UINT32 g_nextId = 1;

// Items are little-endian and are zero-extended, so a 16-bit -1 comes back as 0x0000FFFF and a
// signed reader has to narrow it again. A size other than 1, 2 or 4 gives 0.
TW_UINT32 ReadItem(const std::uint8_t* p, std::size_t size) {
  TW_UINT32 v = 0;
  if (size == 1) v = p[0];
  if (size == 2) v = static_cast<TW_UINT32>(p[0] | (p[1] << 8));
  if (size == 4) std::memcpy(&v, p, 4);
  return v;
}

// Rounds to the nearest 1/65536, halves away from zero. Whole is the floor and Frac is added to
// it, also below zero: -0.25 gives raw -16384, thus Whole -1 and Frac 49152, and -1 + 0.75 is
// -0.25 again. The value has to fit Whole's 16-bit signed range.
TW_FIX32 ToFix32(double v) {
  auto raw = static_cast<std::int32_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
  TW_FIX32 f;
  f.Whole = static_cast<TW_INT16>(raw >> 16);
  f.Frac = static_cast<TW_UINT16>(raw & 0xFFFF);
  return f;
}

double FromFix32(TW_FIX32 f) { return f.Whole + f.Frac / 65536.0; }

}  // namespace

// Rows are packed to whole bytes without the four-byte padding of a bitmap: 10 pixels take 2 bytes
// at 1 bit, 10 at 8 bits and 30 otherwise. A depth other than 1 or 8 counts as 24-bit.
std::size_t Image::RowBytes() const {
  if (bitsPerPixel == 1) return (static_cast<std::size_t>(width) + 7) / 8;
  if (bitsPerPixel == 8) return static_cast<std::size_t>(width);
  return 3 * static_cast<std::size_t>(width);
}

Host::Host(const std::string& product) {
  m_app.Id = g_nextId++;
  m_app.Version.MajorNum = 1;
  m_app.Version.Language = TWLG_USA;
  m_app.Version.Country = TWCY_USA;
  twain::CopyString(m_app.Version.Info, sizeof m_app.Version.Info, "1.0");
  m_app.ProtocolMajor = 1;
  m_app.ProtocolMinor = 9;
  m_app.SupportedGroups = DG_CONTROL | DG_IMAGE;
  twain::CopyString(m_app.Manufacturer, sizeof m_app.Manufacturer, "suite");
  twain::CopyString(m_app.ProductFamily, sizeof m_app.ProductFamily, "test host");
  twain::CopyString(m_app.ProductName, sizeof m_app.ProductName, product.c_str());
  // Deliver can find this host from here on, by address, so the object must stay where it is until
  // the destructor removes the pointer.
  g_hosts.push_back(this);
}

// Unload comes first, so that a notice the source sends while it is being closed still finds its
// host in g_hosts.
Host::~Host() {
  Unload();
  g_hosts.erase(std::remove(g_hosts.begin(), g_hosts.end(), this), g_hosts.end());
}

namespace {

// An application's callback: a source's notice through the manager.
TW_UINT16 OnNotice(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                   TW_MEMREF) {
  // The manager calls a plain function without a host pointer, so Deliver finds the host by the
  // two ids. Passing true restricts the search to hosts behind a separate manager.
  if (dg != DG_CONTROL) return TWRC_FAILURE;
  return Host::Deliver(origin, dest, dat, msg, true);
}

}  // namespace

bool Host::Load(const std::string& path) {
  Unload();
  // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later request;
  // RTLD_LOCAL keeps the source's symbols from serving libraries loaded afterwards.
  m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_library == nullptr) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = dlerror();
    m_error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  m_entry = reinterpret_cast<DSENTRYPROC>(dlsym(m_library, "DS_Entry"));
  if (m_entry == nullptr) {
    m_error = path + " exports no DS_Entry";
    Unload();
    return false;
  }
  return true;
}

bool Host::LoadThroughManager(const std::string& manager, const std::string& folder, Notify notify,
                              const std::string& product) {
  Unload();
  m_manager = dlopen(manager.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_manager == nullptr) {
    const char* why = dlerror();
    m_error = "cannot load " + manager + ": " + (why ? why : "unknown error");
    return false;
  }
  m_dsm = reinterpret_cast<DSMENTRYPROC>(dlsym(m_manager, "DSM_Entry"));
  // Sets the message before undoing the half-finished load; Unload leaves m_error alone, so
  // error() still tells the reason.
  auto fail = [&](const std::string& why) {
    m_error = why;
    Unload();
    return false;
  };
  if (m_dsm == nullptr) return fail(manager + " exports no DSM_Entry");
  m_notify = notify;
  // Has to be set before MSG_OPENDSM, so that the manager can see the folder when it opens. The
  // variable belongs to the whole process and stays set after Unload.
  setenv("SUITE_TWAIN_SOURCES", folder.c_str(), 1);
  // The manager gets m_app itself, not a copy, and may write to it: the id it assigns and the
  // DF_DSM2 flag tested below arrive this way.
  m_app.Id = 0;
  m_app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
  if (m_dsm(&m_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr) != TWRC_SUCCESS)
    return fail("the manager refused MSG_OPENDSM");
  if (m_app.SupportedGroups & DF_DSM2) {
    // Size tells the manager which structure it is filling. The functions it returns switch Alloc,
    // Lock and Free from the heap to the manager's memory.
    m_entryPoint.Size = sizeof m_entryPoint;
    if (m_dsm(&m_app, nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &m_entryPoint) != TWRC_SUCCESS)
      return fail("the manager hands over no entry point");
  }
  TW_IDENTITY id{};
  // MSG_GETFIRST starts the list and MSG_GETNEXT continues it; an answer other than success ends
  // it. The identity is cleared between calls so that no field of one source shows up in the next.
  for (TW_UINT16 msg = MSG_GETFIRST;
       m_dsm(&m_app, nullptr, DG_CONTROL, DAT_IDENTITY, msg, &id) == TWRC_SUCCESS; msg = MSG_GETNEXT) {
    m_listed.push_back(id);
    id = TW_IDENTITY{};
  }
  for (const TW_IDENTITY& listed : m_listed)
    if (product.empty() || product == listed.ProductName) {
      m_source = listed;
      return true;
    }
  return fail("the manager lists no source" + (product.empty() ? std::string() : " named " + product) +
              " under " + folder);
}

// Goes down in the reverse order of opening: disable, close the source, close the manager, then
// unload. The first three call into the libraries, so dlclose has to come last.
void Host::Unload() {
  if (m_enabled) Disable();
  if (m_open) CloseDS();
  if (m_dsm != nullptr) m_dsm(&m_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
  m_dsm = nullptr;
  // These function pointers lead into the manager library about to be unloaded; clearing them also
  // sends Alloc, Lock and Free back to the heap.
  m_entryPoint = TW_ENTRYPOINT{};
  m_listed.clear();
  m_entry = nullptr;
  for (void** library : {&m_library, &m_manager}) {
    if (*library != nullptr) dlclose(*library);
    *library = nullptr;
  }
}

TW_UINT16 Host::Entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
  if (m_dsm != nullptr) {
    TW_UINT16 rc = m_dsm(&m_app, &m_source, dg, dat, msg, data);
    // Collects what the source raised during this request, so a polling caller finds it in notices
    // on return. Poll calls m_dsm directly, not Entry, and so does not recurse.
    Poll();
    return rc;
  }
  if (m_entry == nullptr) return TWRC_FAILURE;
  return m_entry(&m_app, dg, dat, msg, data);
}

void Host::Poll() {
  if (m_dsm == nullptr || m_notify != Notify::Polling || !m_open) return;
  // An answer other than TWRC_DSEVENT means nothing is waiting. The limit of 16 rounds keeps a
  // source that reports events without end from holding up the caller.
  for (int guard = 0; guard < 16; ++guard) {
    TW_EVENT event{};
    if (m_dsm(&m_app, &m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) != TWRC_DSEVENT) return;
    if (event.TWMessage != MSG_NULL) {
      // Taken only after the manager call has returned: a notice delivered during that call takes
      // the same non-recursive mutex in Deliver.
      std::lock_guard lock(g_noticeLock);
      notices.push_back(Notice{m_source.Id, m_app.Id, event.TWMessage});
    }
  }
}

TW_HANDLE Host::Alloc(std::size_t size) {
  // A handle shared with the source must come from the allocator the source uses, so the manager's
  // functions take precedence once it has handed them over. Their memory is cleared here, as its
  // contents are not assumed to be zero.
  if (m_entryPoint.DSM_MemAllocate == nullptr) return twain::HandleAlloc(size);
  TW_HANDLE h = m_entryPoint.DSM_MemAllocate(static_cast<TW_UINT32>(size));
  if (void* p = h ? m_entryPoint.DSM_MemLock(h) : nullptr) std::memset(p, 0, size);
  return h;
}

void* Host::Lock(TW_HANDLE handle) {
  if (m_entryPoint.DSM_MemLock == nullptr) return twain::HandleLock(handle);
  return handle ? m_entryPoint.DSM_MemLock(handle) : nullptr;
}

void Host::Free(TW_HANDLE handle) {
  if (m_entryPoint.DSM_MemFree == nullptr) return twain::HandleFree(handle);
  if (handle != nullptr) m_entryPoint.DSM_MemFree(handle);
}

TW_UINT16 Host::Status() {
  TW_STATUS status{};
  // 0xFFFF means that the status request itself failed, as distinct from a condition code of 0,
  // which is success.
  if (Entry(DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) return 0xFFFF;
  return status.ConditionCode;
}

TW_UINT16 Host::GetIdentity(TW_IDENTITY& out) {
  if (m_dsm != nullptr) {  // an application learns its sources' identities from the manager's list
    out = m_source;
    return TWRC_SUCCESS;
  }
  return Entry(DG_CONTROL, DAT_IDENTITY, MSG_GET, &out);
}

TW_UINT16 Host::OpenDS() {
  if (m_dsm != nullptr) {
    // Works on a copy, so a refused open leaves the listed identity unchanged. Id 0 asks the
    // manager for a fresh id, and the copy that comes back carries the one Deliver later matches.
    TW_IDENTITY id = m_source;
    id.Id = 0;
    TW_UINT16 rc = m_dsm(&m_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id);
    if (rc != TWRC_SUCCESS) return rc;
    m_source = id;
    // Set before the callback is registered: if registration fails, its code is returned, but the
    // source is open and Unload still closes it.
    m_open = true;
    if (m_notify == Notify::Callback) {
      TW_CALLBACK callback{};
      callback.CallBackProc = reinterpret_cast<TW_MEMREF>(&OnNotice);
      rc = m_dsm(&m_app, &m_source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback);
    }
    return rc;
  }
  TW_IDENTITY id{};
  id.Id = g_nextId++ + 100;  // the manager's id for this source
  TW_UINT16 rc = Entry(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id);
  if (rc == TWRC_SUCCESS) {
    m_source = id;
    m_open = true;
  }
  return rc;
}

TW_UINT16 Host::CloseDS() {
  TW_IDENTITY id = m_source;
  TW_UINT16 rc = m_dsm != nullptr ? m_dsm(&m_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id)
                                  : Entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id);
  // A refused close leaves the source marked open, so a later Unload tries again.
  if (rc == TWRC_SUCCESS) m_open = false;
  return rc;
}

TW_UINT16 Host::Enable(bool showUI, bool modal) {
  TW_USERINTERFACE ui{};
  ui.ShowUI = showUI ? 1 : 0;
  ui.ModalUI = modal ? 1 : 0;
  ui.hParent = nullptr;
  TW_UINT16 rc = Entry(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  if (rc == TWRC_SUCCESS) m_enabled = true;
  return rc;
}

TW_UINT16 Host::Disable() {
  TW_USERINTERFACE ui{};
  TW_UINT16 rc = Entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  // Cleared whatever the source answers, so Unload does not repeat a refused disable.
  m_enabled = false;
  return rc;
}

// The value travels as a 32-bit pattern. A TW_FIX32 goes in as Whole | Frac << 16, so 200.0 is
// simply 200 and 1.5 is 0x80000001.
TW_UINT16 Host::SetOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 value) {
  TW_CAPABILITY c{};
  c.Cap = cap;
  c.ConType = TWON_ONEVALUE;
  TW_HANDLE h = Alloc(sizeof(TW_ONEVALUE));
  if (h == nullptr) return TWRC_FAILURE;
  TW_ONEVALUE one{};
  one.ItemType = itemType;
  one.Item = value;
  std::memcpy(Lock(h), &one, sizeof one);
  c.hContainer = h;
  TW_UINT16 rc = Entry(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
  // On MSG_SET the container stays the application's, so it is freed here whether or not the
  // source accepted the value.
  Free(h);
  return rc;
}

// The source allocates the container and the host frees it after decoding. A container type not
// handled below, such as a range, leaves only conType set and items empty.
TW_UINT16 Host::GetCapability(TW_UINT16 cap, TW_UINT16 msg, Container& out) {
  out = Container{};
  TW_CAPABILITY c{};
  c.Cap = cap;
  // Leaves the choice of container to the source, which writes its type back into ConType.
  c.ConType = TWON_DONTCARE16;
  TW_UINT16 rc = Entry(DG_CONTROL, DAT_CAPABILITY, msg, &c);
  TW_HANDLE h = c.hContainer;
  if (h == nullptr) return rc;
  const auto* p = static_cast<const std::uint8_t*>(Lock(h));
  out.conType = c.ConType;
  if (c.ConType == TWON_ONEVALUE) {
    TW_ONEVALUE one;
    std::memcpy(&one, p, sizeof one);
    out.itemType = one.ItemType;
    out.items.push_back(one.Item);
  } else if (c.ConType == TWON_ENUMERATION || c.ConType == TWON_ARRAY) {
    bool isEnum = c.ConType == TWON_ENUMERATION;
    TW_UINT16 type;
    TW_UINT32 count;
    // Containers are packed: type at byte 0, count at 2, then an array's items at 6. An
    // enumeration puts its current and default index at 6 and 10, and its items at 14, so its
    // third 16-bit item is at 14 + 2 * 2 = 18. Fields may be misaligned, hence memcpy.
    std::memcpy(&type, p, 2);
    std::memcpy(&count, p + 2, 4);
    out.itemType = type;
    std::size_t at = 6;
    if (isEnum) {
      std::memcpy(&out.currentIndex, p + 6, 4);
      std::memcpy(&out.defaultIndex, p + 10, 4);
      at = 14;
    }
    // Only numeric items are read: a frame or a text does not fit the 32-bit item list.
    std::size_t size = twain::ItemSize(type);
    if (size > 4) size = 0;
    // The count comes from the source, so at most 4096 items are read; an item size of 0 reads
    // none.
    for (TW_UINT32 i = 0; size != 0 && i < count && i < 4096; ++i)
      out.items.push_back(ReadItem(p + at + i * size, size));
  }
  Free(h);
  return rc;
}

TW_UINT16 Host::SetLayout(double left, double top, double right, double bottom) {
  TW_IMAGELAYOUT layout{};
  layout.Frame.Left = ToFix32(left);
  layout.Frame.Top = ToFix32(top);
  layout.Frame.Right = ToFix32(right);
  layout.Frame.Bottom = ToFix32(bottom);
  return Entry(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
}

TW_UINT16 Host::MemoryTransfer(Image& out, TW_UINT32 bufferBytes, bool asHandle) {
  m_pieces.clear();
  out = Image{};
  TW_IMAGEINFO info{};
  TW_UINT16 rc = Entry(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
  if (rc != TWRC_SUCCESS) return rc;
  out.width = info.ImageWidth;
  out.height = info.ImageLength;
  out.bitsPerPixel = static_cast<std::uint16_t>(info.BitsPerPixel);
  out.xdpi = FromFix32(info.XResolution);
  out.ydpi = FromFix32(info.YResolution);
  // Bounds each side to 2^20 before the pixel buffer is sized from the source's numbers.
  if (out.width <= 0 || out.height <= 0 || out.height > 1 << 20 || out.width > 1 << 20) return TWRC_FAILURE;
  std::size_t rowBytes = out.RowBytes();
  out.pixels.assign(rowBytes * static_cast<std::size_t>(out.height), 0);

  std::vector<std::uint8_t> buffer(bufferBytes);
  TW_HANDLE handle = asHandle ? Alloc(bufferBytes) : nullptr;
  for (int guard = 0; guard < 10'000'000; ++guard) {
    // Each request starts from a cleared structure but reuses the same buffer, so a piece must be
    // copied out before the next one is asked for.
    TW_IMAGEMEMXFER xfer{};
    xfer.Memory.Flags = TWMF_APPOWNS | (asHandle ? TWMF_HANDLE : TWMF_POINTER);
    xfer.Memory.Length = bufferBytes;
    xfer.Memory.TheMem = asHandle ? handle : static_cast<void*>(buffer.data());
    rc = Entry(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
    MemoryPiece piece{rc,           xfer.BytesPerRow, xfer.Columns,     xfer.Rows,
                      xfer.XOffset, xfer.YOffset,     xfer.BytesWritten};
    // Recorded before the code is checked, so pieces() also holds the answer that ended the
    // transfer.
    m_pieces.push_back(piece);
    if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) break;
    const auto* data = asHandle ? static_cast<const std::uint8_t*>(Lock(handle)) : buffer.data();
    // The source's byte count is capped at the buffer size, so the copies below stay inside what
    // was really handed over.
    std::size_t written = std::min<std::size_t>(piece.bytesWritten, bufferBytes);
    // A row longer than the buffer cannot arrive whole, and the strip loop below, which takes
    // complete rows only, would copy nothing of it.
    if (piece.bytesPerRow != 0 && piece.bytesPerRow > bufferBytes) {
      // A piece of one wide row, from XOffset.
      std::size_t row = piece.yOffset, x = piece.xOffset;
      if (row < static_cast<std::size_t>(out.height) && x < rowBytes)
        std::memcpy(&out.pixels[row * rowBytes + x], data, std::min(written, rowBytes - x));
    } else if (piece.bytesPerRow != 0) {
      // Only rows fully covered by the bytes written count: 3 rows of 100 bytes with 250 written
      // give 2. Rows below the announced height are dropped.
      for (std::size_t r = 0; r < piece.rows && (r + 1) * piece.bytesPerRow <= written; ++r) {
        std::size_t row = piece.yOffset + r;
        if (row >= static_cast<std::size_t>(out.height)) break;
        // The source may pad its rows. For 10 pixels at 1 bit sent as 4 bytes, only the first 2
        // are kept.
        std::memcpy(&out.pixels[row * rowBytes], data + r * piece.bytesPerRow,
                    std::min<std::size_t>(rowBytes, piece.bytesPerRow));
      }
    }
    if (rc == TWRC_XFERDONE) break;
  }
  Free(handle);
  return rc;
}

// Converts a device-independent bitmap to the host's layout: bottom-up, padded rows become
// top-down packed ones, and blue-green-red samples become red-green-blue. The source allocates the
// handle and the host frees it on each path.
TW_UINT16 Host::NativeTransfer(Image& out) {
  out = Image{};
  TW_HANDLE handle = nullptr;
  TW_UINT16 rc = Entry(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
  if (handle == nullptr) return rc;
  const auto* p = static_cast<const std::uint8_t*>(Lock(handle));
  twain::DibInfo info;
  if (p == nullptr || !twain::ReadDibHeader(p, info)) {
    Free(handle);
    return TWRC_FAILURE;
  }
  out.width = info.width;
  out.height = info.height;
  out.bitsPerPixel = info.bitCount;
  // Bitmaps give pixels per metre and an inch is 0.0254 m, so 11811 becomes 299.9994 rather than
  // exactly 300; compare with a tolerance.
  out.xdpi = info.xPelsPerMeter * 0.0254;
  out.ydpi = info.yPelsPerMeter * 0.0254;
  std::size_t rowBytes = out.RowBytes();
  std::size_t stride = twain::DibRowBytes(info.width, info.bitCount);
  std::uint32_t entries = twain::DibPaletteEntries(info.bitCount);
  const std::uint8_t* palette = p + twain::kDibHeaderSize;
  const std::uint8_t* pixels = palette + 4 * entries;
  out.pixels.assign(rowBytes * static_cast<std::size_t>(out.height), 0);
  for (std::int32_t r = 0; r < out.height; ++r) {
    // The last stored row is the top of the page: with a height of 3, output row 0 reads stored
    // row 2.
    const std::uint8_t* src = pixels + static_cast<std::size_t>(out.height - 1 - r) * stride;
    std::uint8_t* dst = &out.pixels[static_cast<std::size_t>(r) * rowBytes];
    if (info.bitCount == 24) {
      for (std::int32_t c = 0; c < out.width; ++c) {
        dst[3 * c] = src[3 * c + 2];
        dst[3 * c + 1] = src[3 * c + 1];
        dst[3 * c + 2] = src[3 * c];
      }
    } else if (info.bitCount == 8) {
      // Palette entries are 4 bytes with blue first. One channel is enough as the sample because a
      // gray entry has all three equal.
      for (std::int32_t c = 0; c < out.width; ++c) dst[c] = palette[4 * src[c]];
    } else {
      // A 1-bit palette may have either colour first. If entry 0 is the brighter one, the bits are
      // inverted to keep 1 = white.
      bool oneIsWhite = palette[4] > palette[0];
      for (std::size_t b = 0; b < rowBytes; ++b)
        dst[b] = oneIsWhite ? src[b] : static_cast<std::uint8_t>(~src[b]);
    }
  }
  Free(handle);
  return rc;
}

TW_UINT16 Host::EndXfer(TW_UINT16& count) { return Pending(MSG_ENDXFER, count); }

TW_UINT16 Host::Pending(TW_UINT16 msg, TW_UINT16& count) {
  TW_PENDINGXFERS p{};
  p.Count = 0xFFFF;  // what the source does not write shows
  TW_UINT16 rc = Entry(DG_CONTROL, DAT_PENDINGXFERS, msg, &p);
  count = p.Count;
  return rc;
}

TW_UINT16 Host::ResetXfers(TW_UINT16& count) { return Pending(MSG_RESET, count); }

TW_UINT16 Host::PendingXfers(TW_UINT16& count) { return Pending(MSG_GET, count); }

TW_UINT16 Host::GetLayout(TW_IMAGELAYOUT& out) {
  out = TW_IMAGELAYOUT{};
  return Entry(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &out);
}

TW_UINT16 Host::GetImageInfo(TW_IMAGEINFO& out) {
  out = TW_IMAGEINFO{};
  return Entry(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &out);
}

TW_UINT16 Host::WaitNotice(double seconds, std::size_t& seen) {
  auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    // Must run before the lock is taken: Poll locks g_noticeLock itself, and locking a std::mutex
    // twice on one thread is undefined.
    if (m_notify == Notify::Polling) Poll();
    std::unique_lock lock(g_noticeLock);
    // Looked at before the deadline, so a notice already stored is returned even when seconds is
    // 0.
    if (notices.size() > seen) return notices[seen++].msg;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return 0;
    // A polling application looks again after a short while; a called one is woken.
    auto until = m_notify == Notify::Polling && m_dsm
                     ? std::min(deadline, now + std::chrono::milliseconds(20))
                     : deadline;
    // Releases the lock while waiting, which lets Deliver store a notice from the source's thread.
    // The loop checks again after each wake, so a notice for another host or a spurious wake does
    // no harm.
    g_noticeCame.wait_until(lock, until);
  }
}

std::size_t Host::Count(TW_UINT16 msg) const {
  std::lock_guard lock(g_noticeLock);
  return static_cast<std::size_t>(
      std::count_if(notices.begin(), notices.end(), [&](const Notice& n) { return n.msg == msg; }));
}

TW_UINT16 Host::Deliver(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT16 dat, TW_UINT16 msg,
                        bool throughManager) {
  if (origin == nullptr || dest == nullptr || dat != DAT_NULL) return TWRC_FAILURE;
  // Only these three messages are stored; another one is refused and leaves notices unchanged.
  if (msg != MSG_XFERREADY && msg != MSG_CLOSEDSREQ && msg != MSG_CLOSEDSOK) return TWRC_FAILURE;
  for (Host* host : g_hosts) {
    // A host behind a separate manager hears only from it, never through the global entry.
    if ((host->m_dsm != nullptr) == throughManager && host->m_app.Id == dest->Id &&
        host->m_source.Id == origin->Id) {
      std::lock_guard lock(g_noticeLock);
      host->notices.push_back(Notice{origin->Id, dest->Id, msg});
      // All hosts share this condition variable, so waking just one waiter could wake the wrong
      // host and leave the addressed one asleep.
      g_noticeCame.notify_all();
      return TWRC_SUCCESS;
    }
  }
  return TWRC_FAILURE;
}

bool WritePnm(const std::string& path, const Image& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  std::size_t rowBytes = image.RowBytes();
  // The row loop trusts the dimensions, so the buffer must hold every row before a file is
  // created.
  if (image.pixels.size() < rowBytes * static_cast<std::size_t>(image.height)) return false;
  const char* magic = image.bitsPerPixel == 1 ? "P4" : image.bitsPerPixel == 8 ? "P5" : "P6";
  std::string head =
      std::string(magic) + "\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
  if (image.bitsPerPixel != 1) head += "255\n";
  // The temporary file sits beside the target, so the rename stays within one file system and
  // replaces the target in one step.
  std::string temp = path + ".XXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    // The descriptor passes to the stream only when fdopen succeeds; here it still has to be
    // closed by hand.
    close(fd);
    unlink(name.data());
    return false;
  }
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  std::vector<std::uint8_t> row(rowBytes);
  for (std::int32_t r = 0; ok && r < image.height; ++r) {
    const std::uint8_t* src = &image.pixels[static_cast<std::size_t>(r) * rowBytes];
    std::copy(src, src + rowBytes, row.begin());
    if (image.bitsPerPixel == 1)  // PBM has 1 = black
      for (auto& b : row) b = static_cast<std::uint8_t>(~b);
    ok = std::fwrite(row.data(), 1, rowBytes, f) == rowBytes;
  }
  // Flush, sync and close run in this order even after a failed write, as each call stands left of
  // the &&. The rename follows only if all succeeded; otherwise the temporary file is removed and
  // an existing target stays as it was.
  ok = (std::fflush(f) == 0) && ok;
  ok = (fsync(fileno(f)) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(name.data(), path.c_str()) == 0;
  if (!ok) unlink(name.data());
  return ok;
}

}  // namespace twainhost

// The host's own manager entry as the sources it loads find it in the process: it carries their
// requests to the host they name, when that host is their manager.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest,
                                                                      TW_UINT32 dg, TW_UINT16 dat,
                                                                      TW_UINT16 msg, TW_MEMREF) {
  if (dg != DG_CONTROL) return TWRC_FAILURE;
  // Leaves throughManager at false, so only hosts acting as their own manager can receive this.
  return twainhost::Host::Deliver(origin, dest, dat, msg);
}
