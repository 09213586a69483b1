// The fax job block and the readers that fill it from the job's options.
#pragma once

#include <cups/cups.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace faxweave {

inline constexpr int kMaxRecipients = 1000;
inline constexpr size_t kMaxNameBytes = 32;
inline constexpr size_t kMaxNumberBytes = 64;
inline constexpr size_t kMaxPasswordBytes = 9;
inline constexpr size_t kMaxDelayPartBytes = 9;
// Decoded bytes kept of RecipientName: every name the block can hold, with its ';'.
inline constexpr size_t kMaxRecipientTextBytes = kMaxRecipients * (kMaxNameBytes + 1);
inline constexpr size_t kMaxSenderTextBytes = 255;

// The job's option list as parsed from the filter's fifth argument; owns the parsed options.
class JobOptions {
 public:
  explicit JobOptions(const char* text);
  ~JobOptions();
  JobOptions(const JobOptions&) = delete;
  JobOptions& operator=(const JobOptions&) = delete;

  // The value of an option, or nothing when the job does not hold it.
  std::optional<std::string_view> get(const char* name) const;
  // Adds an option (or replaces its value).
  void add(const char* name, const char* value);
  int count() const { return m_count; }
  cups_option_t* options() const { return m_options; }

 private:
  int m_count = 0;
  cups_option_t* m_options = nullptr;
};

// The fax settings of the job: recipients, numbers, sender, password and delayed send.
struct FaxJobInfo {
  std::vector<std::string> recipientNames;  // index i pairs with faxNumbers[i]
  std::string senderName;
  std::vector<std::string> faxNumbers;
  std::string password;
  std::string minute;
  std::string hour;
  std::string delayFlag;
  int lastRecipientIndex = 0;

  // The name or number of an index, empty when none was read for it.
  const std::string& recipientName(int i) const;
  const std::string& faxNumber(int i) const;
};

// Reads SenderPhoneNumber into the numbers; 0, or -1 when the option is missing or holds none.
int fillFaxNumber(const JobOptions& options, FaxJobInfo& info, FILE* status);
// Reads DelaySend into hour, minute and the delay flag; never fails.
int fillDelaySend(const JobOptions& options, FaxJobInfo& info, FILE* status);
// Reads RecipientName (base64) into the names; 0, or -1 when missing or without a name.
int fillRecipient(const JobOptions& options, FaxJobInfo& info, FILE* status);

// Decodes base64 text (white space and line ends skipped), keeping at most `maxBytes` decoded
// bytes; nothing for a missing text, an empty result for a text that does not decode.
std::optional<std::string> base64_decode(const char* text, size_t maxBytes);

// Fills the whole block for one page in the reading order of the filter; false when the options
// were incomplete and the block now holds the settings-error defaults.
bool readFaxJobInfo(const JobOptions& options, FaxJobInfo& info, FILE* status);

// Puts the settings-error defaults into the block and says so on the status stream.
void setSettingsErrorDefaults(FaxJobInfo& info, FILE* status);

}  // namespace faxweave
