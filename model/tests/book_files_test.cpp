// Tests of the backup and PC-fax book files and of both CSV formats, with python3 and iconv as oracles.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "core/folders.h"
#include "model/BookFile.h"
#include "model/ByteOrder.h"
#include "model/CSVFile.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model_fixture.h"
#include "testsupport/TestSupport.h"

using namespace model;

namespace {

namespace fs = std::filesystem;

// Gives a test its own folder and helpers that name, write and read files in it. m_folder must
// stay declared before m_dir, because members are initialised in declaration order and m_dir is
// built from its path.
class BookFilesTest : public ModelTest {
 protected:
  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  void put(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes can be read by the next one. An existing file is truncated, which lets the loops below
    // reuse one name.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const {
    std::string s;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_TRUE(core::readFile(path(name), s));
    return s;
  }
  testsupport::TempFolder m_folder{"book-files"};
  fs::path m_dir = m_folder.path;
};

std::shared_ptr<PersonalEntry> person(std::uint16_t id, const std::string& name, const std::string& fax,
                                      const std::string& mail = "") {
  auto e = std::make_shared<PersonalEntry>();
  e->setIdentifier(id);
  e->setName(name);
  e->setFaxNumber(fax);
  e->setEmailAddress(mail);
  return e;
}

// The ID is 1 for every entry built here. Two such entries can still share a book file, since the
// tests write them straight to the file and not through a manager that refuses a taken ID.
std::shared_ptr<LocalPersonalEntry> local(const std::string& name, const std::string& fax,
                                          const std::string& company, const std::string& note = "") {
  auto e = std::make_shared<LocalPersonalEntry>();
  e->setIdentifier(1);
  e->setName(name);
  e->setFaxNumber(fax);
  e->setCompany(company);
  e->setNote(note);
  return e;
}

// Gives the UTF-16LE bytes of plain ASCII text: "7" becomes 37 00. It does no real conversion, so
// names with other characters are checked through python3 instead.
std::string le16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST_F(BookFilesTest, EmptyBackupIsTheMagicAlone) {
  {
    AddressBookFile f;
    ASSERT_TRUE(f.openFile(path("b.dmb"), false));
    ASSERT_TRUE(f.closeFile());
  }
  EXPECT_EQ(get("b.dmb"), "DPRN0100");
  struct stat st {};
  ASSERT_EQ(stat(path("b.dmb").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  AddressBookFile r;
  ASSERT_TRUE(r.openFile(path("b.dmb"), true));
  EXPECT_FALSE(r.readNextEntry());
}

TEST_F(BookFilesTest, Magic) {
  // Both readers try the same bytes, so a file must never open as the other kind of book. A backup
  // may end in another last digit (DPRN0109 opens), while DPCF0101 is refused. Seven bytes or none
  // are too short for a magic.
  struct Case {
    std::string bytes;
    bool backup, pcfax;
  } cases[] = {
      {"DPRN0100", true, false},  {"DPRN0109", true, false}, {"DPCF0100", false, true},
      {"DPCF0101", false, false}, {"DPCF010", false, false}, {"", false, false},
  };
  for (const auto& c : cases) {
    put("m", c.bytes);
    AddressBookFile a;
    LocalBookFile l;
    EXPECT_EQ(a.openFile(path("m"), true), c.backup) << c.bytes;
    EXPECT_EQ(l.openFile(path("m"), true), c.pcfax) << c.bytes;
  }
  AddressBookFile missing;
  EXPECT_FALSE(missing.openFile(path("none"), true));
  EXPECT_FALSE(missing.openFile(path("no/folder/b.dmb"), false));
}

TEST_F(BookFilesTest, BackupRoundTripAndRecordLayout) {
  auto p = person(7, "Smith", "0123");
  auto g = std::static_pointer_cast<GroupEntry>(BaseEntry::createEntryByType(kCatalogFaxGroup));
  g->setIdentifier(2);
  g->setName("Team");
  g->addGroupMember(7);
  EMail mail;
  mail.setSubject("Scan");
  mail.setContent("Body");
  {
    AddressBookFile f;
    ASSERT_TRUE(f.openFile(path("b.dmb"), false));
    ASSERT_TRUE(f.writeEntry(*p));
    ASSERT_TRUE(f.writeEntry(*g));
    ASSERT_TRUE(f.writeEntry(mail));
    ASSERT_TRUE(f.closeFile());
  }
  std::string bytes = get("b.dmb");
  // The size field counts the record's data without the 8 header bytes. With the magic in bytes 0
  // to 7, the first record has its size at 8, its catalog at 12 and its data from 16 on, all
  // little-endian.
  auto size = static_cast<std::uint32_t>(p->sizeOfRiffFmtData());
  ASSERT_GT(bytes.size(), 16u);
  EXPECT_EQ(GetLE32(reinterpret_cast<const std::uint8_t*>(bytes.data() + 8)), size);
  EXPECT_EQ(bytes.substr(12, 4), std::string("\x01\x00\x00\x00", 4));

  AddressBookFile r;
  ASSERT_TRUE(r.openFile(path("b.dmb"), true));
  auto a = r.readNextEntry();
  ASSERT_TRUE(a.entry);
  EXPECT_EQ(a.entry->valueForKey("Name"), "Smith");
  EXPECT_EQ(a.entry->identifier(), 7);
  auto b = r.readNextEntry();
  ASSERT_TRUE(b.entry);
  // The cast is unchecked and relies on records coming back in the order written: person, group,
  // e-mail settings.
  EXPECT_TRUE(std::static_pointer_cast<GroupEntry>(b.entry)->isOwnerGroupOfEntry(7));
  auto c = r.readNextEntry();
  ASSERT_TRUE(c.email);
  EXPECT_EQ(c.email->subject(), "Scan");
  EXPECT_EQ(c.email->content(), "Body");
  EXPECT_FALSE(r.readNextEntry());
}

TEST_F(BookFilesTest, ReadStopsAtABadRecordAndKeepsTheEarlierOnes) {
  {
    LocalBookFile f;
    ASSERT_TRUE(f.openFile(path("l.dma"), false));
    ASSERT_TRUE(f.writeEntry(*local("Lee", "0456", "Acme")));
    ASSERT_TRUE(f.closeFile());
  }
  std::string good = get("l.dma");
  // The strings hold zero bytes, so their length is passed explicitly. "abc" is appended
  // separately, because written right after \x00 its letters would be read as more hex digits of
  // the escape.
  struct Case {
    const char* what;
    std::string tail;
  } cases[] = {
      {"size beyond the file", std::string("\xFF\xFF\x00\x00\x20\x00\x00\x00", 8) + "abc"},
      {"negative size", std::string("\xFF\xFF\xFF\xFF\x20\x00\x00\x00", 8)},
      {"e-mail record in a PC-fax book", std::string("\x02\x00\x00\x00\x10\x00\x00\x00\x00\x00", 10)},
      {"unknown catalog", std::string("\x02\x00\x00\x00\x63\x00\x00\x00\x00\x00", 10)},
      {"short header", std::string("\x02\x00\x00", 3)},
  };
  for (const auto& c : cases) {
    // A good record, without its magic, follows the bad bytes again. A reader that skipped the bad
    // record and went on could find it, so the second read shows that reading ends there. In the
    // three-byte case the bytes of that record complete the header, which shifts everything after
    // it.
    put("t.dma", good + c.tail + good.substr(8));
    LocalBookFile r;
    ASSERT_TRUE(r.openFile(path("t.dma"), true));
    auto first = r.readNextEntry();
    ASSERT_TRUE(first.entry) << c.what;
    EXPECT_EQ(first.entry->valueForKey("Company"), "Acme");
    EXPECT_FALSE(r.readNextEntry()) << c.what;
  }
}

// Writes a book in a child whose file-size limit is tiny, as on a full file system.
TEST_F(BookFilesTest, FullFileSystemAnswersNoAndKeepsTheOldFile) {
  put("b.dmb", "DPRN0100old");
  // The limit is set in a child, since it applies to the whole process and an ordinary user cannot
  // raise a lowered hard limit again. The test runner itself must go on writing files.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default SIGXFSZ kills the process. When it is ignored, a write past the limit fails with
    // an error that the book file can report.
    signal(SIGXFSZ, SIG_IGN);
    // 64 bytes hold the magic and little more. The 20 records need 160 bytes for their headers
    // alone, so the book cannot fit.
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    AddressBookFile f;
    // _exit ends the child without running destructors or the test framework's exit code. Status 2
    // means the book did not open, 1 that closing claimed success, and 0 the expected refusal.
    if (!f.openFile(path("b.dmb"), false)) _exit(2);
    // The answers of writeEntry are not checked, because the test asks that closeFile report the
    // failure whichever write hit the limit.
    for (std::uint16_t id = 1; id <= 20; ++id)
      f.writeEntry(*person(id, "Name " + std::to_string(id), "0123"));
    _exit(f.closeFile() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(get("b.dmb"), "DPRN0100old");
  // No partly written file may stay beside the old one. The child left through _exit with f still
  // alive, so this cleanup cannot depend on the destructor.
  for (const auto& e : fs::directory_iterator(m_dir)) EXPECT_EQ(e.path().filename(), "b.dmb");
}

TEST_F(BookFilesTest, CsvGoldenExports) {
  {
    CSVFile f;
    ASSERT_TRUE(f.openFile(path("d.csv"), false));
    ASSERT_TRUE(f.writePersonalAddress(*person(7, "Smith", "0123")));
    ASSERT_TRUE(f.writePersonalAddress(*person(12, "Smith, J", "", "a\"b@x.org")));
    ASSERT_TRUE(f.closeFile());
  }
  // Pins the device format byte for byte: the mark FF FE, ID padded to three digits, tabs between
  // fields and CR LF at the end. A comma or a quote puts a field in quotes although the separator
  // is a tab, and inner quotes are doubled. An empty last field still leaves its tab.
  EXPECT_EQ(get("d.csv"),
            "\xFF\xFE" + le16("007\tSmith\t0123\t\r\n") + le16("012\t\"Smith, J\"\t\t\"a\"\"b@x.org\"\r\n"));
  {
    CSVPCFaxFile f;
    ASSERT_TRUE(f.openFile(path("p.csv"), false));
    ASSERT_TRUE(f.writePersonalAddress(*local("Lee", "0456", "Acme")));
    ASSERT_TRUE(f.closeFile());
  }
  EXPECT_EQ(get("p.csv"), "\xFF\xFE" + le16("Lee\t0456\tAcme\t\r\n"));
  // Writing without an open file answers false.
  CSVFile none;
  EXPECT_FALSE(none.writePersonalAddress(*person(1, "A", "1")));
}

// A program's standard output, or "failed: " and what it printed when it did not succeed.
std::string run(const std::vector<std::string>& argv) {
  // Starts as a failure, so a call that leaves the status untouched is not taken for success.
  int status = -1;
  const std::string out = testsupport::ProgramStdout(argv, &status);
  return status == 0 ? out : "failed: " + out;
}

TEST_F(BookFilesTest, CsvExportReadByPythonAndIconv) {
  {
    CSVFile f;
    ASSERT_TRUE(f.openFile(path("d.csv"), false));
    ASSERT_TRUE(f.writePersonalAddress(*person(7, "Smith", "0123")));
    ASSERT_TRUE(f.writePersonalAddress(*person(12, "M\xC3\xBCller \"Mo\", K", "=12", "mo@x.org")));
    ASSERT_TRUE(f.writePersonalAddress(*person(99, "\xF0\x9F\x93\xA0 Fax", "1")));
    ASSERT_TRUE(f.closeFile());
  }
  // The utf-16 codec of Python takes the byte order from the mark and drops it, and newline=''
  // leaves the line ends to the csv module. The fax sign lies outside the 16-bit range, so the
  // export must write it as the surrogate pair D83D DCE0.
  std::string py =
      run({"python3", "-c",
           "import csv,sys\n"
           "for r in csv.reader(open(sys.argv[1], encoding='utf-16', newline=''), delimiter='\\t'):\n"
           "  print('|'.join(r))\n",
           path("d.csv")});
  EXPECT_EQ(py, "007|Smith|0123|\n012|M\xC3\xBCller \"Mo\", K|=12|mo@x.org\n099|\xF0\x9F\x93\xA0 Fax|1|\n");
  std::string iconv = run({"iconv", "-f", "UTF-16", "-t", "UTF-8", path("d.csv")});
  // 17 characters of the first line plus the first digit of "012". The text must start with the
  // ID, with no byte order mark before it.
  EXPECT_EQ(iconv.substr(0, 18), "007\tSmith\t0123\t\r\n0");

  CSVFile r;
  ASSERT_TRUE(r.openFile(path("d.csv"), true));
  std::vector<std::string> got;
  while (auto e = r.readNextPersonalAddress())
    got.push_back(*e->valueForKey("Name") + "|" + e->faxNumber() + "|" + e->emailAddress());
  EXPECT_EQ(got, (std::vector<std::string>{"Smith|0123|", "M\xC3\xBCller \"Mo\", K|=12|mo@x.org",
                                           "\xF0\x9F\x93\xA0 Fax|1|"}));
}

TEST_F(BookFilesTest, DeviceCsvLines) {
  struct Case {
    bool utf8;
    std::string line;
    const char* want;  // "name|fax|mail", or none
  } cases[] = {
      {true, "5,Smith,0123,", "Smith|0123|"},
      {true, "5,,0123,x", nullptr},
      {true, "5,Smith,01 23,", nullptr},
      {true, "5,\"Smith\",0123", "\"Smith\"|0123|"},
      {true, "5,Smith,0=1,", "Smith|0=1|"},
      {true, "ID,Name,Phone Number,E-Mail Address", nullptr},
      {true, "5,Smith,,s@x.org", "Smith||s@x.org"},
      {true, "5,Smith,01 23,s@x.org", "Smith||s@x.org"},
      {false, "1\t\"Smi\tth\"\t0123\t", nullptr},
      {false, "1\tSmith\t0123", nullptr},
      {false, "1\t\"Sm\"\"ith\"\t0123\t", "Sm\"ith|0123|"},
      {false, "1\tSmith\t\tnot-an-address", nullptr},
      {false, "1\t\t0123\t", nullptr},
      {false, "1\tSmith\t\ts@x.org", "Smith||s@x.org"},
  };
  for (const auto& c : cases) {
    auto e = c.utf8 ? CSVFile::decodeLineText_utf8(c.line) : CSVFile::decodeLineText_unicode(c.line);
    if (!c.want) {
      EXPECT_EQ(e, nullptr) << c.line;
      continue;
    }
    // ASSERT ends the test here, since the next line dereferences the entry.
    ASSERT_NE(e, nullptr) << c.line;
    EXPECT_EQ(*e->valueForKey("Name") + "|" + e->faxNumber() + "|" + e->emailAddress(), c.want) << c.line;
  }
}

TEST_F(BookFilesTest, PCFaxCsvLines) {
  // Here the fax number is required, and a company or note does not replace it. An empty name is
  // refused in the comma form but accepted in the tab form, where "\t0456\t\t" gives "|0456||".
  struct Case {
    bool utf8;
    std::string line;
    const char* want;  // "name|fax|company|note", or none
  } cases[] = {
      {true, "Lee,0456,,", "Lee|0456||"},   {true, "Lee,,Acme,", nullptr},
      {true, "Lee,04 56,Acme,Hi", nullptr}, {true, "Lee,,,", nullptr},
      {true, ",0456,Acme,", nullptr},       {true, "Lee,0456,Acme,Hi", "Lee|0456|Acme|Hi"},
      {false, "Lee\t\tAcme\t", nullptr},    {false, "\t0456\t\t", "|0456||"},
      {false, "Lee\t0456\tAcme", nullptr},
  };
  for (const auto& c : cases) {
    auto e =
        c.utf8 ? CSVPCFaxFile::decodeLineText_utf8(c.line) : CSVPCFaxFile::decodeLineText_unicode(c.line);
    if (!c.want) {
      EXPECT_EQ(e, nullptr) << c.line;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.line;
    // A PC-fax line has no ID column, so the decoder leaves 0 and the ID must come from elsewhere.
    EXPECT_EQ(e->identifier(), 0);
    EXPECT_EQ(*e->valueForKey("Name") + "|" + e->faxNumber() + "|" + e->company() + "|" + e->note(), c.want)
        << c.line;
  }
}

TEST_F(BookFilesTest, CsvLineEndsAndMarks) {
  auto names = [&](auto& file) {
    std::vector<std::string> out;
    while (auto e = file.readNextPersonalAddress()) out.push_back(*e->valueForKey("Name"));
    return out;
  };
  // The device reader does not end a line at a lone CR, so the whole file counts as one line and
  // gives one entry.
  put("cr.csv", "1,A,1,\r2,B,2,\r3,C,3");
  CSVFile device;
  ASSERT_TRUE(device.openFile(path("cr.csv"), true));
  EXPECT_EQ(names(device).size(), 1u);
  CSVPCFaxFile pc;
  // The PC-fax reader accepts CR, CR LF and LF, and passes over the blank line. The last line has
  // no line end and only two fields, and still counts.
  put("crp.csv", "A,1,,\rB,2,,\r\n\nC,3");
  ASSERT_TRUE(pc.openFile(path("crp.csv"), true));
  EXPECT_EQ(names(pc), (std::vector<std::string>{"A", "B", "C"}));

  // The UTF-8 mark must be skipped, or its three bytes would become part of the first name.
  put("bom.csv", "\xEF\xBB\xBFLee,0456,,\n");
  CSVPCFaxFile bom;
  ASSERT_TRUE(bom.openFile(path("bom.csv"), true));
  EXPECT_EQ(names(bom), (std::vector<std::string>{"Lee"}));

  std::string be = "\xFE\xFF";
  // The braces build a two-character string, zero byte first. With parentheses the same arguments
  // would mean zero copies of c.
  for (char c : std::string("1\tB\t9\t\n")) be += std::string{'\0', c};
  put("be.csv", be);
  CSVFile big;
  ASSERT_TRUE(big.openFile(path("be.csv"), true));
  EXPECT_EQ(names(big), (std::vector<std::string>{"B"}));

  // FF cannot occur in UTF-8. Opening still succeeds, and the fault shows as a file without
  // entries.
  put("bad.csv", "1,A\xFF,1,\n");
  CSVFile bad;
  ASSERT_TRUE(bad.openFile(path("bad.csv"), true));
  EXPECT_TRUE(names(bad).empty());

  // Import needs only read access.
  put("ro.csv", "1,A,1,\n");
  chmod(path("ro.csv").c_str(), 0400);
  CSVFile ro;
  ASSERT_TRUE(ro.openFile(path("ro.csv"), true));
  EXPECT_EQ(names(ro).size(), 1u);
}

TEST_F(BookFilesTest, PCFaxCsvExportImportRoundTrip) {
  // Covers what the format could lose: a comma in the note, quotes around the name, the signs
  // allowed in a fax number and empty fields. IDs are not compared, as the file holds none.
  std::vector<std::shared_ptr<LocalPersonalEntry>> book = {local("Lee", "0456", "Acme", "Hi, there"),
                                                           local("\"Q\"", "*#=-:1", "", "")};
  {
    CSVPCFaxFile f;
    ASSERT_TRUE(f.openFile(path("p.csv"), false));
    for (auto& e : book) ASSERT_TRUE(f.writePersonalAddress(*e));
    ASSERT_TRUE(f.closeFile());
  }
  CSVPCFaxFile r;
  ASSERT_TRUE(r.openFile(path("p.csv"), true));
  for (auto& want : book) {
    auto e = r.readNextPersonalAddress();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name(), want->name());
    EXPECT_EQ(e->faxNumber(), want->faxNumber());
    EXPECT_EQ(e->company(), want->company());
    EXPECT_EQ(e->note(), want->note());
  }
  EXPECT_EQ(r.readNextPersonalAddress(), nullptr);
}

}  // namespace
