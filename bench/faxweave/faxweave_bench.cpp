// Times faxweave on a 10-page A4 job at 203 x 196 dpi (grey, then colour) and JBIG-KIT's pbmtojbg85
// encoding the very planes that faxweave sent (same stripe height and options), and prints the ratio.
#include "FaxJobReader.h"

#include <cups/raster.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace bench {
namespace {

constexpr int kPages = 10;
// Both programs are timed this many times and the fastest run counts, which keeps other load on
// the machine out of the ratio.
constexpr int kRuns = 3;

// A page of a business letter: lines of "words", a table and a grey wedge (colour: tinted).
void paint(uint32_t x, uint32_t y, bool colour, uint8_t* p) {
  uint8_t v = 255;
  // Text sits in every second strip of 18 rows, on the strip's first 12 rows: rows 180 to 191
  // carry ink, then nothing until row 216.
  const bool textRow = y > 150 && y < 1500 && (y / 18) % 2 == 0 && (y % 18) < 12;
  // A word is six cells of 7 pixels followed by a gap of three cells, moved by one cell every 36
  // rows. The last term keeps 4 of any 7 neighbouring pixels, so that letters are broken up rather
  // than solid bars.
  if (textRow && x > 120 && x < 1550 && ((x / 7 + y / 36) % 9) < 6 && ((x * 31 + y * 17) % 7) < 4) v = 0;
  if (y >= 1600 && y < 2100 && x > 120 && x < 1550 && (x % 120 < 2 || y % 50 < 2)) v = 0;
  // The wedge runs from 0 at x = 121 to 254 at x = 1549 (1429 * 255 / 1430), so the cast never
  // wraps.
  if (y >= 2150 && y < 2250 && x > 120 && x < 1550) v = uint8_t((x - 120) * 255 / 1430);
  if (!colour) {
    p[0] = v;
    return;
  }
  p[0] = v;
  // Green runs against red and blue in the wedge rows, so the colour page isn't just a grey page
  // stored three times: at x = 835 red is 127 and green 128, and they part towards both ends.
  p[1] = (y >= 2150 && y < 2250) ? uint8_t(255 - v) : v;
  p[2] = (textRow && v == 0 && x > 800) ? 180 : v;
}

void writeRaster(const std::string& path, bool colour) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
  // Zeroing the header leaves cupsColorOrder at 0, which is chunked order and matches the
  // interleaved bytes that paint writes.
  cups_page_header2_t h{};
  h.PageSize[0] = 595;
  h.PageSize[1] = 842;
  h.HWResolution[0] = 203;
  h.HWResolution[1] = 196;
  // Points to pixels, multiplying before dividing: 595 * 203 / 72 = 1677 and 842 * 196 / 72 =
  // 2292. Dividing first would cut 595 / 72 down to 8.
  h.cupsWidth = 595 * 203 / 72;
  h.cupsHeight = 842 * 196 / 72;
  h.cupsBitsPerColor = 8;
  h.cupsBitsPerPixel = colour ? 24 : 8;
  h.cupsBytesPerLine = h.cupsWidth * (colour ? 3 : 1);
  h.cupsColorSpace = colour ? CUPS_CSPACE_SRGB : CUPS_CSPACE_SW;
  h.NumCopies = 1;
  std::vector<uint8_t> line(h.cupsBytesPerLine);
  const unsigned px = colour ? 3 : 1;
  for (int page = 0; page < kPages; ++page) {
    cupsRasterWriteHeader2(raster, &h);
    for (uint32_t y = 0; y < h.cupsHeight; ++y) {
      // Adding the page number moves the picture up by one row per page, so the ten pages are
      // similar but not identical.
      for (uint32_t x = 0; x < h.cupsWidth; ++x) paint(x, y + uint32_t(page), colour, line.data() + x * px);
      cupsRasterWritePixels(raster, line.data(), unsigned(line.size()));
    }
  }
  cupsRasterClose(raster);
  // The raster stream doesn't own the descriptor, so it is closed separately, after the stream.
  close(fd);
}

// Runs a program with standard input and output on files; its wall time in seconds.
double timedRun(std::vector<std::string> args, const std::string& in, const std::string& out,
                const std::vector<std::string>& env = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  // Truncated on opening, so repeated runs to the same path replace the output instead of adding
  // to it.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = env;
  // PATH is added before any pointers are taken: growing the vector afterwards could move the
  // strings and leave envp pointing at freed memory. The child sees only these variables and the
  // caller's, not this process's own environment.
  envText.push_back("PATH=/usr/bin:/bin");
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The clock covers process start, the work and the exit, but not the preparation of the
  // arguments.
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    fprintf(stderr, "cannot start %s\n", argv[0]);
    exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  // A failed or killed child ends the whole benchmark, so callers never take the time of a failed
  // run for a result.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed\n", argv[0]);
    exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives an empty vector, with no error of its own.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace
}  // namespace bench

