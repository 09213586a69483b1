// TWAIN capability containers in heap handles, and the TW_FIX32 conversions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "twain/twain.h"

namespace halvor7twn {

// Puts a new TW_ONEVALUE into the capability: 0, or -1 when no handle could be had.
int SetupOneValue(TW_CAPABILITY* cap, TW_UINT16 itemType, TW_UINT32 value);
// Puts a new TW_ENUMERATION of `count` items (copied from `items`) into the capability: 0 or -1.
int SetupEnumeration(TW_CAPABILITY* cap, TW_UINT16 itemType, TW_UINT32 count, TW_UINT32 current,
                     TW_UINT32 defaultIndex, const void* items);
// Puts a new TW_ARRAY of `count` items into the capability: 0 or -1.
int SetupArray(TW_CAPABILITY* cap, TW_UINT16 itemType, TW_UINT32 count, const void* items);
// Frees the container the capability holds and forgets it.
void FreeContainer(TW_CAPABILITY* cap);

// Reads a TW_ONEVALUE: 0, or -1 when the capability holds none. Either output may be null.
int GetOneValue(const TW_CAPABILITY* cap, TW_UINT16* itemType, TW_UINT32* value);
// Reads a TW_ENUMERATION: 0, or -1 when the capability holds none, or its items do not fit
// `bufferSize` bytes. The items are copied into `items` when it is not null; an index beyond 16 bits
// reads as 0xFFFF.
int GetEnumeration(const TW_CAPABILITY* cap, TW_UINT16* itemType, TW_UINT16* count, TW_UINT16* current,
                   TW_UINT16* defaultIndex, void* items, std::size_t bufferSize);

// The published TWAIN conversion: value x 65536 + 0.5, truncated, split into Whole and Frac.
TW_FIX32 FloatToFIX32(float value);
// Whole + Frac / 65536.
float FIX32ToFloat(TW_FIX32 value);
// A TW_FIX32 as the 32-bit pattern a TW_ONEVALUE carries (Whole in the first two bytes).
TW_UINT32 FIX32ToItem(TW_FIX32 value);
// The TW_FIX32 a TW_ONEVALUE's 32-bit item carries.
TW_FIX32 ItemToFIX32(TW_UINT32 item);

}  // namespace halvor7twn
