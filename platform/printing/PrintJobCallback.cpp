// PPD choices marked with ppdMarkOption and conflicts resolved with cupsResolveConflicts; jobs through
// cupsCreateJob. No option value is ever logged: a fax password travels among them.
#include "printing/PrintJobCallback.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace printing {
namespace {

// The option list of libcups, freed on every path.
class CupsOptions {
 public:
  CupsOptions() = default;
  ~CupsOptions() { cupsFreeOptions(m_count, m_options); }
  CupsOptions(const CupsOptions&) = delete;
  CupsOptions& operator=(const CupsOptions&) = delete;
  void add(const std::string& name, const std::string& value) {
    // cupsAddOption may move the array, so it takes the pointer's address and returns the new
    // count. Adding a name again replaces its value, so of two options with one name the later
    // wins.
    m_count = cupsAddOption(name.c_str(), value.c_str(), m_count, &m_options);
  }
  int& count() { return m_count; }
  cups_option_t*& options() { return m_options; }

 private:
  int m_count = 0;
  cups_option_t* m_options = nullptr;
};

// The comparison is exact, including case: "a4" does not match a choice "A4".
bool hasChoice(ppd_option_t* option, const std::string& value) {
  for (int i = 0; i < option->num_choices; ++i)
    if (value == option->choices[i].choice) return true;
  return false;
}

// Every option's marked choice, by keyword.
std::map<std::string, std::string> markedChoices(ppd_file_t* ppd) {
  // An option with no marked choice gets no entry, so a lookup that misses means "nothing marked".
  std::map<std::string, std::string> out;
  for (ppd_option_t* option = ppdFirstOption(ppd); option; option = ppdNextOption(ppd))
    if (ppd_choice_t* choice = ppdFindMarkedChoice(ppd, option->keyword))
      out[option->keyword] = choice->choice;
  return out;
}

}  // namespace

// Sets `out` only on success; on failure it stays as the caller passed it, and the half-made
// object is destroyed here. With an empty path m_ppd stays null, and willChangePPDOptionKeyValue
// then keeps every option as a plain one.
Status PrintJobCallback::openWithPPD(const PMPrinter& printer, const std::string& ppdPath,
                                     const std::vector<JobOption>& queueDefaults,
                                     std::unique_ptr<PrintJobCallback>& out) {
  std::unique_ptr<PrintJobCallback> callback(new PrintJobCallback);
  callback->m_printer = printer;
  callback->m_queueDefaults = queueDefaults;
  if (!ppdPath.empty()) {
    callback->m_ppd = ppdOpenFile(ppdPath.c_str());
    if (!callback->m_ppd) {
      int line = 0;
      ppd_status_t status = ppdLastError(&line);
      return Status::failure("cannot read the PPD " + ppdPath + ": " + ppdErrorString(status) + " on line " +
                             std::to_string(line));
    }
    callback->markDefaults();
  }
  out = std::move(callback);
  return {};
}

Status PrintJobCallback::openForQueue(const PMPrinter& printer, std::unique_ptr<PrintJobCallback>& out) {
  std::vector<JobOption> defaults;
  if (cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.queue.c_str(), nullptr)) {
    for (int i = 0; i < dest->num_options; ++i)
      defaults.emplace_back(dest->options[i].name, dest->options[i].value);
    // The names and values were copied into `defaults` above, so the destination can be freed
    // before they are used.
    cupsFreeDests(1, dest);
  }
  // The returned name lies in a buffer of libcups, so it is copied into `path` before further
  // calls.
  const char* ppd = cupsGetPPD2(CUPS_HTTP_DEFAULT, printer.queue.c_str());
  // A queue without a PPD (a raw or IPP Everywhere queue) has no PPD options, which is no failure.
  std::string path = ppd ? ppd : "";
  Status status = openWithPPD(printer, path, defaults, out);
  // The PPD is a temporary file that someone must remove: the new object does it in its
  // destructor, and when none was made it is removed here. This relies on `out` coming in empty,
  // as openQueue passes it.
  if (!path.empty()) {
    if (out)
      out->m_ppdTemp = path;
    else
      unlink(path.c_str());
  }
  return status;
}

PrintJobCallback::~PrintJobCallback() {
  if (m_ppd) ppdClose(m_ppd);
  if (!m_ppdTemp.empty()) unlink(m_ppdTemp.c_str());
}

