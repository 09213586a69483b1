// Catalog types, the entry base class with its key-value access, and the RiffFmt text codec.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/value.h"

namespace model {

// The integer kinds of address-book entries, and the masks that name sets of them.
enum CatalogType : int {
  kCatalogPersonal = 1,
  kCatalogFaxGroup = 2,
  kCatalogEmailGroup = 4,
  kCatalogServer = 8,
  kCatalogEmail = 16,
  kCatalogLocalPersonal = 32,
  kCatalogLocalGroup = 64,
  kCatalogDeviceGroups = 6,
  kCatalogPersonalAndGroups = 7,
  kCatalogDeviceBook = 15,
  kCatalogLocalBook = 240,
  kCatalogAllBooks = 255,
};

// Whether a catalog code belongs to the device book.
inline bool IsDeviceCatalog(int catalog) { return (catalog & 0xF0) == 0; }

// The longest text a RiffFmt string holds, so that its 16-bit length (bytes + 1) never wraps.
inline constexpr size_t kRiffFmtTextLimit = 65534;

// Receiver of an entry's info text: inserts at its insertion point (the info pane's text view).
class InfoTextView {
 public:
  virtual ~InfoTextView() = default;
  virtual void insertText(std::string_view text) = 0;
};

// An info-text receiver that keeps the text (tests, and callers that want the text itself).
class StringTextView : public InfoTextView {
 public:
  void insertText(std::string_view text) override { m_text += text; }
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
};

// The text of bytes decoded as UTF-8; bytes that are not valid UTF-8 give an empty text.
std::string MakeNSStringWithBuffer(const std::uint8_t* bytes, size_t length);
// A text of a device record: as MakeNSStringWithBuffer, except that a text whose only fault is a
// character cut at its end (the device cuts at the byte count) keeps the whole characters before it.
std::string DeviceTextWithBuffer(const std::uint8_t* bytes, size_t length);

// The RiffFmt size of one text: 2, plus its UTF-8 bytes and terminator when it is not empty.
int RiffFmtStringSize(const std::optional<std::string>& text);

// The root of every address-book entry: ID, name, modified flag and update date, key-value access
// by column name, and the two record encodings that each kind implements.
class BaseEntry {
 public:
  virtual ~BaseEntry() = default;

  // A new empty entry of a catalog type, or none (16 and codes outside the table included).
  static std::shared_ptr<BaseEntry> createEntryByType(int catalog);

  std::uint16_t identifier() const { return m_identifier; }
  void setIdentifier(std::uint16_t id) { m_identifier = id; }
  const std::optional<std::string>& name() const { return m_name; }
  void setName(std::optional<std::string> name) { m_name = std::move(name); }
  bool isDirty() const { return isDirty_; }
  void setDirty(bool dirty) { isDirty_ = dirty; }
  core::Date updatedOn() const { return updatedOn_; }
  void setUpdatedOn(core::Date date) { updatedOn_ = date; }

  // The value of a column key: a text, or none.
  virtual std::optional<std::string> valueForKey(std::string_view key) const;
  // The value of a column key as an object: the text of valueForKey (none: an empty value), except
  // that faxdeck's form answers "Updated On" with the date itself for the kinds that take it from
  // the base.
  virtual core::Value objectValueForKey(std::string_view key) const;
  // Sets the field of a column key (a text, or a date for "Updated On"); the modified flag stays.
  virtual void setObject(const core::Value& value, std::string_view key);
  virtual int intValueForKey(std::string_view key) const;
  virtual void setIntValue(int value, std::string_view key);

  virtual int sizeOfRiffFmtData() const { return 0; }
  // Writes the RiffFmt record; answers the bytes written, 0 on failure.
  virtual int encodeRiffFmtData(std::uint8_t* buffer, int size) {
    (void)buffer;
    (void)size;
    return 0;
  }
  // Reads a RiffFmt record into a fresh entry; answers the bytes consumed, 0 on failure.
  virtual int decodeRiffFmtData(const std::uint8_t* buffer, int size) {
    (void)buffer;
    (void)size;
    return 0;
  }
  // Writes the fixed-size device record (device book entries).
  virtual bool encodeDeviceFmtData(std::uint8_t* buffer, int size) const {
    (void)buffer;
    (void)size;
    return false;
  }
  // Reads a device record taken from slot entryIndex (from 0) of a device table.
  virtual bool decodeDeviceFmtData(const std::uint8_t* buffer, int size, std::uint16_t entryIndex) {
    (void)buffer;
    (void)size;
    (void)entryIndex;
    return false;
  }
  virtual int typeOfCatalog() const { return 0; }
  // The catalog under which the entry is listed: 7 personal entries and groups, 8 servers, 64 PC-fax entries.
  virtual int parentCatalogType() const { return kCatalogPersonalAndGroups; }

  // Inserts the entry's info text; false only without a view.
  virtual bool fillEntryInfoToTextView(InfoTextView* view) const;
  // Whether every key of the query answers exactly the query's text.
  bool isTheSearchEntry(const core::Dict& query) const;

  // Writes one RiffFmt string; answers the bytes written, 0 without room.
  static int encodeString(const std::optional<std::string>& text, std::uint8_t* buffer, int size);
  // Reads one RiffFmt string; answers the bytes consumed, 0 without room.
  static int decodeString(std::optional<std::string>* text, const std::uint8_t* buffer, int size);

 protected:
  BaseEntry() : updatedOn_(core::Date::now()) {}
  // The shared info lines: ID (not for PC-fax kinds), Name, update date (PC-fax kinds), empty line.
  std::string baseInfoText() const;
  // One info line "label :\tvalue\n", the label looked up in a string table.
  static std::string infoLine(std::string_view label, std::string_view table,
                              const std::optional<std::string>& value);

  std::uint16_t m_identifier = 0;
  std::optional<std::string> m_name;
  bool isDirty_ = false;
  core::Date updatedOn_;
};

using EntryRef = std::shared_ptr<BaseEntry>;

// Formats a date as the entry table shows it: "%Y-%m-%d %H:%M" in the local time zone.
std::string FormatEntryDate(core::Date date);

}  // namespace model