// The program's main is global; its helpers live in the benchmarks' namespace.
using namespace bench;

int main() {
  const char* buildDir = getenv("SUITE_BUILD_DIR");
  const char* sourceDir = getenv("SUITE_SOURCE_DIR");
  if (!buildDir || !sourceDir) {
    fprintf(stderr, "run through tools/bench (SUITE_BUILD_DIR, SUITE_SOURCE_DIR)\n");
    return 1;
  }
  const std::string work = std::string(buildDir) + "/bench-faxweave";
  fs::create_directories(work);
  const std::string faxweave = std::string(buildDir) + "/bin/faxweave";
  const std::string ppd = "PPD=" + std::string(sourceDir) + "/resources/faxweave/Kestrelbox4410Fax.ppd";
  const std::string options = "SenderPhoneNumber=0123 RecipientName=QW5u SenderName=RG9yYQ==";

  double totalFax = 0, totalJbig = 0;
  for (bool colour : {false, true}) {
    const std::string raster = work + (colour ? "/colour.ras" : "/grey.ras");
    const std::string stream = work + (colour ? "/colour.fax" : "/grey.fax");
    writeRaster(raster, colour);
    // A start value above any real run, so the first measured time replaces it.
    double fax = 1e9;
    for (int run = 0; run < kRuns; ++run)
      fax = std::min(fax, timedRun({faxweave, "1", "bench", "bench", "1", options}, raster, stream, {ppd}));

    // The planes faxweave sent, as PBM files for JBIG-KIT's own encoder.
    mfd::FaxJobIn job;
    std::string error;
    // Each run wrote to the same stream file, so this reads the output of the last one.
    if (!mfd::readFaxJob(readFile(stream), job, error)) {
      fprintf(stderr, "faxweave's stream does not read back: %s\n", error.c_str());
      return 1;
    }
    std::vector<std::string> pbms;
    size_t encodedBytes = 0, rawBytes = 0;
    for (const auto& page : job.pages) {
      for (int p = 0; p < (page.colour ? 4 : 1); ++p) {
        // The number counts on across pages: with four planes to a colour page, the second page
        // starts at plane4.pbm. The colour pass writes over the grey pass's files.
        const std::string path = work + "/plane" + std::to_string(pbms.size()) + ".pbm";
        std::ofstream out(path, std::ios::binary);
        // A P4 header is followed directly by packed rows, eight pixels to a byte and padded to
        // whole bytes. The plane's bits are written unchanged, so they must already have that
        // layout.
        out << "P4\n" << page.width << " " << page.lines << "\n";
        out.write(reinterpret_cast<const char*>(page.planes[p].bits.data()),
                  std::streamsize(page.planes[p].bits.size()));
        pbms.push_back(path);
        encodedBytes += page.encoded[p].size();
        rawBytes += page.planes[p].bits.size();
      }
    }
    double jbig = 1e9;
    size_t kitBytes = 0;
    for (int run = 0; run < kRuns; ++run) {
      double t = 0;
      // Reset for each run, so the total printed is that of one run and not of three.
      kitBytes = 0;
      for (const auto& pbm : pbms) {
        // One process per plane: the encoder's time includes a process start for each, while
        // faxweave starts once for the whole job.
        t += timedRun({"/usr/bin/pbmtojbg85", "-s", "128", "-p", "64"}, pbm, pbm + ".jbg");
        kitBytes += fs::file_size(pbm + ".jbg");
      }
      jbig = std::min(jbig, t);
    }
    printf(
        "%s: %d pages, %zu planes (%zu raw bytes): faxweave %.3f s (%zu JBIG bytes), "
        "pbmtojbg85 %.3f s (%zu bytes), ratio %.2f\n",
        colour ? "colour" : "grey", kPages, pbms.size(), rawBytes, fax, encodedBytes, jbig, kitBytes,
        fax / jbig);
    totalFax += fax;
    totalJbig += jbig;
  }
  // Divides the summed times instead of averaging the two ratios, so the slower job weighs more: 1
  // s / 2 s and 6 s / 3 s would give 7 / 5 = 1.40, not 1.25.
  printf("faxweave / pbmtojbg85 (grey and colour): %.2f\n", totalFax / totalJbig);
  return 0;
}