// Needs an open PPD. ppdMarkDefaults clears earlier marks, so the queue's defaults must follow it.
// They are marked but not put in m_choices, so jobOptions does not send them as choices of the
// user. A default that the PPD does not know, by name or by value, is passed over.
void PrintJobCallback::markDefaults() {
  ppdMarkDefaults(m_ppd);
  // The queue's defaults (lpadmin -o NAME-default) come as options named like the PPD's.
  for (const auto& [name, value] : m_queueDefaults) {
    ppd_option_t* option = ppdFindOption(m_ppd, name.c_str());
    if (option && hasChoice(option, value)) ppdMarkOption(m_ppd, name.c_str(), value.c_str());
  }
}

// A new value keeps the old place: after A=1, B=2, A=3 the list is A=3, B=2. rollBack marks the
// choices again in this order.
void PrintJobCallback::remember(std::vector<JobOption>& list, const std::string& key,
                                const std::string& value) {
  auto it = std::find_if(list.begin(), list.end(), [&](const JobOption& o) { return o.first == key; });
  if (it != list.end())
    it->second = value;
  else
    list.emplace_back(key, value);
}

bool PrintJobCallback::willChangePPDOptionKeyValue(const std::string& key, const std::string& given) {
  ppd_option_t* option = m_ppd ? ppdFindOption(m_ppd, key.c_str()) : nullptr;
  std::string value = given;
  // Free text for an option with a custom form is its custom choice with the text as parameter.
  const bool custom = option && ppdFindCustomOption(m_ppd, key.c_str());
  // For an option with a custom form, "1234" becomes "Custom.1234"; a listed choice, or a value
  // that already starts with "Custom.", stays as given.
  if (custom && !hasChoice(option, value) && value.rfind("Custom.", 0) != 0) value = "Custom." + given;
  // What the PPD cannot mark, an unknown option or an unlisted value without a custom form,
  // travels as a plain job option and touches no mark.
  if (!option || (!hasChoice(option, value) && !custom)) {
    remember(m_plain, key, value);
    return true;
  }
  // Taken before anything is marked, so that the loop at the end can tell which other options
  // moved.
  const std::map<std::string, std::string> before = markedChoices(m_ppd);
  ppdMarkOption(m_ppd, key.c_str(), value.c_str());
  remember(m_choices, key, value);
  // cupsResolveConflicts marks nothing: it answers the options that must change, which we mark.
  CupsOptions resolved;
  // Zero means that libcups found no resolution; the new choice then stays marked beside the
  // conflict.
  if (cupsResolveConflicts(m_ppd, key.c_str(), value.c_str(), &resolved.count(), &resolved.options())) {
    for (int i = 0; i < resolved.count(); ++i) {
      const cups_option_t& o = resolved.options()[i];
      // The choice just made stands; only other options give way to it.
      if (key == o.name) continue;
      ppd_option_t* other = ppdFindOption(m_ppd, o.name);
      if (!other || !hasChoice(other, o.value)) continue;
      ppdMarkOption(m_ppd, o.name, o.value);
      // Remembered like a choice of the user's, so that the job carries the moved option too.
      remember(m_choices, o.name, o.value);
    }
  }
  // Compares all marks with the snapshot and reports the differences. If Duplex went from
  // DuplexNoTumble to None, the hook hears ("Duplex", "None") once; `key` is left out because its
  // caller set it. The loop runs over its own copy, so a listener that changes options in turn
  // does not disturb it.
  for (const auto& [name, choice] : markedChoices(m_ppd)) {
    if (name == key) continue;
    auto old = before.find(name);
    if ((old == before.end() || old->second != choice) && m_didChange) m_didChange(name, choice);
  }
  return true;
}

std::optional<std::string> PrintJobCallback::markedChoice(const std::string& option) const {
  if (!m_ppd) return std::nullopt;
  ppd_choice_t* choice = ppdFindMarkedChoice(m_ppd, option.c_str());
  if (!choice) return std::nullopt;
  return std::string(choice->choice);
}

// The lists go back first, then the marks are built anew from them: defaults, then each kept
// choice in order. Marks made since the Mark was taken vanish because markDefaults starts over.
// Without a PPD the two lists are all there is to restore.
void PrintJobCallback::rollBack(const Mark& mark) {
  m_choices = mark.choices;
  m_plain = mark.plain;
  if (!m_ppd) return;
  markDefaults();
  for (const auto& [name, value] : m_choices) ppdMarkOption(m_ppd, name.c_str(), value.c_str());
}

