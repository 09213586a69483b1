// twainhost: loads a TWAIN data source by path, negotiates, scans every page and writes PNM files.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "twain/host/host.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: twainhost SOURCE.ds OUTDIR [--native] [--feeder] [--dpi N] [--type bw|gray|rgb]\n"
               "                 [--frame L,T,R,B] [--buffer BYTES] [--pages N] [--app2]\n"
               "                 [--ui [--wait SECONDS] [--once] [--reenable]]\n"
               "       twainhost --manager LIBRARY [--poll] [--product NAME] FOLDER OUTDIR [options above]\n"
               "  With --manager the host is a TWAIN 2 application of that source manager, which finds\n"
               "  its sources under FOLDER; notices come by callback, or by polling with --poll.\n"
               "  With --ui the source shows its window: the host takes the pages of each Scan until the\n"
               "  window's Close (with --once only the first Scan's), waiting at most SECONDS (300) for\n"
               "  either. --reenable answers the first Close by disabling and enabling the source:\n"
               "  a second window, whose Close ends. --app2 declares TWAIN 2 in the host's identity.\n");
}

// The threads of this process now, or -1.
int ThreadCount() {
  // Linux lists one entry per thread here, named by its thread id, so leaving out "." and ".."
  // gives the count.
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  int n = 0;
  while (dirent* e = readdir(tasks))
    if (e->d_name[0] != '.') ++n;
  closedir(tasks);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::string manager, product;
  bool poll = false;
  std::vector<std::string> positional;
  bool native = false, feeder = false, ui = false, once = false, app2 = false, reenable = false;
  double waitSeconds = 300;
  // A type of -1, a dpi of 0 and a buffer of 0 stand for "not given": no pixel type or resolution
  // is then sent, and the memory transfer falls back to its own buffer size.
  int dpi = 0, type = -1, maxPages = 100;
  unsigned long buffer = 0;
  double frame[4] = {0, 0, 0, 0};
  bool haveFrame = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i only when another argument exists, so argv[i] is the value after a successful call.
    // A missing value makes the "&&" options match nothing and end in Usage. The numeric options
    // assign inside their condition and have empty bodies: a missing value reads as "0", and zero
    // or text such as "abc" fails the > 0 test and also ends in Usage.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a.rfind("--", 0) != 0 && positional.size() < 2)
      positional.push_back(a);
    else if (a == "--manager" && next())
      manager = argv[i];
    else if (a == "--product" && next())
      product = argv[i];
    else if (a == "--poll")
      poll = true;
    else if (a == "--native")
      native = true;
    else if (a == "--feeder")
      feeder = true;
    else if (a == "--ui")
      ui = true;
    else if (a == "--once")
      once = true;
    else if (a == "--app2")
      app2 = true;
    else if (a == "--reenable")
      reenable = true;
    else if (a == "--wait" && (waitSeconds = std::atof(next() ? argv[i] : "0")) > 0) {
    } else if (a == "--dpi" && (dpi = std::atoi(next() ? argv[i] : "0")) > 0) {
    } else if (a == "--pages" && (maxPages = std::atoi(next() ? argv[i] : "0")) > 0) {
    } else if (a == "--buffer" && (buffer = std::strtoul(next() ? argv[i] : "0", nullptr, 10)) > 0) {
    } else if (a == "--type" && next()) {
      std::string t = argv[i];
      // These numbers go out unchanged as ICAP_PIXELTYPE, where TWAIN counts black and white 0,
      // gray 1 and RGB 2.
      type = t == "bw" ? 0 : t == "gray" ? 1 : t == "rgb" ? 2 : -1;
      if (type < 0) {
        Usage();
        return 2;
      }
    } else if (a == "--frame" && next()) {
      // All four numbers must convert: "0,0,8.5" yields 3 and is refused.
      haveFrame = std::sscanf(argv[i], "%lf,%lf,%lf,%lf", &frame[0], &frame[1], &frame[2], &frame[3]) == 4;
      if (!haveFrame) {
        Usage();
        return 2;
      }
    } else {
      Usage();
      return 2;
    }
  }

  // A third positional argument was already refused in the loop, so this catches fewer than two.
  // Exit code 2 means bad usage, 1 a failure while running.
  if (positional.size() != 2) {
    Usage();
    return 2;
  }
  // With --manager this is the folder the manager searches; otherwise it is the path of the source
  // library itself.
  const std::string& source = positional[0];
  const std::string& outDir = positional[1];

  twainhost::Host host;
  // Has to precede the load: a manager looks at the application's TWAIN 2 flag at the moment the
  // application opens it.
  if (app2) host.DeclareApp2();
  // Without --manager, --poll and --product have no effect.
  bool loaded =
      manager.empty()
          ? host.Load(source)
          : host.LoadThroughManager(manager, source,
                                    poll ? twainhost::Notify::Polling : twainhost::Notify::Callback, product);
  if (!loaded) {
    std::fprintf(stderr, "twainhost: %s\n", host.error().c_str());
    return 1;
  }
  TW_IDENTITY id{};
  host.GetIdentity(id);
  std::printf("source: %s / %s %u.%u (%s), protocol %u.%u%s\n", id.Manufacturer, id.ProductName,
              id.Version.MajorNum, id.Version.MinorNum, id.Version.Info, id.ProtocolMajor, id.ProtocolMinor,
              host.throughManager()
                  ? (poll ? ", through the manager, polling" : ", through the manager, callback")
                  : "");
  if (host.OpenDS() != TWRC_SUCCESS) {
    std::fprintf(stderr, "twainhost: MSG_OPENDS failed, condition %u\n", host.Status());
    return 1;
  }
  // Only TWRC_SUCCESS passes. TWRC_CHECKSTATUS, by which a source says it adjusted a value, counts
  // as a failure too.
  auto check = [&](TW_UINT16 rc, const char* what) {
    if (rc != TWRC_SUCCESS)
      std::fprintf(stderr, "twainhost: %s failed (rc %u, condition %u)\n", what, rc, host.Status());
    return rc == TWRC_SUCCESS;
  };
  // In this and the following settings the check stands before "&& ok", so each requested setting
  // is tried and reported even after an earlier one failed.
  bool ok = check(host.SetOneValue(ICAP_XFERMECH, TWTY_UINT16, native ? TWSX_NATIVE : TWSX_MEMORY),
                  "ICAP_XFERMECH");
  if (feeder) ok = check(host.SetOneValue(CAP_FEEDERENABLED, TWTY_BOOL, 1), "CAP_FEEDERENABLED") && ok;
  if (type >= 0)
    ok = check(host.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, static_cast<TW_UINT32>(type)),
               "ICAP_PIXELTYPE") &&
         ok;
  if (dpi > 0) {
    // Whole is the low half of the 32-bit item: 300 dpi becomes 0x0000012C, which is Whole 300 and
    // Frac 0.
    TW_UINT32 fix = static_cast<TW_UINT32>(dpi) & 0xFFFF;  // Whole = dpi, Frac = 0
    ok = check(host.SetOneValue(ICAP_XRESOLUTION, TWTY_FIX32, fix), "ICAP_XRESOLUTION") && ok;
    ok = check(host.SetOneValue(ICAP_YRESOLUTION, TWTY_FIX32, fix), "ICAP_YRESOLUTION") && ok;
  }
  if (haveFrame) ok = check(host.SetLayout(frame[0], frame[1], frame[2], frame[3]), "DAT_IMAGELAYOUT") && ok;
  // Capabilities are negotiated in state 4, which enabling leaves, so everything must be settled
  // before Enable.
  if (!ok) return 1;

  if (!check(host.Enable(ui), "MSG_ENABLEDS")) {
    // TWAIN leaves a source whose enable failed open (state 4): it takes settings again.
    TW_UINT16 again = host.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY);
    std::printf("after the failed enable a capability set answers rc %u\n", again);
    host.CloseDS();
    return 1;
  }
  // Both outlive a single Scan: pages numbers the files and counts towards --pages, while status
  // keeps the exit code at 1 after a failure even if later pages succeed.
  int pages = 0, status = 0;
  // Takes every page of one Scan (one MSG_XFERREADY); false when a transfer failed.
  auto takePages = [&]() {
    for (;;) {
      // Asked before the transfer, while the image is announced but not yet moved. If either
      // request fails, only this line of output is missing; the page is still transferred.
      TW_IMAGELAYOUT layout{};
      TW_IMAGEINFO info{};
      if (host.GetLayout(layout) == TWRC_SUCCESS && host.GetImageInfo(info) == TWRC_SUCCESS)
        std::printf("layout %.3f,%.3f,%.3f,%.3f in; image %dx%d, %d bits, pixel type %d, %d dpi\n",
                    twainhost::Fix32ToDouble(layout.Frame.Left), twainhost::Fix32ToDouble(layout.Frame.Top),
                    twainhost::Fix32ToDouble(layout.Frame.Right),
                    twainhost::Fix32ToDouble(layout.Frame.Bottom), int(info.ImageWidth),
                    int(info.ImageLength), int(info.BitsPerPixel), int(info.PixelType),
                    int(info.XResolution.Whole));
      twainhost::Image image;
      TW_UINT16 rc = native ? host.NativeTransfer(image)
                            : host.MemoryTransfer(image, buffer ? static_cast<TW_UINT32>(buffer) : 1u << 20);
      // In a memory transfer TWRC_SUCCESS only means that one strip arrived and more follow, so
      // there TWRC_XFERDONE alone marks a whole page.
      bool done = native ? rc == TWRC_XFERDONE || rc == TWRC_SUCCESS : rc == TWRC_XFERDONE;
      if (!done && ui && rc == TWRC_CANCEL) {
        // The user pressed Cancel in the source's progress window: no failure of ours.
        std::printf("page %d cancelled\n", pages + 1);
        // Returning true keeps the exit code untouched and lets the loop wait for the next Scan.
        // The cancelled page used up no number, so the next page gets it.
        TW_UINT16 count = 0;
        host.ResetXfers(count);
        return true;
      }
      if (!done) {
        std::fprintf(stderr, "twainhost: transfer of page %d ended with rc %u, condition %u\n", pages + 1, rc,
                     host.Status());
        // Without a window, TWRC_CANCEL arrives here as well and counts as a failure.
        TW_UINT16 count = 0;
        host.ResetXfers(count);
        return false;
      }
      // Counted before writing: a page that cannot be written still uses its number and counts
      // towards maxPages, and scanning goes on with status 1.
      ++pages;
      std::string file = outDir + "/page-" + std::to_string(pages) + ".pnm";
      if (!twainhost::WritePnm(file, image)) {
        std::fprintf(stderr, "twainhost: cannot write %s\n", file.c_str());
        status = 1;
      }
      std::printf("page %d: %dx%d, %u bits, %.0f dpi -> %s\n", pages, image.width, image.height,
                  image.bitsPerPixel, image.xdpi, file.c_str());
      // Output to a pipe is buffered in blocks; flushing shows each page's line as soon as its
      // file is done.
      std::fflush(stdout);
      // EndXfer reports how many images are still pending. Any count but 0 goes on, including
      // 0xFFFF, with which TWAIN says that more may come but the number is unknown.
      TW_UINT16 count = 0;
      host.EndXfer(count);
      if (count == 0 || pages >= maxPages) return true;
    }
  };
  if (ui) {
    // The user drives the source: each Scan announces its pages, Close asks us to close it.
    std::size_t seen = 0;
    for (;;) {
      // The limit applies to each wait afresh, not to the session; 0 means it ran out.
      TW_UINT16 msg = host.WaitNotice(waitSeconds, seen);
      if (msg == 0) {
        std::fprintf(stderr, "twainhost: neither a Scan nor a Close within %.0f s\n", waitSeconds);
        status = 1;
        break;
      }
      if (msg == MSG_CLOSEDSREQ) {
        std::printf("the source asks to be closed\n");
        if (!reenable) break;
        // Once: the window again, as a host that scans later in the same session shows it.
        reenable = false;
        // Enable is tried only when Disable succeeded. Leaving the loop still reaches the Disable
        // and CloseDS at the end.
        if (!check(host.Disable(), "MSG_DISABLEDS") || !check(host.Enable(ui), "MSG_ENABLEDS")) {
          status = 1;
          break;
        }
        std::printf("the source is enabled again\n");
        std::fflush(stdout);
        continue;
      }
      // Other notices are passed over, and the wait starts anew.
      if (msg != MSG_XFERREADY) continue;
      // A failed transfer does not end the session: the window stays and another Scan may follow,
      // unless --once is given.
      if (!takePages()) status = 1;
      std::fflush(stdout);
      // The page limit spans all Scans: with --pages 5 and Scans of three pages each, the second
      // ends after its second page.
      if (once || pages >= maxPages) break;
    }
  } else if (host.Count(MSG_XFERREADY) == 0) {
    // This path does no waiting of its own: if no notice has been counted by now, the run ends
    // without pages and with exit code 0.
    std::printf("no transfer ready\n");
  } else if (!takePages()) {
    status = 1;
  }
  // The order follows the TWAIN states: disabling returns the source to state 4, the only one in
  // which it may be closed.
  host.Disable();
  host.CloseDS();
  std::printf("pages: %d, transfer-ready notices: %zu\n", pages, host.Count(MSG_XFERREADY));
  // A source with a window of its own ends its thread when it is closed.
  if (ui) std::printf("threads after close: %d\n", ThreadCount());
  return status;
}
