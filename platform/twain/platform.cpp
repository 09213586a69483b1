// Heap handles, the route to the source manager, and the bitmaps of native transfers.
#include "twain/platform.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace twain {

std::size_t ItemSize(TW_UINT16 itemType) {
  switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8:
      return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    // TWAIN's boolean is a 16-bit value, not a C++ bool.
    case TWTY_BOOL:
      return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
      return 4;
    case TWTY_FRAME:
      return sizeof(TW_FRAME);
    case TWTY_STR32:
      // String items have a fixed size, so the whole array counts, not the length of the text in
      // it.
      return sizeof(TW_STR32);
    case TWTY_STR64:
      return sizeof(TW_STR64);
    case TWTY_STR128:
      return sizeof(TW_STR128);
    case TWTY_STR255:
      return sizeof(TW_STR255);
    default:
      return 0;
  }
}

namespace {
DSMENTRYPROC g_managerEntry = nullptr;  // the tests' replacement of the global look-up
// A copy of the manager's record. Having it and using its memory functions are separate switches:
// the entry can serve calls while handles still come from the heap.
TW_ENTRYPOINT g_entryPoint{};
bool g_hasEntryPoint = false;
bool g_useManagerMemory = false;

// All four functions must be present, else handles stay on the heap. Each handle function asks
// this anew, so a handle must be locked and freed in the mode it was allocated in; switching in
// between would pass a heap block to DSM_MemFree, or a manager's handle to free.
bool ManagerMemory() {
  return g_useManagerMemory && g_hasEntryPoint && g_entryPoint.DSM_MemAllocate && g_entryPoint.DSM_MemFree &&
         g_entryPoint.DSM_MemLock && g_entryPoint.DSM_MemUnlock;
}
}  // namespace

TW_HANDLE HandleAlloc(std::size_t size) {
  // calloc may answer null for zero bytes, which callers could not tell from a failure.
  if (size == 0) size = 1;
  if (!ManagerMemory()) return std::calloc(size, 1);
  // The manager takes a 32-bit size; without this test a request of 4294967297 bytes would be cut
  // to 1.
  if (size > std::numeric_limits<TW_UINT32>::max()) return nullptr;
  TW_HANDLE h = g_entryPoint.DSM_MemAllocate(static_cast<TW_UINT32>(size));
  if (h == nullptr) return nullptr;
  // The standard does not promise zeroed blocks; our callers rely on them.
  if (void* p = g_entryPoint.DSM_MemLock(h)) std::memset(p, 0, size);
  g_entryPoint.DSM_MemUnlock(h);
  return h;
}

void* HandleLock(TW_HANDLE handle) {
  if (handle == nullptr) return nullptr;
  return ManagerMemory() ? g_entryPoint.DSM_MemLock(handle) : handle;
}

void HandleUnlock(TW_HANDLE handle) {
  if (handle != nullptr && ManagerMemory()) g_entryPoint.DSM_MemUnlock(handle);
}

void HandleFree(TW_HANDLE handle) {
  if (handle == nullptr) return;
  if (ManagerMemory())
    g_entryPoint.DSM_MemFree(handle);
  else
    std::free(handle);
}

bool SetManagerEntryPoint(const TW_ENTRYPOINT* entryPoint) {
  // Forgetting the manager also ends the use of its memory, so its handles must be freed before
  // this.
  if (entryPoint == nullptr) {
    g_entryPoint = TW_ENTRYPOINT{};
    g_hasEntryPoint = false;
    g_useManagerMemory = false;
    return true;
  }
  // The size is tested before the copy, which would otherwise read past the end of a shorter
  // record. A refused record leaves the earlier one in force.
  if (entryPoint->Size < sizeof(TW_ENTRYPOINT) || entryPoint->DSM_Entry == nullptr) return false;
  g_entryPoint = *entryPoint;
  g_hasEntryPoint = true;
  return true;
}

bool HasManagerEntryPoint() { return g_hasEntryPoint; }

void UseManagerMemory(bool use) { g_useManagerMemory = use; }

// Answers what is in effect, not what was asked for: it stays false after UseManagerMemory(true)
// until a complete record has arrived.
bool UsesManagerMemory() { return ManagerMemory(); }

void SetSourceManagerEntry(DSMENTRYPROC entry) { g_managerEntry = entry; }

namespace {

std::atomic<ManagerCallRoute> g_managerCallRoute{nullptr};

struct ManagerCall {
  TW_IDENTITY* origin;
  TW_IDENTITY* dest;
  TW_UINT32 dg;
  TW_UINT16 dat, msg;
  TW_MEMREF data;
};

TW_UINT16 CallSourceManagerHere(ManagerCall& c) {
  // The entry handed over wins even over a replacement set with SetSourceManagerEntry. A looked-up
  // entry is not kept, so the search is repeated on each such call.
  DSMENTRYPROC entry = g_hasEntryPoint ? g_entryPoint.DSM_Entry : g_managerEntry;
  if (entry == nullptr) {
    // A manager that hands over nothing exports DSM_Entry into the process's global scope.
    entry = reinterpret_cast<DSMENTRYPROC>(dlsym(RTLD_DEFAULT, "DSM_Entry"));
  }
  if (entry == nullptr) return TWRC_FAILURE;
  return entry(c.origin, c.dest, c.dg, c.dat, c.msg, c.data);
}

}  // namespace

void SetManagerCallRoute(ManagerCallRoute route) { g_managerCallRoute.store(route); }

