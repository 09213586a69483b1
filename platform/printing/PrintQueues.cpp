// Queues from cupsGetDests2; instances ("name/instance") share their queue and are not listed.
#include "printing/PrintQueues.h"

#include <cups/cups.h>

namespace printing {
namespace {

// The destination list of one call, freed on every path.
class Dests {
 public:
  Dests() : m_count(cupsGetDests2(CUPS_HTTP_DEFAULT, &m_dests)) {}
  ~Dests() { cupsFreeDests(m_count, m_dests); }
  Dests(const Dests&) = delete;
  Dests& operator=(const Dests&) = delete;
  int count() const { return m_count; }
  cups_dest_t& operator[](int i) const { return m_dests[i]; }

 private:
  cups_dest_t* m_dests = nullptr;
  int m_count;
};

std::string option(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value ? value : "";
}

}  // namespace

std::optional<PrintQueue> PrintQueues::find(const std::string& id) {
  for (PrintQueue& queue : list())
    if (queue.id == id) return queue;
  return std::nullopt;
}

std::vector<PrintQueue> CupsPrintQueues::list() {
  Dests dests;
  std::vector<PrintQueue> out;
  for (int i = 0; i < dests.count(); ++i) {
    const cups_dest_t& dest = dests[i];
    if (dest.instance != nullptr || dest.name == nullptr) continue;
    out.push_back({dest.name, option(dest, "printer-make-and-model"), option(dest, "device-uri")});
  }
  return out;
}

}  // namespace printing
