// Heap handles, the source manager's entry as a data source reaches it, and device-independent bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "twain/twain.h"

namespace twain {

// Bytes of one container item of a TWAIN item type (TWTY_*); 0 for a type no container carries.
std::size_t ItemSize(TW_UINT16 itemType);

// Allocates a zeroed handle of `size` bytes; null on failure. Through the manager's memory functions
// while UseManagerMemory is on, else on the heap (the handle is the block itself).
TW_HANDLE HandleAlloc(std::size_t size);
// Gives the handle's memory for reading and writing.
void* HandleLock(TW_HANDLE handle);
// Ends an access begun with HandleLock.
void HandleUnlock(TW_HANDLE handle);
// Frees a handle from HandleAlloc; null does nothing.
void HandleFree(TW_HANDLE handle);

// Keeps the entry and memory functions a TWAIN 2 manager handed over (DAT_ENTRYPOINT); null forgets
// them. False when the record is too short or has no entry.
bool SetManagerEntryPoint(const TW_ENTRYPOINT* entryPoint);
// Whether a manager handed its entry point over.
bool HasManagerEntryPoint();
// Handles go through the manager's memory functions (both the application and this side speak
// TWAIN 2 and the manager gave them), or through the heap.
void UseManagerMemory(bool use);
bool UsesManagerMemory();

// Sends a request to the source manager: the entry it handed over, else the manager's `DSM_Entry`
// found in the process's global scope (a manager that hands over nothing). TWRC_FAILURE when there
// is neither.
TW_UINT16 CallSourceManager(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                            TW_UINT16 msg, TW_MEMREF data);
// Replaces the global look-up with `entry` (tests); null goes back to looking it up.
void SetSourceManagerEntry(DSMENTRYPROC entry);
// Carries a manager call to the thread it must run on (a source serving its windows on a thread of
// its own sends calls made during a host's request back to the waiting host thread); null runs it
// on the caller's thread.
using ManagerCallRoute = TW_UINT16 (*)(TW_UINT16 (*call)(void*), void* context);
void SetManagerCallRoute(ManagerCallRoute route);

// Copies text into a TWAIN string field, cut to fit and always terminated.
void CopyString(char* field, std::size_t fieldSize, const char* text);

// What a native transfer's bitmap holds: bottom-up rows padded to 4 bytes, 1, 8 or 24 bits a pixel
// (24-bit samples blue, green, red), a palette of 2 or 256 entries for 1 and 8 bits.
struct DibInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t xPelsPerMeter = 0;
  std::uint32_t yPelsPerMeter = 0;
};

inline constexpr std::size_t kDibHeaderSize = 40;

// Bytes of one padded bitmap row; 0 when the width is not positive or too large.
std::size_t DibRowBytes(std::int32_t width, std::uint16_t bitCount);
// Palette entries for a bit count (2, 256 or 0).
std::uint32_t DibPaletteEntries(std::uint16_t bitCount);
// Whole bitmap size (header, palette, pixels); 0 on overflow or a bad shape.
std::size_t DibSize(const DibInfo& info);
// Writes the 40-byte header and the palette (entry i of 2 or 256 greys, 0 black) at `out`.
void WriteDibHeader(std::uint8_t* out, const DibInfo& info);
// Reads a header written by WriteDibHeader; false when it is not a bitmap this layer writes.
bool ReadDibHeader(const std::uint8_t* in, DibInfo& info);
// Pixels per metre for a resolution in dots per inch.
std::uint32_t DpiToPelsPerMeter(double dpi);

}  // namespace twain
