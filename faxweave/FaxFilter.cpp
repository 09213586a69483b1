// The fax filter's job flow, from the filter arguments to the fax stream on standard output.
#include "FaxFilter.h"

#include "FaxColour.h"
#include "FaxJbig.h"
#include "FaxJobInfo.h"
#include "FaxPage.h"
#include "FaxStream.h"
#include "FaxText.h"

#include <cups/ppd.h>
#include <cups/raster.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace faxweave {

// Runs one fax job: it loads both libraries, checks the arguments, marks the PPD with the job's
// options and then converts the raster page by page. Within a page, each line read goes through
// chooseLine to RVDCMS, the callbacks collect the result in the attached PagePlanes, and writePage
// encodes those planes into the output stream. The job header goes out with the first page that is
// kept, and the job end only if there was one. The SIGTERM handler does no more than set Canceled,
// which the loops and writePage poll.
volatile sig_atomic_t Canceled = 0;

namespace {

void CancelJob(int) { Canceled = 1; }

constexpr const char* kProduct = "(Zenta Kestrelbox 4410 Fax)";

struct PpdClose {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
struct RasterClose {
  void operator()(cups_raster_t* raster) const { cupsRasterClose(raster); }
};

class InputFile {
 public:
  explicit InputFile(int fd) : m_fd(fd) {}
  ~InputFile() {
    // Descriptor 0 is standard input, which was not opened here and stays open.
    if (m_fd > 0) close(m_fd);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

bool markedChoiceIs(ppd_file_t* ppd, const char* option, const char* choice) {
  ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option);
  return marked && equalsNoCase(marked->choice, choice);
}

// Updates the cover-sheet settings from the PPD's marked choices.
void readCoverSheet(ppd_file_t* ppd, CoverSheet& cover) {
  // A marked choice outside the three names leaves FCSS as it was; a missing mark sets it to 0.
  if (ppd_choice_t* marked = ppdFindMarkedChoice(ppd, "CoverPage")) {
    if (equalsNoCase(marked->choice, "OFF"))
      cover.FCSS = 0;
    else if (equalsNoCase(marked->choice, "ON"))
      cover.FCSS = 1;
    else if (equalsNoCase(marked->choice, "DEVICE"))
      cover.FCSS = 2;
  } else {
    cover.FCSS = 0;
  }
  if (ppd_choice_t* marked = ppdFindMarkedChoice(ppd, "Sender")) {
    if (equalsNoCase(marked->choice, "DEVICE"))
      cover.FCSH = 0;
    else if (equalsNoCase(marked->choice, "DRIVER"))
      cover.FCSH = 1;
  } else {
    cover.FCSH = 0;
  }
}

// White is 255 in every byte, so a single differing byte counts as ink; a line of zero bytes has
// none.
bool lineHasInk(const uint8_t* line, size_t bytes) {
  return std::any_of(line, line + bytes, [](uint8_t b) { return b != 255; });
}

// Picks the line handed to the colour library: unchanged, shifted right (A4), or mirrored (turned).
const uint8_t* chooseLine(const PageGeometry& page, bool turned, const std::vector<uint8_t>& readLine,
                          std::vector<uint8_t>& copyLine) {
  // The result points into readLine or copyLine and holds good only until the next line is read.
  if (!turned && !page.a4) return readLine.data();
  std::fill(copyLine.begin(), copyLine.end(), 255);
  const size_t px = page.colour ? 3 : 1;
  const int width = int(page.lineWidth);
  // Keeps the copy inside the line: a negative offset becomes 0, and one beyond the width copies
  // nothing and leaves the line white.
  const int offset = std::clamp(page.lineOffset, 0, width);
  for (int j = 0; j < width - offset; ++j) {
    size_t to = turned ? size_t(j) : size_t(offset + j);
    // Turning mirrors the line after its shift. With width 10 and offset 2, unturned pixels 0 to 7
    // land on 2 to 9; turned, pixel 7 lands on 0 and pixel 0 on 7, so the white margin moves to 8
    // and 9.
    size_t from = turned ? size_t(width - 1 - offset - j) : size_t(j);
    std::memcpy(copyLine.data() + to * px, readLine.data() + from * px, px);
  }
  return copyLine.data();
}

// Encodes the page's planes and writes its page record and plane data; false, with nothing
// written, when the job is cancelled before a grey page goes out (a colour page always goes).
bool writePage(StreamOut& out, FaxJbigLibrary& jbig, PagePlanes& planes, const PageGeometry& page,
               uint32_t lines, StartPage& startPage, std::vector<uint8_t> (&compressed)[4]) {
  const uint32_t rowBytes = page.lineWidth / 8;
  startPage.lineWidth = page.lineWidth;
  startPage.lines = lines;
  startPage.paperCode = page.paperCode;
  startPage.resolutionCode = page.resolutionCode;
  startPage.colour = page.colour ? 1 : 0;
  // For 1728 pixels and 100 lines this is 216 * 100 = 21600 bytes on a grey page and four times
  // that, 86400, in colour.
  startPage.rawSize = rowBytes * lines * (page.colour ? 4 : 1);
  if (!page.colour) {
    if (Canceled) return false;
    jbig.JBIGCompress(page.lineWidth, lines, planes.plane[PagePlanes::K].data(), compressed[3]);
    // Checked again because the signal can arrive while the plane is being encoded.
    if (Canceled) return false;
    writeGreyPage(out, startPage, compressed[3]);  // a failed write is seen by the caller through `out`
    return true;
  }
  // Y, M, C, K is the order of the stream; the planes are kept as C, M, Y, K.
  static constexpr int kOrder[] = {PagePlanes::Y, PagePlanes::M, PagePlanes::C, PagePlanes::K};
  uint32_t sizes[4] = {};
  for (int n = 0; n < 4; ++n) {
    // compressed follows the stream order, not the plane order: n = 0 encodes plane 2 (Y) into
    // compressed[0]. K ends up in slot 3, the one a grey page uses.
    jbig.JBIGCompress(page.lineWidth, lines, planes.plane[kOrder[n]].data(), compressed[n]);
    sizes[n] = uint32_t(compressed[n].size());
  }
  startPage.sizeY = sizes[0];
  startPage.sizeM = sizes[1];
  startPage.sizeC = sizes[2];
  startPage.sizeK = sizes[3];
  startPage.dataSize = sizes[0] + sizes[1] + sizes[2] + sizes[3];
  // The record carries the encoded sizes, so all four planes have to be encoded before the first
  // byte is written.
  Record record = gdiStartPage(startPage);
  out.write(record.data(), record.size());
  for (int n = 0; n < 4; ++n) out.write(compressed[n].data(), compressed[n].size());
  return true;
}

// Ends the job after standard output refused a write or a flush.
int writeFailure(FILE* status) {
  fputs("ERROR: Unable to write the fax stream\n", status);
  return 1;
}

}  // namespace

int runFilter(int argc, char** argv, const FilterSetup& setup) {
  FILE* status = stderr;
  FaxColourLibrary colour;
  if (!colour.load(setup.libraryFolder)) {
    fputs("ERROR: rvdcmsmac open fail.\n", status);
    return 1;
  }
  FaxJbigLibrary jbig;
  if (!jbig.load(setup.libraryFolder)) {
    fputs("ERROR: JBIG open fail.\n", status);
    return 1;
  }

  // Cleared before the handler is installed; clearing it later could wipe out a signal that had
  // already come in.
  Canceled = 0;
  struct sigaction action {};
  action.sa_handler = CancelJob;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  setbuf(stderr, nullptr);
  int imagerotationflag = 0;

  // The count includes the program name: job, user, title, copies and options, then optionally the
  // raster file. Without a file the raster comes from standard input.
  if (argc != 6 && argc != 7) return 1;

  int fd = 0;
  if (argc == 7) {
    fd = open(argv[6], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      perror("ERROR: Unable to open raster file - ");
      sleep(1);
      return 1;
    }
  }
  InputFile input(fd);

  JobOptions jobOptions(argv[5]);
  const char* ppdPath = getenv("PPD");
  std::unique_ptr<ppd_file_t, PpdClose> ppd(ppdPath ? ppdOpenFile(ppdPath) : nullptr);
  if (!ppd) {
    fputs("ERROR: Unable to load PPD\n", status);
    return 1;
  }
  if (auto media = jobOptions.get("media"); media && !jobOptions.get("PageSize")) {
    // Copied first, because the view points into the option list that add is about to change. An
    // explicit PageSize takes precedence over media.
    std::string value(*media);
    jobOptions.add("PageSize", value.c_str());
  }
  // Defaults go first so that the job's own options replace them; the other order would undo the
  // user's choices.
  ppdMarkDefaults(ppd.get());
  if (cupsMarkOptions(ppd.get(), jobOptions.count(), jobOptions.options())) {
    fputs("ERROR: Option conflicts exist\n", status);
    return 1;
  }

  // Declared after input, so on each later return the raster is closed before its descriptor. If
  // it cannot be opened, the page loop is skipped.
  std::unique_ptr<cups_raster_t, RasterClose> raster(cupsRasterOpen(input.fd(), CUPS_RASTER_READ));
  fputs("INFO: start !!\n", status);

  const std::string pathPrefix = setup.libraryFolder + "/dorvel";
  ppd_attr_t* product = ppdFindAttr(ppd.get(), "Product", nullptr);
  const bool ourProduct = product && product->value && std::strcmp(product->value, kProduct) == 0;
  const bool saveBlank = markedChoiceIs(ppd.get(), "ZRSaveBlankSheet", "true");

  char hostName[256] = {};
  // The last byte is held back and stays zero, so a name that is cut is still terminated.
  gethostname(hostName, sizeof hostName - 1);

  StreamOut out(stdout);
  int Page = 0;
  int usedPages = 0;
  int exitStatus = 0;
  GeometryTracker geometry;
  FaxJobInfo info;
  CoverSheet cover;
  StartPage startPage;
  PagePlanes planes;
  std::vector<uint8_t> compressed[4];
  cups_page_header2_t header;

  while (raster && cupsRasterReadHeader2(raster.get(), &header)) {
    if (Canceled) break;
    ++Page;
    const PageGeometry page = geometry.next(header);
    // The line loop reads cupsBytesPerLine bytes into a buffer sized from page.lineWidth, so the
    // header has to pass before any line is read.
    if (!headerFits(header, page)) {
      fprintf(status,
              "ERROR: Page %d does not fit the fax page (%u pixels, %u bits, %u bytes a line, %u lines)\n",
              Page, header.cupsWidth, header.cupsBitsPerPixel, header.cupsBytesPerLine, header.cupsHeight);
      exitStatus = 1;
      break;
    }
    const uint32_t lines = header.cupsHeight;
    const size_t pixelBytes = page.colour ? 3 : 1;
    std::vector<uint8_t> readLine(page.lineWidth * pixelBytes);
    std::vector<uint8_t> copyLine(size_t(page.lineWidth) * 3);

    JobOptions pageOptions(argv[5]);
    fputs("INFO: recv Recipient data!!\n", status);
    const bool settingsError = !readFaxJobInfo(pageOptions, info, status);

    ADJUSTSTR m_adjuststr = makeAdjustStr(pageOptions, page.colour);
    RVDCOLOR m_rvdColor = makeRvdColor(page.lineWidth, header.cupsMediaType, page.colour,
                                       ourProduct ? pathPrefix.c_str() : nullptr);
    readCoverSheet(ppd.get(), cover);

    if (auto rotation = pageOptions.get("ImageRotation"))
      imagerotationflag = equalsNoCase(*rotation, "true") ? 1 : 0;
    // The planes must be sized and attached before the library job starts, since the callbacks
    // write straight into them.
    planes.reset(page.lineWidth, lines, page.colour, imagerotationflag != 0);
    FaxColourLibrary::attach(&planes);

    const int32_t job = colour.InitRVDCMS(&m_rvdColor);
    if (job < 0) {
      FaxColourLibrary::attach(nullptr);
      return 255;
    }
    colour.StartColorAdjust(&m_adjuststr);
    colour.CreateRVDCMS(job);

    // The library job is still ended for a page without lines, and nothing is written for it. On
    // cancellation the next turn of the page loop breaks out.
    if (lines == 0 || Canceled) {
      colour.EndRVDCMS(job);
      continue;
    }

    bool used = false;
    for (uint32_t i = 0; i < lines && !Canceled; ++i) {
      if (i % 128 == 0)
        fprintf(status, "INFO: Printing page %d, %d%% complete...\n", Page, int(uint64_t(i) * 100 / lines));
      // Pixels that the raster line does not cover stay white, as does the whole line when the
      // header gives zero bytes a line.
      std::fill(readLine.begin(), readLine.end(), 255);
      if (header.cupsBytesPerLine &&
          cupsRasterReadPixels(raster.get(), readLine.data(), header.cupsBytesPerLine) == 0)
        break;
      // Unless blank sheets are to be saved, the first line read already marks the page as used.
      // Otherwise lines are scanned until one has ink.
      if (!used) used = !saveBlank || lineHasInk(readLine.data(), header.cupsBytesPerLine);
      const uint8_t* line = chooseLine(page, imagerotationflag != 0, readLine, copyLine);
      colour.RVDCMS(job, const_cast<uint8_t*>(line), nullptr, 1, int32_t(i));
    }
    colour.EndRVDCMS(job);
    // Detached only after the library job has ended, so a line delivered during EndRVDCMS would
    // still be stored.
    FaxColourLibrary::attach(nullptr);
    if (!used) continue;

    ++usedPages;
    // Waiting for the first used page means that a job of nothing but skipped pages writes no
    // header.
    if (usedPages == 1) {
      writeFaxJobHeader(out, status, header, argv[3], argv[2], info, cover, hostName);
      if (out.failed()) return writeFailure(status);
    }

    if (!writePage(out, jbig, planes, page, lines, startPage, compressed))
      break;  // cancelled before a grey page went out
    // A page whose data is already out still gets its end record, marked as aborted. Bad fax
    // settings mark it too, but do not stop the loop.
    const bool abort = Canceled || settingsError;
    Record end = gdiEndPage(abort);
    out.write(end.data(), end.size());
    if (abort) fprintf(status, "Canceled = %d\n", int(Canceled));
    out.flush();
    if (out.failed()) return writeFailure(status);
    if (Canceled) break;
  }

  // usedPages is raised before writePage, so a job header already sent gets its end even when that
  // page was cancelled.
  if (usedPages > 0) writeFaxJobEnd(out, status);
  out.flush();
  if (out.failed()) return writeFailure(status);
  raster.reset();
  ppd.reset();
  if (Page > 0)
    fputs("INFO: Ready to print.\n", status);
  else
    fputs("ERROR: No pages found!\n", status);
  return exitStatus;
}

}  // namespace faxweave
