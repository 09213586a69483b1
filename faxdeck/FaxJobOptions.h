// The fax job options the fax pane hands the print dialog on Start: recipients, delay, names, password.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace printing {
class PDEPluginCallback;
}

namespace faxdeck {

// One row of the fax dialog's recipient list.
struct FaxRecipient {
  std::string name;
  std::string number;
};

// What the fax dialog answers after Start (its five getters).
struct FaxDialogValues {
  std::string phoneNumber;           // getPhoneNumber: ";n1;n2..."
  std::optional<std::string> delay;  // isDelay and getDelay: "HH:MM", none when sent at once
  std::string senderName;            // getSenderName: the name list ";a;<NONAME>..."
  std::string password;              // getPasswd: 0 to 4 decimal digits
};

// The recipient list: ";" and the number of each row, in list order.
std::string recipientList(const std::vector<FaxRecipient>& rows);
// The name list: ";" and the name of each row ("<NONAME>" when empty); a ";" inside a name becomes a
// space, so that the names keep pairing with their numbers.
std::string nameList(const std::vector<FaxRecipient>& rows);
// Base64 (RFC 4648, "=" padding) as one line, without line feeds: the reader decodes one line only.
std::string base64EncodedString(const std::string& text);
// The "PASS" value: the password's complete base64 form ("1234" gives "MTIzNA==").
std::string passwordValue(const std::string& password);
// The delay time of a moment: "%H:%M" in the process's time zone.
std::string delayTime(std::time_t when);

// The options of one Start in the order they are written: "SenderPhoneNumber", "DelaySend" (only
// with a delay), "RecipientName", "SenderName" (from the pane's custom sender-name field), "PASS".
std::vector<std::pair<std::string, std::string>> faxJobOptions(const FaxDialogValues& dialog,
                                                               const std::string& customSenderName);

// Hands the options to the print dialog, one willChange each; a host without willChange gets nothing.
void writeFaxJobOptions(printing::PDEPluginCallback& callback,
                        const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace faxdeck
