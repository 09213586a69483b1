// Reading of the fax stream (PJL, job, page and end records) and JBIG decoding of its planes.
#include "FaxJobReader.h"

extern "C" {
#include <jbig85.h>
}

#include <cstring>
#include <string_view>

namespace mfd {

namespace {

// Both ends of a job begin with this text: readPjlHeader expects it at the start, and readFaxJob
// takes a second one as the job end.
constexpr std::string_view kUel = "\x1b%-12345X@PJL JOB NAME=FAX\r\n";
// Job, page and page-end records all have this size: ESC, a three-character tag, then fields from
// byte 4.
constexpr size_t kRecord = 64;
constexpr uint32_t kMaxLines = 65535;

// Puts the bytes together low one first, whatever the host's byte order or the pointer's
// alignment: C0 06 00 00 gives 1728.
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A read position over the stream. It keeps a reference and hands out pointers into the data, so
// the vector must outlive it and stay unchanged. m_at must never pass the end, or left() would
// wrap to a huge number.
class Cursor {
 public:
  explicit Cursor(const std::vector<uint8_t>& data) : m_data(data) {}
  size_t left() const { return m_data.size() - m_at; }
  const uint8_t* here() const { return m_data.data() + m_at; }
  bool startsWith(std::string_view text) const {
    return left() >= text.size() && std::memcmp(here(), text.data(), text.size()) == 0;
  }
  // Does not check the range: callers first make sure that n bytes are left.
  void skip(size_t n) { m_at += n; }
  // The next line ending in CR LF, without its end; false when there is none.
  bool line(std::string& out) {
    // A lone CR as the last byte is no line end. When nothing is found the position stays where it
    // was.
    for (size_t i = m_at; i + 1 < m_data.size(); ++i) {
      if (m_data[i] == '\r' && m_data[i + 1] == '\n') {
        out.assign(reinterpret_cast<const char*>(here()), i - m_at);
        m_at = i + 2;
        return true;
      }
    }
    return false;
  }
  // Moves on only when the full 64 bytes are there and the tag matches, so a caller may try
  // another kind after a false. The length test comes first because the others read the bytes.
  bool record(const char* tag, const uint8_t*& out) {
    if (left() < kRecord || here()[0] != 0x1B || std::memcmp(here() + 1, tag, 3) != 0) return false;
    out = here();
    m_at += kRecord;
    return true;
  }

