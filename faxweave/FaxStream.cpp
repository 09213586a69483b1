// Writers of the fax job stream and of the echo lines that go with its PJL lines.
#include "FaxStream.h"

#include "FaxText.h"

#include <cstring>
#include <string>

namespace faxweave {

// Builds the fax job stream: PJL lines and a job record open it, page records and end-page records
// have a fixed size, and two PJL lines close it. Attribute values are cleaned and cut before they
// enter a PJL line, and most PJL lines are echoed on the status stream. Output goes through one
// writer whose failure flag sticks, so after a failed write the later ones do nothing and return
// false. That is why the job header and end can ignore the results in between and return only the
// last one.
bool StreamOut::write(const void* data, size_t size) {
  if (m_failed) return false;
  if (size && fwrite(data, 1, size, m_file) != size) m_failed = true;
  return !m_failed;
}

bool StreamOut::flush() {
  if (!m_failed && fflush(m_file) != 0) m_failed = true;
  return !m_failed;
}

// Only the value is cut, so the closing quote and line end survive. For DELY the head takes 23
// bytes and the tail 3, which leaves 229 for the value. If head and tail alone pass the limit, the
// value is dropped and the line is still longer than the limit.
std::string pjlLine(std::string_view head, std::string_view value, std::string_view tail) {
  size_t fixed = head.size() + tail.size();
  size_t room = kPjlLineBytes > fixed ? kPjlLineBytes - fixed : 0;
  std::string line(head);
  line += cutText(value, room);
  line += tail;
  return line;
}

namespace {

constexpr std::string_view kUel = "\x1b%-12345X@PJL JOB NAME=FAX\r\n";

void put32(Record& r, size_t at, uint32_t v) {
  // Low byte first whatever the host's byte order: 1728 becomes C0 06 00 00.
  for (int i = 0; i < 4; ++i) r[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A yes/no field of a raster header as the stream holds it: 1 is yes, any other value no. The field
// is of an enumeration type, and a hostile stream may hold any 32-bit value there, which must not
// be read as the enumeration.
bool headerSaysYes(const cups_bool_t& field) {
  uint32_t value = 0;
  static_assert(sizeof value == sizeof field);
  std::memcpy(&value, &field, sizeof value);
  return value == 1;
}

void put16(Record& r, size_t at, uint16_t v) {
  r[at] = uint8_t(v);
  r[at + 1] = uint8_t(v >> 8);
}

Record recordHead(char a, char b) {
  // Zeroed first, so bytes that no field sets go out as 0.
  Record r{};
  r[0] = 0x1B;
  r[1] = uint8_t(a);
  r[2] = uint8_t(b);
  r[3] = '<';
  return r;
}

// Writes one PJL line to the stream and its echo "<echo><line>\n" to the status stream.
bool emit(StreamOut& out, FILE* status, std::string_view echo, const std::string& line) {
  std::string text(echo);
  text += line;
  // The line already ends in CR LF, so this newline leaves an empty line after each echo.
  text += '\n';
  fputs(text.c_str(), status);
  return out.write(line);
}

bool emitAttr(StreamOut& out, FILE* status, std::string_view key, std::string_view value) {
  std::string head = "@PJL SET JOBATTR=\"" + std::string(key) + "=";
  return emit(out, status, "pjlOutputJobAttr()=", pjlLine(head, cleanText(value), "\"\r\n"));
}

}  // namespace

bool writeFaxJobHeader(StreamOut& out, FILE* status, const cups_page_header2_t& firstPage,
                       std::string_view title, std::string_view user, const FaxJobInfo& info,
                       CoverSheet cover, std::string_view hostName) {
  std::string cleanUser = cleanText(user);
  emit(out, status, "pjlOutputUEL()=", std::string(kUel));
  emitAttr(out, status, "DELY", info.delayFlag);
  emitAttr(out, status, "HOUR", info.hour);
  emitAttr(out, status, "MINU", info.minute);
  // The last index is inclusive: 0 still writes one name and number pair. A missing name or number
  // gives an empty value, which keeps the pairs aligned.
  for (int i = 0; i <= info.lastRecipientIndex && i < kMaxRecipients; ++i) {
    emitAttr(out, status, "RCPT", cleanText(info.recipientName(i), ";"));
    emitAttr(out, status, "PHON", info.faxNumber(i));
  }
  emitAttr(out, status, "HOST", cutText(hostName, 255));
  emitAttr(out, status, "USER", cleanUser);
  // This status line is no PJL line, so it has its own limit of 1000 bytes.
  std::string echo = "username=" + std::string(cutText(cleanUser, 1000)) + "\n";
  fputs(echo.c_str(), status);
  if (!info.password.empty()) {
    // The password goes to the device only: no echo.
    out.write(pjlLine("@PJL SET JOBATTR=\"PASS=", cleanText(info.password), "\"\r\n"));
  }
  emitAttr(out, status, "DOCU", title);
  emitAttr(out, status, "OWNR", cleanUser);
  static constexpr std::string_view kFcss[] = {"OFF", "ON", "DEVICE"};
  // A value outside 0 to 2 is written as OFF, and the test below then leaves out the FCSH and FCHN
  // lines.
  emitAttr(out, status, "FCSS", kFcss[(cover.FCSS >= 0 && cover.FCSS <= 2) ? cover.FCSS : 0]);
  if (cover.FCSS == 1 || cover.FCSS == 2) {
    bool driver = cover.FCSH == 1;
    emitAttr(out, status, "FCSH", driver ? "DRIVER" : "DEVICE");
    if (driver) emitAttr(out, status, "FCHN", info.senderName);
  }
  emit(out, status, "pjlOutputDuplex()=",
       std::string("@PJL SET DUPLEX=") + (headerSaysYes(firstPage.Duplex) ? "ON" : "OFF") + "\r\n");
  emit(out, status, "pjlOutputMediaSource()=", "@PJL SET MEDIASOURCE=0\r\n");
  emit(out, status, "pjlOutputSetInt()=",
       "@PJL SET RESOLUTION=" + std::to_string(int(firstPage.HWResolution[0])) + "\r\n");
  emit(out, status,
       "pjlOutputSetInt()=", "@PJL SET QTY=" + std::to_string(int(firstPage.NumCopies)) + "\r\n");
  emit(out, status, "pjlOutputEnterGDI()=", "@PJL ENTER LANGUAGE=VGPL\r\n");
  Record job = gdiStartJob(firstPage);
  return out.write(job.data(), job.size());
}

Record gdiStartJob(const cups_page_header2_t& firstPage) {
  Record r = recordHead('J', 'P');
  // With collation the record holds 1 copy while the QTY line above still holds NumCopies. Without
  // it only the low 16 bits are kept, so 65537 would become 1.
  put16(r, 4, headerSaysYes(firstPage.Collate) ? 1 : uint16_t(firstPage.NumCopies & 0xFFFF));
  r[6] = 0;
  r[7] = 1;
  return r;
}

Record gdiStartPage(const StartPage& page) {
  Record r = recordHead('P', 'S');
  put32(r, 4, page.lineWidth);
  put32(r, 8, page.lines);
  put32(r, 12, page.rawSize);
  put32(r, 16, page.dataSize);
  r[20] = page.paperCode;
  r[22] = page.colour;
  put16(r, 24, page.resolutionCode);
  // The four-byte fields from here on start at offsets that are not multiples of 4, so a plain
  // struct copy would not give this layout.
  put32(r, 26, page.sizeY);
  put32(r, 30, page.sizeM);
  put32(r, 34, page.sizeC);
  put32(r, 38, page.sizeK);
  put32(r, 42, page.greySizeK);
  return r;
}

bool writeGreyPage(StreamOut& out, StartPage& page, const std::vector<uint8_t>& planeK) {
  const uint32_t size = uint32_t(planeK.size());
  // A plane of 100 bytes gets 28 bytes of padding: sizeK and dataSize become 128, greySizeK stays
  // 100. The caller's page is changed too, not just the record.
  const uint32_t padding = greyPadding(size);
  page.sizeY = page.sizeM = page.sizeC = 0;
  page.sizeK = size + padding;
  page.greySizeK = size;
  page.dataSize = size + padding;
  Record record = gdiStartPage(page);
  static const uint8_t zeros[64] = {};
  // The plane must follow its record directly. A zero size, as for the padding of a 128-byte
  // plane, writes nothing and counts as success.
  return out.write(record.data(), record.size()) && out.write(planeK.data(), size) &&
         out.write(zeros, padding);
}

Record gdiEndPage(bool abort) {
  Record r = recordHead('P', 'E');
  r[4] = abort ? 1 : 0;
  return r;
}

bool writeFaxJobEnd(StreamOut& out, FILE* status) {
  emit(out, status, "pjlOutputUEL()=", std::string(kUel));
  return emit(out, status, "pjlOutputEOJ()=", "@PJL EOJ\r\n");
}

}  // namespace faxweave