// Copies below 1 count as 1, and pages {2, 5} become "2-5". The plain options come last on purpose
// to be noted: print adds these in order, so a plain "copies" would replace the one made here.
std::vector<JobOption> PrintJobCallback::jobOptions(int copies,
                                                    std::optional<std::pair<int, int>> pages) const {
  std::vector<JobOption> out = m_choices;
  out.emplace_back("copies", std::to_string(std::max(copies, 1)));
  if (pages)
    out.emplace_back("page-ranges", std::to_string(pages->first) + "-" + std::to_string(pages->second));
  out.insert(out.end(), m_plain.begin(), m_plain.end());
  return out;
}

Status PrintJobCallback::print(const std::string& pdfPath, int copies,
                               std::optional<std::pair<int, int>> pages, int& jobId) {
  // The id stays 0 on every failure and is set only after the queue has taken the whole document.
  jobId = 0;
  int fd = open(pdfPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::failure("cannot open " + pdfPath + ": " + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};

  CupsOptions options;
  for (const auto& [name, value] : jobOptions(copies, pages)) options.add(name, value);
  const std::string title = m_session.jobName().empty() ? pdfPath : m_session.jobName();
  const char* queue = m_printer.queue.c_str();
  int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue, title.c_str(), options.count(), options.options());
  if (id == 0)
    return Status::failure("the queue " + m_printer.queue + " refused the job: " + cupsLastErrorString());
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue, id, title.c_str(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE) {
    // The job exists by now without a document; cancelling keeps an empty job from waiting in the
    // queue.
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue, id, 0);
    return Status::failure("the queue " + m_printer.queue +
                           " refused the document: " + cupsLastErrorString());
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is taken before the libcups calls below, which may change errno.
      std::string why = std::strerror(errno);
      // The open document request is ended before the job is cancelled, so that the connection is
      // free for the next request.
      cupsFinishDocument(CUPS_HTTP_DEFAULT, queue);
      cupsCancelJob2(CUPS_HTTP_DEFAULT, queue, id, 0);
      return Status::failure("cannot read " + pdfPath + ": " + why);
    }
    if (n == 0) break;
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, buffer, static_cast<size_t>(n)) != HTTP_STATUS_CONTINUE) {
      cupsFinishDocument(CUPS_HTTP_DEFAULT, queue);
      cupsCancelJob2(CUPS_HTTP_DEFAULT, queue, id, 0);
      return Status::failure("sending " + pdfPath + " to " + m_printer.queue +
                             " failed: " + cupsLastErrorString());
    }
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue) != IPP_STATUS_OK)
    return Status::failure("the queue " + m_printer.queue +
                           " did not take the document: " + cupsLastErrorString());
  jobId = id;
  return {};
}

Status savePdfCopy(const std::string& pdfPath, const std::string& target) {
  int in = open(pdfPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Status::failure("cannot open " + pdfPath + ": " + std::strerror(errno));
  // The temporary file lies in the target's folder because rename works only within one file
  // system. It replaces the target in one step, so a reader sees the old file or the whole new
  // one.
  std::string temp = target + ".XXXXXX";
  int out = mkstemp(temp.data());
  if (out < 0) {
    // Saved before close, which may change errno.
    std::string why = std::strerror(errno);
    close(in);
    return Status::failure("cannot write beside " + target + ": " + why);
  }
  fchmod(out, 0644);  // a document of the user's, not a secret (mkstemp makes 0600)
  std::string error;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + pdfPath + ": " + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    // write may take only a part: of 65536 bytes it may accept 40000, and the next round writes
    // the remaining 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        // Leaves only the inner loop; the check of `error` after it ends the outer one.
        break;
      }
      done += w;
    }
    if (!error.empty()) break;
  }
  close(in);
  // Some file systems report a failed write only at close, so its result counts. An earlier error
  // is kept, as it is nearer the cause.
  if (close(out) != 0 && error.empty()) error = "cannot write " + temp + ": " + std::strerror(errno);
  if (error.empty() && rename(temp.c_str(), target.c_str()) != 0)
    error = "cannot rename " + temp + " to " + target + ": " + std::strerror(errno);
  if (!error.empty()) {
    // On any failure the temporary file goes and an existing target keeps its content.
    unlink(temp.c_str());
    return Status::failure(error);
  }
  return {};
}

}  // namespace printing
