// libFuzzer target over the book's outside-input readers: the first byte picks the table decoder,
// a book file reader or a CSV reader; the rest is the input.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/folders.h"
#include "model/AddressBookManager.h"
#include "model/BookFile.h"
#include "model/CSVFile.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"

using namespace model;

namespace {

const std::string& scratch() {
  static const std::string path =
      core::joinPath(core::temporaryFolder(), "book-fuzz-" + std::to_string(getpid()));
  return path;
}

template <class File>
void readAll(File& file) {
  if (!file.openFile(scratch(), true)) return;
  while (file.readNextEntry()) {
  }
}

template <class File>
void readCsv(File& file) {
  if (!file.openFile(scratch(), true)) return;
  while (file.readNextPersonalAddress()) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::uint8_t* body = data + 1;
  size_t n = size - 1;
  int pick = data[0] % 8;
  if (pick < 4) {
    static const int catalogs[] = {1, 6, 8, 16};
    AddressBookManager book;
    std::uint32_t base = 0;
    book.decodeDeviceFmtData(body, static_cast<std::uint32_t>(n), catalogs[pick], &base);
    // What was decoded must encode back into a table of the device's size without leaving it.
    static const std::uint32_t sizes[] = {15840, 768, 11776, 256};
    std::vector<std::uint8_t> image(sizes[pick], 0xFF);
    book.encodeDeviceFmtData(image.data(), sizes[pick], catalogs[pick]);
    return 0;
  }
  if (!core::writeFileAtomically(scratch(), std::string_view(reinterpret_cast<const char*>(body), n), 0600))
    return 0;
  if (pick == 4) {
    AddressBookFile f;
    readAll(f);
  } else if (pick == 5) {
    LocalBookFile f;
    readAll(f);
  } else if (pick == 6) {
    CSVFile f;
    readCsv(f);
  } else {
    CSVPCFaxFile f;
    readCsv(f);
  }
  return 0;
}
