// Fax job options: the lists, base64 through OpenSSL's filter and CUPS's encoder, the delay time.
#include "faxdeck/FaxJobOptions.h"

#include <cups/cups.h>
#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

#include "printing/PDE.h"

namespace faxdeck {

// Builds the key and value pairs of one fax job and passes them to the print dialog's callback.
// Numbers and names are flattened into two parallel lists with a ";" before each item, so 11 and
// 22 give ";11;22" and the second name belongs to the second number. faxJobOptions encodes the two
// name texts and the password in base64 and leaves the phone numbers and the delay plain.
std::string recipientList(const std::vector<FaxRecipient>& rows) {
  std::string out;
  for (const FaxRecipient& r : rows) out += ";" + r.number;
  return out;
}

std::string nameList(const std::vector<FaxRecipient>& rows) {
  std::string out;
  for (const FaxRecipient& r : rows) {
    std::string name = r.name.empty() ? "<NONAME>" : r.name;
    // A ";" left in a name would read as one more item and shift the later names off their
    // numbers: "A;B" goes out as "A B".
    for (char& c : name)
      if (c == ';') c = ' ';
    out += ";" + name;
  }
  return out;
}

std::string base64EncodedString(const std::string& text) {
  if (text.empty()) return {};
  using Bio = std::unique_ptr<BIO, decltype(&BIO_free_all)>;
  BIO* sink = BIO_new(BIO_s_mem());
  BIO* encoder = BIO_new(BIO_f_base64());
  // One BIO may exist although the other failed; BIO_free accepts null, so both are released
  // without a test.
  if (!sink || !encoder) {
    BIO_free(sink);
    BIO_free(encoder);
    return {};
  }
  BIO_set_flags(encoder, BIO_FLAGS_BASE64_NO_NL);
  // The chain owns both BIOs from here on; sink is only a borrowed pointer into it.
  Bio chain(BIO_push(encoder, sink), &BIO_free_all);
  // Base64 works on groups of three bytes, so the flush is what writes a last short group and its
  // padding.
  if (BIO_write(chain.get(), text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size()) ||
      BIO_flush(chain.get()) != 1)
    return {};
  char* bytes = nullptr;
  // The bytes belong to the sink, so they are copied before the chain is freed on return.
  long length = BIO_get_mem_data(sink, &bytes);
  return length > 0 ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

std::string passwordValue(const std::string& password) {
  if (password.empty()) return {};
  // Room for the whole encoding and its terminator: a short area would cut the padding.
  std::string out(4 * ((password.size() + 2) / 3) + 1, '\0');
  // For four digits the area is 4 * ((4 + 2) / 3) + 1 = 9 bytes: eight characters and the
  // terminator.
  httpEncode64_2(out.data(), static_cast<int>(out.size()), password.data(),
                 static_cast<int>(password.size()));
  out.resize(out.find('\0'));
  return out;
}

std::string delayTime(std::time_t when) {
  std::tm local{};
  if (!localtime_r(&when, &local)) return {};
  char text[16];
  size_t n = std::strftime(text, sizeof text, "%H:%M", &local);
  return std::string(text, n);
}

std::vector<std::pair<std::string, std::string>> faxJobOptions(const FaxDialogValues& dialog,
                                                               const std::string& customSenderName) {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("SenderPhoneNumber", dialog.phoneNumber);
  if (dialog.delay) out.emplace_back("DelaySend", *dialog.delay);
  // The dialog's senderName holds the recipients' name list, hence this key; SenderName comes from
  // the pane's own field.
  out.emplace_back("RecipientName", base64EncodedString(dialog.senderName));
  out.emplace_back("SenderName", base64EncodedString(customSenderName));
  out.emplace_back("PASS", passwordValue(dialog.password));
  return out;
}

void writeFaxJobOptions(printing::PDEPluginCallback& callback,
                        const std::vector<std::pair<std::string, std::string>>& options) {
  if (!callback.respondsToWillChange()) return;
  for (const auto& [key, value] : options) callback.willChangePPDOptionKeyValue(key, value);
}

}  // namespace faxdeck
