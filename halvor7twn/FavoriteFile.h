// The favourites: named copies of the scan settings in Favorite4410.dat, and the list's save, rename,
// delete and sort rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scanner/MainSetting.h"

namespace halvor7twn {

// One saved favourite.
struct FavoriteEntry {
  std::string name;
  scanner::_MainSetting record;
};

inline constexpr int kMaxFavorites = 18;
inline constexpr std::size_t kFavoriteNameSize = 255;
inline constexpr std::size_t kFavoriteEntrySize = kFavoriteNameSize + scanner::kMainSettingSize;  // 1411

// Favorite4410.dat in the user's Preferences folder, or nothing without one.
std::optional<std::string> FavoriteFilePath();
// The favourites of the file: at most 18, a damaged tail ignored, a name that is not UTF-8 skipping its
// entry, each record's bad fields taking their defaults. A missing or foreign file gives none.
std::vector<FavoriteEntry> LoadFavoriteFile(const std::string& path);
// The file's bytes for the favourites (names cut to 255 bytes at a character boundary).
std::string EncodeFavoriteFile(const std::vector<FavoriteEntry>& entries);
// Writes the file through a temporary file in its folder, 0600; a failure keeps the old file.
bool DumpFavoriteFile(const std::string& path, const std::vector<FavoriteEntry>& entries,
                      std::string* error = nullptr);

// The favourites list: slot 0 the current settings (shown as `currentName`), then the favourites.
class FavoriteList {
 public:
  enum class SaveResult { Saved, Renamed, Duplicate, Full, NoName };
  FavoriteList(std::string currentName, std::vector<FavoriteEntry> favorites);
  // Saves the current record under the name (slot 0 selected) or renames the selected favourite;
  // refused for a name any other slot has in any letter case, and for a 19th favourite.
  SaveResult Save(const std::string& typedName, int selectedSlot, const scanner::_MainSetting& current);
  // Deletes the favourites of the slots given (slot 0 never); true when any went.
  bool Delete(const std::vector<int>& slots);
  // The slot whose name equals the text ignoring case, or -1.
  int Find(const std::string& name) const;
  // Names of slots 0.. in list order.
  std::vector<std::string> Names() const;
  const std::vector<FavoriteEntry>& Favorites() const { return m_favorites; }
  int ItemCount() const { return static_cast<int>(m_favorites.size()) + 1; }

 private:
  void Sort();
  std::string m_currentName;
  std::vector<FavoriteEntry> m_favorites;
};

// The summary's size after a custom size's name, in the ruler unit (0 in, 1 cm, 2 mm, 3 px).
std::string FavoriteSizeSuffix(float width, float height, int unit, int resolution);
// The summary's port text: the mode's name, and for a network mode the address, cut to 46 + "...".
std::string FavoritePortText(const std::string& modeName, const scanner::_PortSetting& port);
// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view text);

}  // namespace halvor7twn
