// Sort descriptors: a key, a direction and a comparison, as table columns carry them for header clicks.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace appkit {

// How a list is ordered by one key; the comparison is named by its selector.
class NSSortDescriptor {
 public:
  NSSortDescriptor() = default;
  // selector: "compare:" (code points), "caseInsensitiveCompare:" or "localizedStandardCompare:"
  // (digit runs by their value); any other name compares as "compare:".
  NSSortDescriptor(std::string key, bool ascending, std::string selector = "compare:")
      : m_key(std::move(key)), m_selector(std::move(selector)), m_ascending(ascending) {}

  const std::string& key() const { return m_key; }
  bool ascending() const { return m_ascending; }
  const std::string& selector() const { return m_selector; }
  // The same key and comparison in the other direction.
  NSSortDescriptor reversedSortDescriptor() const { return {m_key, !m_ascending, m_selector}; }
  // The order of two values in this descriptor's direction (-1, 0, 1); a missing value comes first.
  int compareObject(const std::optional<std::string>& a, const std::optional<std::string>& b) const;

  // Sorts a list by the values a getter reads under the key; equal values keep their order.
  template <typename T, typename Get>
  void sortStable(std::vector<T>& list, Get valueOf) const {
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) {
      return compareObject(valueOf(a, m_key), valueOf(b, m_key)) < 0;
    });
  }

  bool operator==(const NSSortDescriptor&) const = default;

 private:
  std::string m_key, m_selector = "compare:";
  bool m_ascending = true;
};

}  // namespace appkit
