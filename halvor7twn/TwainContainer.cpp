// TWAIN capability containers in heap handles, and the TW_FIX32 conversions.
#include "halvor7twn/TwainContainer.h"

#include <cstring>
#include <limits>

#include "twain/platform.h"

namespace halvor7twn {

namespace {

// Builds and reads TWAIN containers as raw bytes behind a handle, and converts TW_FIX32 values to
// and from floats and 32-bit items. The setup functions store the handle in the capability only
// after the container is filled, so a failed call leaves the capability as it was. Header fields
// go through memcpy at byte offsets because the 32-bit ones start at offset 2, which is not
// aligned for them.
constexpr std::size_t kEnumerationHeader = offsetof(TW_ENUMERATION, ItemList);
constexpr std::size_t kArrayHeader = offsetof(TW_ARRAY, ItemList);
constexpr std::uint32_t kMostItems = 1u << 20;

// A new container of `header` bytes followed by the items and 4 spare bytes, as the source hands it over.
std::uint8_t* NewContainer(TW_CAPABILITY* cap, TW_UINT16 conType, std::size_t header, TW_UINT16 itemType,
                           TW_UINT32 count, const void* items) {
  std::size_t size = twain::ItemSize(itemType);
  // A null `items` is accepted only with a count of 0, where the item copy below is skipped.
  if (size == 0 || count > kMostItems || (count != 0 && items == nullptr)) return nullptr;
  // Three TWTY_UINT16 items in an array take 6 + 2 * 3 + 4 = 16 bytes.
  std::size_t bytes = header + size * count + 4;
  TW_HANDLE h = twain::HandleAlloc(bytes);
  if (h == nullptr) return nullptr;
  auto* p = static_cast<std::uint8_t*>(twain::HandleLock(h));
  std::memcpy(p, &itemType, 2);
  std::memcpy(p + 2, &count, 4);
  if (count != 0) std::memcpy(p + header, items, size * count);
  cap->ConType = conType;
  cap->hContainer = h;
  return p;
}

}  // namespace

int SetupOneValue(TW_CAPABILITY* cap, TW_UINT16 itemType, TW_UINT32 value) {
  TW_HANDLE h = twain::HandleAlloc(sizeof(TW_ONEVALUE));
  if (h == nullptr) return -1;
  TW_ONEVALUE one{};
  one.ItemType = itemType;
  one.Item = value;
  std::memcpy(twain::HandleLock(h), &one, sizeof one);
  cap->ConType = TWON_ONEVALUE;
  cap->hContainer = h;
  return 0;
}

int SetupEnumeration(TW_CAPABILITY* cap, TW_UINT16 itemType, TW_UINT32 count, TW_UINT32 current,
                     TW_UINT32 defaultIndex, const void* items) {
  std::uint8_t* p = NewContainer(cap, TWON_ENUMERATION, kEnumerationHeader, itemType, count, items);
  if (p == nullptr) return -1;
  // The two indices fill the gap between the shared type and count fields and the first item.
  std::memcpy(p + 6, &current, 4);
  std::memcpy(p + 10, &defaultIndex, 4);
  return 0;
}

int SetupArray(TW_CAPABILITY* cap, TW_UINT16 itemType, TW_UINT32 count, const void* items) {
  return NewContainer(cap, TWON_ARRAY, kArrayHeader, itemType, count, items) != nullptr ? 0 : -1;
}

void FreeContainer(TW_CAPABILITY* cap) {
  twain::HandleFree(cap->hContainer);
  // The null handle makes a later read of this capability answer -1.
  cap->hContainer = nullptr;
}

int GetOneValue(const TW_CAPABILITY* cap, TW_UINT16* itemType, TW_UINT32* value) {
  TW_HANDLE h = cap->hContainer;
  if (cap->ConType != TWON_ONEVALUE || h == nullptr) return -1;
  TW_ONEVALUE one;
  std::memcpy(&one, twain::HandleLock(h), sizeof one);
  if (itemType) *itemType = one.ItemType;
  if (value) *value = one.Item;
  return 0;
}

int GetEnumeration(const TW_CAPABILITY* cap, TW_UINT16* itemType, TW_UINT16* count, TW_UINT16* current,
                   TW_UINT16* defaultIndex, void* items, std::size_t bufferSize) {
  TW_HANDLE h = cap->hContainer;
  if (cap->ConType != TWON_ENUMERATION || h == nullptr) return -1;
  const auto* p = static_cast<const std::uint8_t*>(twain::HandleLock(h));
  TW_UINT16 type;
  TW_UINT32 n, cur, def;
  std::memcpy(&type, p, 2);
  std::memcpy(&n, p + 2, 4);
  std::memcpy(&cur, p + 6, 4);
  std::memcpy(&def, p + 10, 4);
  std::size_t size = twain::ItemSize(type);
  // Dividing avoids an overflow that size * n could have: 20 bytes hold 10 two-byte items. The
  // limit holds even when `items` is null, and it is checked before any output is written.
  if (size == 0 || n > bufferSize / size || n > 0xFFFF) return -1;
  // An index beyond 16 bits is given as 0xFFFF, outside every list, never cut to a small one.
  auto index16 = [](TW_UINT32 i) { return static_cast<TW_UINT16>(i > 0xFFFF ? 0xFFFF : i); };
  if (itemType) *itemType = type;
  if (count) *count = static_cast<TW_UINT16>(n);
  if (current) *current = index16(cur);
  if (defaultIndex) *defaultIndex = index16(def);
  if (items) std::memcpy(items, p + kEnumerationHeader, size * n);
  return 0;
}

TW_FIX32 FloatToFIX32(float value) {
  // 8.27 gives 541983, which splits into Whole 8 and Frac 17695. The value must fit 16 signed bits
  // before the point.
  auto v = static_cast<std::int32_t>(value * 65536.0 + 0.5);
  TW_FIX32 f;
  f.Whole = static_cast<TW_INT16>(v >> 16);
  f.Frac = static_cast<TW_UINT16>(v & 0xFFFF);
  return f;
}

float FIX32ToFloat(TW_FIX32 value) {
  // Frac is added for negative numbers too: -1.5 is Whole -2 with Frac 32768.
  return static_cast<float>(value.Whole) + static_cast<float>(value.Frac) / 65536.0f;
}

TW_UINT32 FIX32ToItem(TW_FIX32 value) {
  // The cast to 16 unsigned bits stops a negative Whole from spreading its sign over Frac. 1.5
  // becomes 0x80000001.
  return static_cast<TW_UINT32>(static_cast<std::uint16_t>(value.Whole)) |
         (static_cast<TW_UINT32>(value.Frac) << 16);
}

TW_FIX32 ItemToFIX32(TW_UINT32 item) {
  TW_FIX32 f;
  f.Whole = static_cast<TW_INT16>(item & 0xFFFF);
  f.Frac = static_cast<TW_UINT16>(item >> 16);
  return f;
}

}  // namespace halvor7twn
