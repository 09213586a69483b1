// Favorite4410.dat read and written, and the favourites list's rules.
#include "halvor7twn/FavoriteFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "carbon/CarbonStrings.h"
#include "core/folders.h"
#include "scanner/BundleHelpers.h"

namespace halvor7twn {

namespace {

// Converts favourites to and from a file of fixed-size entries and keeps the rules of the list
// they are shown in. The file is this tag, one count byte, then for each favourite a name field
// padded with zeros and an encoded record. Loading checks each part before using it, so damage
// costs single entries where possible. FavoriteList works in memory only: its owner passes in the
// loaded entries and writes them out after a change. Slots count from 0 for the current settings,
// so favourite i is in slot i + 1.
constexpr char kTag[4] = {'3', '3', '.', '1'};

std::string Trimmed(const std::string& s) {
  const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t a = 0, b = s.size();
  while (a < b && space(s[a])) ++a;
  while (b > a && space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string CutUtf8(const std::string& s, std::size_t limit) {
  if (s.size() <= limit) return s;
  // s[n] is the first byte to be dropped, and it exists because the text is longer than the limit.
  // If it continues a character, the cut moves back to that character's start. With a limit of 255
  // and a two-byte character at 254 and 255, 254 bytes remain.
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

bool IsUtf8(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    const auto c = static_cast<unsigned char>(t[i]);
    // Bytes after the lead byte, and the smallest code point that needs that many.
    const std::size_t n = c < 0x80             ? 0
                          : (c & 0xE0) == 0xC0 ? 1
                          : (c & 0xF0) == 0xE0 ? 2
                          : (c & 0xF8) == 0xF0 ? 3
                                               : 9;
    // Rejects a byte that can't start a character, and one whose following bytes would run past
    // the end, so the loop below stays within the text.
    if (n == 9 || (n > 0 && i + n >= t.size())) return false;
    static constexpr unsigned kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    // Keeps the lead byte's own bits, and each following byte adds six. For "é", 0xC3 gives 3 and
    // 0xA9 adds 0x29, which makes 0xE9.
    unsigned cp = c & (0x7F >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(t[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Refuses code points written with more bytes than they need, such as 0xC0 0x80 for 0, as well
    // as surrogates and values above the Unicode range.
    if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::string FavoriteSizeSuffix(float width, float height, int unit, int resolution) {
  char text[96];
  switch (unit) {
    case 1:
      std::snprintf(text, sizeof text, " (%.2f x %.2f cm)", width * 2.54, height * 2.54);
      break;
    case 2:
      std::snprintf(text, sizeof text, " (%.1f x %.1f mm)", width * 25.4, height * 25.4);
      break;
    case 3:
      // The 0.1 makes up for float products that fall just below a whole number: 2549.99 becomes
      // 2550.09 and shows as 2550 instead of 2549.
      std::snprintf(text, sizeof text, " (%d x %d px)", static_cast<int>(width * resolution + 0.1),
                    static_cast<int>(height * resolution + 0.1));
      break;
    default:
      std::snprintf(text, sizeof text, " (%.2f x %.2f in)", width, height);
  }
  return text;
}

std::string FavoritePortText(const std::string& modeName, const scanner::_PortSetting& port) {
  if (port.nDeviceMode != 1 && port.nDeviceMode != 2) return modeName;
  // The length is bounded by the array, since an address that fills it has no terminating zero.
  std::string address(port.szBroadcastIp, strnlen(port.szBroadcastIp, sizeof port.szBroadcastIp));
  for (char ch : address)
    if (static_cast<unsigned char>(ch) >= 0x80) return modeName;  // texts from the record are ASCII
  if (address.size() > 46) address = address.substr(0, 46) + "...";
  return modeName + address;
}

std::optional<std::string> FavoriteFilePath() {
  std::optional<std::string> folder = scanner::GetPreferencesPath();
  if (!folder) return std::nullopt;
  // The name is appended directly, so the folder has to end in its separator.
  return *folder + "Favorite4410.dat";
}

std::vector<FavoriteEntry> LoadFavoriteFile(const std::string& path) {
  std::vector<FavoriteEntry> out;
  std::string file;
  if (!core::readFile(path, file, nullptr, 5 + kFavoriteEntrySize * 256)) return out;
  if (file.size() < 5 || std::memcmp(file.data(), kTag, 4) != 0) return out;
  // Read as unsigned, so a count byte of 200 stays 200 and is then limited to 18 instead of
  // turning negative.
  const int count = std::min<int>(static_cast<unsigned char>(file[4]), kMaxFavorites);
  for (int k = 0; k < count; ++k) {
    // The second entry starts at 5 + 1411 = 1416, and its record follows the name field at 1671.
    const std::size_t at = 5 + kFavoriteEntrySize * k;
    if (at + kFavoriteEntrySize > file.size()) break;  // a short tail: the partial entry is dropped
    std::string name(file.data() + at, kFavoriteNameSize);
    // Drops the zero padding. A name that fills all 255 bytes has no zero in the field, but
    // c_str() supplies one after it.
    name.resize(std::strlen(name.c_str()));
    if (!IsUtf8(name)) continue;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data() + at + kFavoriteNameSize);
    out.push_back(
        {name, scanner::DecodeMainSettingRepaired(std::span<const std::uint8_t, scanner::kMainSettingSize>(
                   bytes, scanner::kMainSettingSize))});
  }
  return out;
}

std::string EncodeFavoriteFile(const std::vector<FavoriteEntry>& entries) {
  std::string file(kTag, 4);
  // Holds the place of the count, which is known only once the entries without a name have been
  // left out.
  file.push_back(0);
  std::uint8_t count = 0;
  for (const FavoriteEntry& e : entries) {
    if (e.name.empty() || count == kMaxFavorites) continue;
    std::string name = CutUtf8(e.name, kFavoriteNameSize);
    // Pads the name to its full width, because the reader finds entries by their fixed size.
    name.resize(kFavoriteNameSize, '\0');
    file += name;
    const scanner::MainSettingBytes bytes = scanner::EncodeMainSetting(e.record);
    file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ++count;
  }
  file[4] = static_cast<char>(count);
  return file;
}

bool DumpFavoriteFile(const std::string& path, const std::vector<FavoriteEntry>& entries,
                      std::string* error) {
  return core::writeFileAtomically(path, EncodeFavoriteFile(entries), 0600, error);
}

FavoriteList::FavoriteList(std::string currentName, std::vector<FavoriteEntry> favorites)
    : m_currentName(std::move(currentName)), m_favorites(std::move(favorites)) {
  if (m_favorites.size() > kMaxFavorites) m_favorites.resize(kMaxFavorites);
}

// Searches slot 0 as well, so the current settings' own name gives 0.
int FavoriteList::Find(const std::string& name) const {
  const std::vector<std::string> names = Names();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (CFStringCompare(names[i], name, kCFCompareCaseInsensitive) == kCFCompareEqualTo)
      return static_cast<int>(i);
  return -1;
}

std::vector<std::string> FavoriteList::Names() const {
  std::vector<std::string> names{m_currentName};
  for (const FavoriteEntry& e : m_favorites) names.push_back(e.name);
  return names;
}

FavoriteList::SaveResult FavoriteList::Save(const std::string& typedName, int selectedSlot,
                                            const scanner::_MainSetting& current) {
  const std::string name = Trimmed(typedName);
  if (name.empty()) return SaveResult::NoName;
  const bool rename = selectedSlot >= 1 && selectedSlot <= static_cast<int>(m_favorites.size());
  const std::vector<std::string> names = Names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The favourite's own name is no conflict, so "scan" can be renamed to "Scan" although the
    // comparison ignores case.
    if (rename && static_cast<int>(i) == selectedSlot) continue;
    if (CFStringCompare(names[i], name, kCFCompareCaseInsensitive) == kCFCompareEqualTo)
      return SaveResult::Duplicate;
  }
  if (rename) {
    m_favorites[selectedSlot - 1].name = name;
  } else {
    // The controls stop a 19th favourite; a 'SAVE' that comes anyway is refused here.
    if (m_favorites.size() >= kMaxFavorites) return SaveResult::Full;
    m_favorites.push_back({name, current});
  }
  // May move entries, so slot numbers from before the call no longer hold and the dialog looks the
  // name up again.
  Sort();
  return rename ? SaveResult::Renamed : SaveResult::Saved;
}

// Keeps the favourites whose slot is not listed. Slot 0, repeated slots and slots past the end
// match nothing further and do no harm.
bool FavoriteList::Delete(const std::vector<int>& slots) {
  std::vector<FavoriteEntry> kept;
  for (std::size_t i = 0; i < m_favorites.size(); ++i)
    if (std::find(slots.begin(), slots.end(), static_cast<int>(i) + 1) == slots.end())
      kept.push_back(m_favorites[i]);
  const bool any = kept.size() != m_favorites.size();
  m_favorites = std::move(kept);
  return any;
}

void FavoriteList::Sort() {
  // Case-sensitive with numbers by value, as the list has always sorted.
  std::stable_sort(m_favorites.begin(), m_favorites.end(),
                   [](const FavoriteEntry& a, const FavoriteEntry& b) {
                     // Digits compare as numbers, so "Scan 2" comes before "Scan 10". Names that
                     // compare equal keep their order because the sort is stable.
                     return CFStringCompare(a.name, b.name, kCFCompareNumerically) == kCFCompareLessThan;
                   });
}

}  // namespace halvor7twn
