// Times a full book (99 personal entries, 16 groups, 32 servers, 500 PC-fax entries) through its
// device tables and book files, and a 500-line CSV import.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/folders.h"
#include "model/AddressBookManager.h"
#include "model/BookFile.h"
#include "model/CSVFile.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"

using namespace model;

namespace bench {
namespace {

// Identifiers start again at 1 for each kind of entry, so an entry is told apart by its type and
// number together. The caller passes an empty book; the counts here are the ones that the file
// benchmark later checks.
void fill(AddressBookManager& book) {
  for (std::uint16_t id = 1; id <= 99; ++id) {
    auto p = std::make_shared<PersonalEntry>();
    p->setIdentifier(id);
    p->setName("Person " + std::to_string(id));
    p->setFaxNumber("0123456" + std::to_string(id));
    p->setEmailAddress("p" + std::to_string(id) + "@example.com");
    book.addAddressEntry(p);
  }
  for (std::uint16_t id = 1; id <= 16; ++id) {
    // The cast from the base pointer is unchecked, so the catalog passed here has to be one that
    // yields a GroupEntry. Groups 1 to 6 are fax groups, 7 to 16 are e-mail groups.
    auto g = std::static_pointer_cast<GroupEntry>(
        BaseEntry::createEntryByType(id <= 6 ? kCatalogFaxGroup : kCatalogEmailGroup));
    g->setIdentifier(id);
    g->setName("Group " + std::to_string(id));
    // Members are personal entries' identifiers in steps of 7 from the group's own number: group 1
    // gets 1, 8, ... 99 (15 members), group 16 gets 16, 23, ... 93 (12).
    for (std::uint16_t m = id; m <= 99; m += 7) g->addGroupMember(m);
    book.addAddressEntry(g);
  }
  for (std::uint16_t id = 1; id <= 32; ++id) {
    auto s = std::make_shared<ServerEntry>();
    s->setIdentifier(id);
    s->setName("Server " + std::to_string(id));
    s->setTypeOfServer(1);
    s->setAddress("192.168.0." + std::to_string(id));
    s->setUserName("scan");
    s->setPassword("secret");
    s->setPortNumber(21);
    book.addAddressEntry(s);
  }
  for (std::uint16_t id = 1; id <= 500; ++id) {
    auto l = std::make_shared<LocalPersonalEntry>();
    l->setIdentifier(id);
    l->setName("Local " + std::to_string(id));
    l->setFaxNumber("0456" + std::to_string(id));
    l->setCompany("Acme");
    book.addAddressEntry(l);
  }
  book.setEmailSubject("Scan", nullptr);
}

struct Table {
  int catalog;
  std::uint32_t size;
};
// Each size is the record count times the record size: 99 x 160 = 15840, 16 x 48 = 768, 32 x 368 =
// 11776, and one record of 256.
constexpr Table kTables[] = {{1, 15840}, {6, 768}, {8, 11776}, {16, 256}};

// The process id goes after the extension, as in bench-book.dmb1234, so two runs at the same time
// don't write to the same file.
std::string scratch(const char* name) {
  return core::joinPath(core::temporaryFolder(), std::string(name) + std::to_string(getpid()));
}

void BM_EncodeTables(benchmark::State& state) {
  AddressBookManager book;
  fill(book);
  // One buffer serves all four tables, so it must be as large as the largest size in kTables; a
  // bigger table there needs a bigger buffer here.
  std::vector<std::uint8_t> buf(15840);
  for (auto _ : state) {
    for (const auto& t : kTables) {
      // Resets only the part this table uses, so no bytes of the table before it remain. The reset
      // is inside the timed loop and counts towards the result.
      std::fill(buf.begin(), buf.begin() + t.size, 0xFF);
      benchmark::DoNotOptimize(book.encodeDeviceFmtData(buf.data(), t.size, t.catalog));
    }
  }
}
BENCHMARK(BM_EncodeTables);

void BM_DecodeTables(benchmark::State& state) {
  AddressBookManager book;
  fill(book);
  std::vector<std::vector<std::uint8_t>> images;
  for (const auto& t : kTables) {
    // The images are encoded once, before timing starts, and stay in the order of kTables, because
    // the decoding loop uses one index for both.
    images.emplace_back(t.size, 0xFF);
    book.encodeDeviceFmtData(images.back().data(), t.size, t.catalog);
  }
  for (auto _ : state) {
    // A new manager in each iteration makes every pass decode into an empty book; its construction
    // and destruction are timed too.
    AddressBookManager back;
    for (size_t i = 0; i < images.size(); ++i) {
      std::uint32_t base = 0;
      benchmark::DoNotOptimize(
          back.decodeDeviceFmtData(images[i].data(), kTables[i].size, kTables[i].catalog, &base));
    }
  }
}
BENCHMARK(BM_DecodeTables);

void BM_BookFiles(benchmark::State& state) {
  AddressBookManager book;
  fill(book);
  std::string dmb = scratch("bench-book.dmb"), dma = scratch("bench-book.dma");
  for (auto _ : state) {
    AddressBookFile backup;
    backup.openFile(dmb, false);
    for (const auto& e : book.addressEntriesOfType(kCatalogDeviceBook)) backup.writeEntry(*e);
    backup.writeEntry(*book.email());
    backup.closeFile();
    LocalBookFile local;
    local.openFile(dma, false);
    for (const auto& e : book.addressEntriesOfType(kCatalogLocalBook)) local.writeEntry(*e);
    local.closeFile();
    int n = 0;
    AddressBookFile rb;
    rb.openFile(dmb, true);
    while (rb.readNextEntry()) ++n;
    LocalBookFile rl;
    rl.openFile(dma, true);
    while (rl.readNextEntry()) ++n;
    // The first file gives 99 + 16 + 32 entries and the e-mail record, the second 500, together
    // 648. The paths are reused in each iteration, so records left from an earlier pass would fail
    // this check as well as lost ones.
    if (n != 99 + 16 + 32 + 1 + 500) state.SkipWithError("book files lost entries");
  }
  std::filesystem::remove(dmb);
  std::filesystem::remove(dma);
}
BENCHMARK(BM_BookFiles)->Unit(benchmark::kMillisecond);

void BM_CsvImport500(benchmark::State& state) {
  std::string path = scratch("bench-import.csv"), text;
  for (int i = 1; i <= 500; ++i)
    text += std::to_string(i) + ",Name " + std::to_string(i) + ",0123" + std::to_string(i) + ",n" +
            std::to_string(i) + "@example.com\r\n";
  core::writeFileAtomically(path, text);
  for (auto _ : state) {
    CSVFile csv;
    csv.openFile(path, true);
    int n = 0;
    while (csv.readNextPersonalAddress()) ++n;
    if (n != 500) state.SkipWithError("CSV import lost lines");
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_CsvImport500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench

BENCHMARK_MAIN();