TW_UINT16 CallSourceManager(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                            TW_UINT16 msg, TW_MEMREF data) {
  // Lives on this stack frame, so a route must have finished the call before it returns.
  ManagerCall call{origin, dest, dg, dat, msg, data};
  // Captures nothing, so it converts to the plain function pointer a route takes.
  auto here = [](void* c) { return CallSourceManagerHere(*static_cast<ManagerCall*>(c)); };
  // Loaded once, so the pointer tested is the pointer called even if another thread changes the
  // route meanwhile.
  if (ManagerCallRoute route = g_managerCallRoute.load()) return route(here, &call);
  return here(&call);
}

void CopyString(char* field, std::size_t fieldSize, const char* text) {
  if (fieldSize == 0) return;
  // Clears the whole field, which supplies the terminator and leaves no old bytes behind a short
  // text.
  std::memset(field, 0, fieldSize);
  if (text == nullptr) return;
  std::size_t n = std::strlen(text);
  if (n > fieldSize - 1) n = fieldSize - 1;
  std::memcpy(field, text, n);
}

std::size_t DibRowBytes(std::int32_t width, std::uint16_t bitCount) {
  // The limit keeps the product small: 16777216 pixels of 24 bits are 402653184 bits, which fits
  // even a 32-bit size_t.
  if (width <= 0 || width > (1 << 24)) return 0;
  std::size_t bits = static_cast<std::size_t>(width) * bitCount;
  // Rounds up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, thus 8 words or 32 bytes.
  return ((bits + 31) / 32) * 4;
}

std::uint32_t DibPaletteEntries(std::uint16_t bitCount) {
  if (bitCount == 1) return 2;
  if (bitCount == 8) return 256;
  return 0;
}

std::size_t DibSize(const DibInfo& info) {
  if (info.bitCount != 1 && info.bitCount != 8 && info.bitCount != 24) return 0;
  std::size_t row = DibRowBytes(info.width, info.bitCount);
  if (row == 0 || info.height <= 0) return 0;
  std::size_t rows = static_cast<std::size_t>(info.height);
  // Dividing first finds an overflow that the product itself would hide.
  if (rows > std::numeric_limits<std::size_t>::max() / row) return 0;
  std::size_t pixels = row * rows;
  std::size_t head = kDibHeaderSize + 4u * DibPaletteEntries(info.bitCount);
  // The total must fit 32 bits. The head is at most 40 + 1024 bytes, so the subtraction cannot
  // wrap. A 10 by 2 bitmap of 8 bits has rows of 12 bytes and takes 40 + 1024 + 24 = 1088.
  if (pixels > std::numeric_limits<std::uint32_t>::max() - head) return 0;
  return head + pixels;
}

namespace {
// Shifting bytes gives the little-endian order of a bitmap header whatever the machine's own
// order, and needs no alignment.
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
}  // namespace

// Does not check the shape, so info must be one for which DibSize is not 0. Fills 40 bytes for 24
// bits, 48 for 1 bit and 1064 for 8 bits; the pixels are left to the caller.
void WriteDibHeader(std::uint8_t* out, const DibInfo& info) {
  std::uint32_t entries = DibPaletteEntries(info.bitCount);
  std::size_t pixels = DibRowBytes(info.width, info.bitCount) * static_cast<std::size_t>(info.height);
  Put32(out + 0, kDibHeaderSize);
  Put32(out + 4, static_cast<std::uint32_t>(info.width));
  Put32(out + 8, static_cast<std::uint32_t>(info.height));  // positive: rows run bottom-up
  Put16(out + 12, 1);
  Put16(out + 14, info.bitCount);
  Put32(out + 16, 0);  // no compression
  Put32(out + 20, static_cast<std::uint32_t>(pixels));
  Put32(out + 24, info.xPelsPerMeter);
  Put32(out + 28, info.yPelsPerMeter);
  Put32(out + 32, entries);
  Put32(out + 36, 0);
  std::uint8_t* palette = out + kDibHeaderSize;
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Two entries give 0 and 255; with 256 each index is its own grey.
    std::uint8_t v = static_cast<std::uint8_t>(entries == 2 ? (i ? 255 : 0) : i);
    palette[4 * i + 0] = v;
    palette[4 * i + 1] = v;
    palette[4 * i + 2] = v;
    palette[4 * i + 3] = 0;
  }
}

// Takes no length, so the caller must hold a whole header. Once the first test passes, info is
// overwritten even when the answer is false.
bool ReadDibHeader(const std::uint8_t* in, DibInfo& info) {
  if (Get32(in) != kDibHeaderSize || Get16(in + 12) != 1 || Get32(in + 16) != 0) return false;
  info.width = static_cast<std::int32_t>(Get32(in + 4));
  info.height = static_cast<std::int32_t>(Get32(in + 8));
  info.bitCount = Get16(in + 14);
  info.xPelsPerMeter = Get32(in + 24);
  info.yPelsPerMeter = Get32(in + 28);
  // Strict on purpose of matching WriteDibHeader: an 8-bit bitmap whose colour count is 0, which
  // the format otherwise allows as "all", is refused.
  if (Get32(in + 32) != DibPaletteEntries(info.bitCount)) return false;
  // Refuses what is left, such as 4 bits a pixel or the negative height of a top-down bitmap.
  return DibSize(info) != 0;
}

std::uint32_t DpiToPelsPerMeter(double dpi) {
  // Written as a negation so that NaN gives 0 too.
  if (!(dpi > 0)) return 0;
  // An inch is 0.0254 m, and adding a half rounds to nearest: 300 dpi is 11811.02, stored as
  // 11811.
  return static_cast<std::uint32_t>(dpi / 0.0254 + 0.5);
}

}  // namespace twain