 private:
  const std::vector<uint8_t>& m_data;
  size_t m_at = 0;
};

// Collects attributes and settings until the ENTER LANGUAGE line, after which the binary records
// start. An unknown line is an error and is not skipped.
bool readPjlHeader(Cursor& in, FaxJobIn& job, std::string& error) {
  if (!in.startsWith(kUel)) {
    error = "the stream does not start with the PJL job line";
    return false;
  }
  in.skip(kUel.size());
  std::string line;
  while (in.line(line)) {
    if (line == "@PJL ENTER LANGUAGE=VGPL") return true;
    constexpr std::string_view kAttr = "@PJL SET JOBATTR=\"";
    constexpr std::string_view kSet = "@PJL SET ";
    // Tested before the plain SET form, whose prefix these lines also have. The size test makes
    // the last quote a different one from the quote ending the prefix; otherwise the length below
    // would wrap.
    if (line.rfind(kAttr, 0) == 0 && line.size() > kAttr.size() && line.back() == '"') {
      std::string body = line.substr(kAttr.size(), line.size() - kAttr.size() - 1);
      size_t eq = body.find('=');
      if (eq == std::string::npos) {
        error = "a job attribute without '=': " + line;
        return false;
      }
      job.attributes.emplace_back(body.substr(0, eq), body.substr(eq + 1));
    } else if (line.rfind(kSet, 0) == 0) {
      std::string body = line.substr(kSet.size());
      size_t eq = body.find('=');
      // A setting without '=' is kept with an empty value, while an attribute without one is
      // refused above.
      job.settings.emplace_back(body.substr(0, eq), eq == std::string::npos ? "" : body.substr(eq + 1));
    } else {
      error = "an unexpected PJL line: " + line;
      return false;
    }
  }
  error = "the PJL header does not end with ENTER LANGUAGE";
  return false;
}

// All or nothing: when too few bytes are left, neither the position nor out changes.
bool takeBytes(Cursor& in, size_t n, std::vector<uint8_t>& out) {
  if (n > in.left()) return false;
  out.assign(in.here(), in.here() + n);
  in.skip(n);
  return true;
}

// Checks the record's figures against each other and against the bytes left before taking any
// plane data; then it decodes and expects the page-end record.
bool readPage(Cursor& in, const uint8_t* record, FaxPageIn& page, std::string& error) {
  page.width = get32(record + 4);
  page.lines = get32(record + 8);
  const uint32_t rawSize = get32(record + 12);
  const uint32_t dataSize = get32(record + 16);
  page.paperCode = record[20];
  page.colour = record[22] == 1;
  page.resolutionCode = get16(record + 24);
  // The two widths are multiples of 8, so width / 8 below is exact. With the line limit, a decoded
  // plane stays at or below 432 * 65535 = 28311120 bytes.
  if ((page.width != 1728 && page.width != 3456) || page.lines == 0 || page.lines > kMaxLines) {
    error = "a page record with a size the device does not take: " + std::to_string(page.width) + " x " +
            std::to_string(page.lines);
    return false;
  }
  // One bit per dot and plane: 1728 dots by 1000 lines make 216000 bytes in grey and 864000 in
  // colour.
  if (uint64_t(rawSize) != uint64_t(page.width / 8) * page.lines * (page.colour ? 4 : 1)) {
    error = "a page record whose raw size does not match its lines";
    return false;
  }
  if (dataSize > in.left()) {
    error = "a page whose plane data is cut short";
    return false;
  }
  if (page.colour) {
    // Added in 64 bits, so four large sizes cannot wrap round to the expected total.
    uint64_t sum = 0;
    for (int p = 0; p < 4; ++p) sum += get32(record + 26 + 4 * p);
    if (sum != dataSize) {
      error = "colour plane sizes that do not add up to the page's data";
      return false;
    }
    // The sizes add up to dataSize, which is within the bytes left, so each take succeeds and its
    // result needs no check.
    for (int p = 0; p < 4; ++p) takeBytes(in, get32(record + 26 + 4 * p), page.encoded[p]);
  } else {
    const uint32_t padded = get32(record + 38);
    const uint32_t size = get32(record + 42);
    // The single plane is padded by less than 64 bytes: with size 100 and padded 128, 28 bytes are
    // skipped. size > padded is tested first because the unsigned difference would wrap.
    if (padded != dataSize || size > padded || padded - size >= 64) {
      error = "grey plane sizes that do not match the page's data";
      return false;
    }
    takeBytes(in, size, page.encoded[0]);
    in.skip(padded - size);
  }
  for (int p = 0; p < (page.colour ? 4 : 1); ++p) {
    if (!decodeJbigPlane(page.encoded[p], page.width, page.lines, page.planes[p], error)) return false;
  }
  const uint8_t* end = nullptr;
  if (!in.record("PE<", end)) {
    error = "a page without its page-end record";
    return false;
  }
  page.aborted = end[4] == 1;
  return true;
}

struct LineSink {
  FaxPlane* plane;
  size_t rowBytes;
};

// Called by the decoder for each finished line, with the LineSink as its last argument. Lines
// beyond the page or too short are dropped so that the copy stays inside the plane; returning 0
// lets decoding go on.
int storeLine(const jbg85_dec_state*, unsigned char* start, size_t len, unsigned long y, void* file) {
  auto* sink = static_cast<LineSink*>(file);
  if (y < sink->plane->lines && len >= sink->rowBytes)
    std::memcpy(sink->plane->bits.data() + y * sink->rowBytes, start, sink->rowBytes);
  return 0;
}

}  // namespace

// Decodes one plane into packed rows and then compares the size found in the data with the page
// record's. On failure the plane may be partly filled.
bool decodeJbigPlane(const std::vector<uint8_t>& encoded, uint32_t width, uint32_t lines, FaxPlane& plane,
                     std::string& error) {
  plane.width = width;
  plane.lines = lines;
  const size_t rowBytes = (size_t(width) + 7) / 8;
  // Sized for the whole page up front, since storeLine writes by line number; lines that never
  // arrive stay 0.
  plane.bits.assign(rowBytes * lines, 0);
  // Working space for three lines, 648 bytes at width 1728. It must live as long as the decoder
  // state that points to it.
  std::vector<unsigned char> lineBuffer(rowBytes * 3);
  LineSink sink{&plane, rowBytes};
  jbg85_dec_state state;
  jbg85_dec_init(&state, lineBuffer.data(), lineBuffer.size(), storeLine, &sink);
  // Copied because jbg85_dec_in takes a pointer to non-const bytes.
  std::vector<unsigned char> data(encoded.begin(), encoded.end());
  size_t done = 0;
  // This start value sends an empty plane past the loop to jbg85_dec_end, which then decides the
  // result.
  int result = JBG_EAGAIN;
  while (done < data.size()) {
    size_t used = 0;
    result = jbg85_dec_in(&state, data.data() + done, data.size() - done, &used);
    done += used;
    // Both codes mean that decoding can go on, after more data or after an interruption; any other
    // is the final result.
    if (result != JBG_EAGAIN && result != JBG_EOK_INTR) break;
  }
  // The decoder still waits for data although all was given, so it is told that the input is over.
  if (result == JBG_EAGAIN) result = jbg85_dec_end(&state);
  if (result != JBG_EOK) {
    error = std::string("a JBIG plane that does not decode: ") + jbg85_strerror(result);
    return false;
  }
  if (jbg85_dec_getwidth(&state) != width || jbg85_dec_getheight(&state) != lines) {
    error = "a JBIG plane whose size differs from its page record";
    return false;
  }
  return true;
}

// Reads header, job record, pages and job end in that order. job is cleared first, and after a
// failure it may still hold what was read up to then.
bool readFaxJob(const std::vector<uint8_t>& stream, FaxJobIn& job, std::string& error) {
  job = FaxJobIn{};
  Cursor in(stream);
  if (!readPjlHeader(in, job, error)) return false;
  const uint8_t* record = nullptr;
  if (!in.record("JP<", record)) {
    error = "no job record after the PJL header";
    return false;
  }
  job.copies = get16(record + 4);
  while (in.left() > 0) {
    // Tested before the page record, as both begin with ESC and only the longer text tells the job
    // end.
    if (in.startsWith(kUel)) {
      in.skip(kUel.size());
      std::string line;
      if (!in.line(line) || line != "@PJL EOJ") {
        error = "the job end lacks @PJL EOJ";
        return false;
      }
      job.ended = true;
      // Whatever follows the job end is not looked at.
      break;
    }
    if (!in.record("PS<", record)) {
      error = "an unknown record in the job";
      return false;
    }
    FaxPageIn page;
    if (!readPage(in, record, page, error)) return false;
    job.pages.push_back(std::move(page));
  }
  // The loop also stops when the data runs out exactly after a page, and only ended tells that
  // from a complete job.
  if (!job.ended) {
    error = "the stream ends without the job end";
    return false;
  }
  return true;
}

}  // namespace mfd
