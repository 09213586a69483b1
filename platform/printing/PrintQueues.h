// The print queues of the printing system: identifier, make and model, device URI.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace printing {

// One print queue; its printer ID is the queue name.
struct PrintQueue {
  std::string id;
  std::string makeAndModel;  // "printer-make-and-model"
  std::string deviceUri;     // "device-uri"
};

// A source of print queues: CUPS on a desktop, a fake in tests.
class PrintQueues {
 public:
  virtual ~PrintQueues() = default;
  // Every queue, in the printing system's order.
  virtual std::vector<PrintQueue> list() = 0;
  // The queue with that printer ID, or none.
  std::optional<PrintQueue> find(const std::string& id);
};

// The queues of the CUPS server that libcups talks to (CUPS_SERVER, client.conf or the local one).
class CupsPrintQueues : public PrintQueues {
 public:
  std::vector<PrintQueue> list() override;
};

// Queues held in memory, for tests.
class FakePrintQueues : public PrintQueues {
 public:
  void add(PrintQueue queue) { m_queues.push_back(std::move(queue)); }
  std::vector<PrintQueue> list() override { return m_queues; }

 private:
  std::vector<PrintQueue> m_queues;
};

}  // namespace printing
