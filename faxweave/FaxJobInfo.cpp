// Readers of the fax job options: numbers, delayed send, recipient and sender names, password.
#include "FaxJobInfo.h"

#include "FaxText.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

namespace faxweave {

// Parses the CUPS option text and fills a FaxJobInfo from it. readFaxJobInfo clears the record and
// then reads numbers, delay, recipient names, password and sender in that order; a missing number
// or recipient list ends the reading early and puts defaults in place. Recipient and sender names
// arrive as base64, the other values as plain text. Lists are split at ';', and texts are cleaned
// and cut to their limits before they are stored.
JobOptions::JobOptions(const char* text) { m_count = cupsParseOptions(text ? text : "", 0, &m_options); }

JobOptions::~JobOptions() { cupsFreeOptions(m_count, m_options); }

// The view points into the option list, so it must not be used after add or after the object is
// gone.
std::optional<std::string_view> JobOptions::get(const char* name) const {
  const char* value = cupsGetOption(name, m_count, m_options);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

void JobOptions::add(const char* name, const char* value) {
  // CUPS may move the array while adding, so the count and the pointer are both updated; an option
  // of the same name is replaced.
  m_count = cupsAddOption(name, value, m_count, &m_options);
}

const std::string& FaxJobInfo::recipientName(int i) const {
  static const std::string none;
  // An index out of range yields a static empty string, so the returned reference is valid even
  // when there are fewer names than numbers.
  return (i >= 0 && size_t(i) < recipientNames.size()) ? recipientNames[size_t(i)] : none;
}

const std::string& FaxJobInfo::faxNumber(int i) const {
  static const std::string none;
  return (i >= 0 && size_t(i) < faxNumbers.size()) ? faxNumbers[size_t(i)] : none;
}

namespace {

// Splits at ';', skipping empty tokens, keeping at most kMaxRecipients.
std::vector<std::string_view> splitList(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t start = 0;
  // Tokens are views into text, which must outlive them. For "a;;b" the start runs 0, 2, 3, 5: the
  // empty token at 2 is skipped and 5 passes the end.
  while (start <= text.size() && tokens.size() < size_t(kMaxRecipients)) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) tokens.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return tokens;
}

// Writes "<prefix><value>\n" cut inside the value so that the line, its end included, keeps
// within `maxLine` bytes.
void writeCutLine(FILE* status, std::string_view prefix, std::string_view value, size_t maxLine) {
  // The 1 is for the newline. With the prefix "PhoneNumber[0]=" of 15 bytes and a limit of 63, 47
  // bytes are left for the value.
  size_t room = maxLine > prefix.size() + 1 ? maxLine - prefix.size() - 1 : 0;
  std::string line(prefix);
  line += cutText(value, room);
  line += '\n';
  fputs(line.c_str(), status);
}

// True for the RFC 4648 alphabet with at most two '=' of padding at the end.
bool isBase64(const std::string& text) {
  size_t end = text.size();
  // Only two '=' are stripped; a third stays in the checked range and makes the text fail.
  for (int pad = 0; pad < 2 && end > 0 && text[end - 1] == '='; ++pad) --end;
  for (size_t i = 0; i < end; ++i) {
    char c = text[i];
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

struct BioFree {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};

}  // namespace

// Only a null text gives nullopt; empty or invalid text gives an empty string, which callers treat
// as a value with nothing in it.
std::optional<std::string> base64_decode(const char* text, size_t maxBytes) {
  if (!text) return std::nullopt;
  std::string compact;
  for (const char* p = text; *p; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\f' && *p != '\v')
      compact.push_back(*p);
  }
  // Never decode more than the bound: whole 4-character groups only.
  size_t maxChars = (maxBytes / 3) * 4;
  // A bound of 100 bytes allows 33 groups, or 132 characters, which decode to at most 99 bytes.
  if (compact.size() > maxChars) compact.resize(maxChars);
  std::string decoded;
  if (compact.empty() || !isBase64(compact)) return decoded;

  std::unique_ptr<BIO, BioFree> chain(BIO_new(BIO_f_base64()));
  // The memory BIO reads compact in place, so compact must stay alive and unchanged until the
  // chain is freed.
  BIO* source = BIO_new_mem_buf(compact.data(), int(compact.size()));
  if (!chain || !source) {
    // The source is not yet part of the chain here and has to be freed on its own; once pushed,
    // BIO_free_all releases both.
    BIO_free(source);
    return decoded;
  }
  // The whitespace was removed above, so the decoder is told to expect one unbroken line.
  BIO_set_flags(chain.get(), BIO_FLAGS_BASE64_NO_NL);
  BIO_push(chain.get(), source);
  decoded.resize(maxBytes);
  size_t total = 0;
  // A read may return less than was asked for, so it is repeated until the end of the data or the
  // bound.
  while (total < maxBytes) {
    int n = BIO_read(chain.get(), decoded.data() + total, int(maxBytes - total));
    if (n < 0) {
      total = 0;  // not base64: nothing of it is kept
      break;
    }
    if (n == 0) break;
    total += size_t(n);
  }
  decoded.resize(total);
  return decoded;
}

int fillFaxNumber(const JobOptions& options, FaxJobInfo& info, FILE* status) {
  auto value = options.get("SenderPhoneNumber");
  if (!value) return -1;
  auto tokens = splitList(*value);
  if (tokens.empty()) {
    // A value made only of ';' counts as no number at all, the same failure as a missing option.
    info.lastRecipientIndex = -1;
    return -1;
  }
  info.faxNumbers.assign(tokens.size(), {});
  for (size_t i = 0; i < tokens.size(); ++i) {
    info.faxNumbers[i] = std::string(cutText(cleanText(tokens[i]), kMaxNumberBytes));
    writeCutLine(status, "PhoneNumber[" + std::to_string(i) + "]=", info.faxNumbers[i], 63);
  }
  info.lastRecipientIndex = int(tokens.size()) - 1;
  return 0;
}

// A missing option is no error and leaves the flag at "No". Any value sets it to "Yes" without a
// range check: "8:30:15" gives 8 and 30, while "8" gives 8 and an empty minute.
int fillDelaySend(const JobOptions& options, FaxJobInfo& info, FILE* status) {
  info.hour = "0";
  info.minute = "0";
  info.delayFlag = "No";
  auto value = options.get("DelaySend");
  if (!value) return 0;
  std::string_view text = *value;
  size_t colon = text.find(':');
  std::string_view hour = text.substr(0, colon);
  std::string_view minute;
  if (colon != std::string_view::npos) {
    minute = text.substr(colon + 1);
    minute = minute.substr(0, minute.find(':'));
  }
  info.hour = std::string(cutText(cleanText(hour), kMaxDelayPartBytes));
  info.minute = std::string(cutText(cleanText(minute), kMaxDelayPartBytes));
  std::string line = "INFO: Delay= " + info.hour + ":" + info.minute + "\n";
  fputs(line.c_str(), status);
  info.delayFlag = "Yes";
  return 0;
}

int fillRecipient(const JobOptions& options, FaxJobInfo& info, FILE* status) {
  auto value = options.get("RecipientName");
  if (!value) return -1;
  std::string text(*value);
  auto decoded = base64_decode(text.c_str(), kMaxRecipientTextBytes);
  if (!decoded) return -1;
  // The tokens are views into decoded, which has to live until the names are copied. Text that
  // failed to decode is empty and ends here as a failure.
  auto tokens = splitList(*decoded);
  if (tokens.empty()) return -1;
  info.recipientNames.assign(tokens.size(), {});
  for (size_t i = 0; i < tokens.size(); ++i) {
    info.recipientNames[i] = std::string(cutText(cleanText(tokens[i], ";"), kMaxNameBytes));
    std::string line = "INFO: RecipientName[" + std::to_string(i) + "]=" + info.recipientNames[i] + "\n";
    fputs(line.c_str(), status);
  }
  return 0;
}

void setSettingsErrorDefaults(FaxJobInfo& info, FILE* status) {
  // The vectors may be empty at this point, and element 0 is written below. Further entries stay,
  // but the last index of 0 leaves just the first in use.
  if (info.faxNumbers.empty()) info.faxNumbers.resize(1);
  if (info.recipientNames.empty()) info.recipientNames.resize(1);
  info.faxNumbers[0] = "123";
  info.hour = "0";
  info.minute = "0";
  info.delayFlag = "No";
  info.recipientNames[0] = "<NONAME>";
  info.lastRecipientIndex = 0;
  fputs("INFO: Fax Setting error!!\n", status);
}

bool readFaxJobInfo(const JobOptions& options, FaxJobInfo& info, FILE* status) {
  // The caller reuses one record for all pages, so values of the previous page are dropped first.
  info = FaxJobInfo{};
  bool complete = fillFaxNumber(options, info, status) == 0;
  if (complete) {
    fillDelaySend(options, info, status);
    complete = fillRecipient(options, info, status) == 0;
  }
  if (complete) {
    if (auto pass = options.get("PASS"))
      info.password = std::string(cutText(cleanText(*pass), kMaxPasswordBytes));
    auto sender = options.get("SenderName");
    if (sender) {
      std::string text(*sender);
      auto decoded = base64_decode(text.c_str(), kMaxSenderTextBytes);
      info.senderName = std::string(cutText(cleanText(decoded.value_or("")), kMaxNameBytes));
    } else {
      // A missing sender is an error, while one that cannot be decoded only gives an empty name.
      // PASS is optional.
      complete = false;
    }
  }
  if (!complete) setSettingsErrorDefaults(info, status);
  return complete;
}

}  // namespace faxweave
