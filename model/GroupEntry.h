// Named lists of member IDs: the device's fax and e-mail groups and the PC-fax book's groups.
#pragma once

#include <vector>

#include "model/BaseEntry.h"

namespace core {
class UndoManager;
}

namespace model {

// A group of one of three kinds (1 fax, 2 e-mail, 3 PC-fax), with its RiffFmt record and
// 48-byte device record with the member bitmap.
class GroupEntry : public BaseEntry {
 public:
  static constexpr int kDeviceRecordSize = 48;
  enum Kind { kFaxGroup = 1, kEmailGroup = 2, kPCFaxGroup = 3 };

  void setAsFaxGroup() { grouptype_ = kFaxGroup; }
  void setAsEmailGroup() { grouptype_ = kEmailGroup; }
  void setAsPCFaxGroup() { grouptype_ = kPCFaxGroup; }
  int groupType() const { return grouptype_; }

  int getMemberCount() const { return static_cast<int>(m_membersArray.size()); }
  const std::vector<std::uint16_t>& members() const { return m_membersArray; }
  // Copies the first min(size, count) member IDs as 32-bit values; answers how many.
  int getGroupMembers(std::uint32_t* buffer, int size, bool asLittleEndian) const;
  // Inserts an ID after the last smaller one; an ID already present changes nothing. Always true.
  bool addGroupMember(std::uint16_t id);
  // Removes the first occurrence; false when the ID is not a member.
  bool deleteGroupMember(std::uint16_t id);
  bool deleteAllMembers();
  bool isOwnerGroupOfEntry(std::uint16_t id) const;
  // Replaces a member ID in place, without re-sorting and without recording an undo action.
  bool modefiedGroupMember(std::uint16_t id, std::uint16_t newID, core::UndoManager* undoManager);

  std::optional<std::string> valueForKey(std::string_view key) const override;
  // A group answers "Updated On" in its own way in both forms.
  core::Value objectValueForKey(std::string_view key) const override;
  int sizeOfRiffFmtData() const override;
  int encodeRiffFmtData(std::uint8_t* buffer, int size) override;
  int decodeRiffFmtData(const std::uint8_t* buffer, int size) override;
  bool encodeDeviceFmtData(std::uint8_t* buffer, int size) const override;
  bool decodeDeviceFmtData(const std::uint8_t* buffer, int size, std::uint16_t entryIndex) override;
  int typeOfCatalog() const override;

 private:
  // The ID as shown and stored in files: e-mail groups count from 1 there.
  int shownIdentifier() const;

  int grouptype_ = 0;
  std::vector<std::uint16_t> m_membersArray;
};

}  // namespace model
