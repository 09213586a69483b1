// Transfers against the simulated scanner and the colour stand-in: the pages equal the chart.
#include <fcntl.h>

#include <fstream>

#include "TestSupport.h"
#include "TwainTestSupport.h"
#include "halvor7twn/TwainTransfer.h"
#include "scanner/AccessTocken.h"
#include "scanner/CautionAlert.h"
#include "scanner/LLDOperator.h"
#include "scanner/ScanGlobals.h"

using namespace halvor7twn;
using namespace scanner;

using namespace twaintest;

namespace {

// The simulated scanner's chart at native position (x, y) of feeder page p.
std::uint8_t ChartRGB(long x, long y, long p, int sample) {
  // The first two samples repeat every 256 pixels, so the third carries which 256-pixel block and
  // which page the position is on: (300, 75) on page 0 gives 44, 75 and 16, and on page 1 the 16
  // becomes 80.
  if (sample == 0) return static_cast<std::uint8_t>(x % 256);
  if (sample == 1) return static_cast<std::uint8_t>(y % 256);
  return static_cast<std::uint8_t>((16 * (x / 256) + y / 256 + 64 * p) % 256);
}
std::uint8_t ChartGrey(long x, long y, long p) {
  // A line weighs twice a pixel, so swapping row and column changes the value: (10, 20) on page 1
  // gives 10 + 40 + 64 = 114.
  return static_cast<std::uint8_t>((x + 2 * y + 64 * p) % 256);
}

// One answer to a memory request, copied out because the request structure is rebuilt on the next
// round.
struct Piece {
  TW_UINT16 rc;
  TW_UINT32 bytesPerRow, rows, xOffset, yOffset, bytesWritten;
};

// Takes one image in memory pieces of `buffer` bytes; rows of `rowBytes` reassembled, every answer kept.
TW_UINT16 PullMemory(Source& src, TW_UINT32 buffer, std::size_t rowBytes, std::size_t rowCount,
                     std::vector<std::uint8_t>& image, std::vector<Piece>& pieces) {
  image.assign(rowBytes * rowCount, 0);
  std::vector<std::uint8_t> mem(buffer);
  // The bound keeps a source that never reports the end from hanging the test; running out of
  // rounds gives 0xFFFF.
  for (int guard = 0; guard < 1'000'000; ++guard) {
    TW_IMAGEMEMXFER x{};
    x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    x.Memory.Length = buffer;
    x.Memory.TheMem = mem.data();
    TW_UINT16 rc = src.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
    pieces.push_back({rc, x.BytesPerRow, x.Rows, x.XOffset, x.YOffset, x.BytesWritten});
    if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) return rc;
    // A row longer than the buffer arrives in parts, and XOffset is then used as a byte offset
    // into the row.
    if (x.BytesPerRow > buffer) {
      std::size_t at = x.YOffset * rowBytes + x.XOffset;
      // The inner minimum keeps the unsigned subtraction from wrapping, and the outer one drops
      // bytes past the row's real end. With 900-byte rows, the part at offset 768 copies at most
      // 132 bytes.
      std::size_t n =
          std::min<std::size_t>(x.BytesWritten, rowBytes - std::min<std::size_t>(x.XOffset, rowBytes));
      if (x.YOffset < rowCount) std::memcpy(&image[at], mem.data(), n);
    } else {
      // Source rows are BytesPerRow apart but only rowBytes of them are kept, so padding never
      // reaches the image: with 104 against 101, three bytes are skipped per row.
      for (TW_UINT32 r = 0; r < x.Rows && x.YOffset + r < rowCount; ++r)
        std::memcpy(&image[(x.YOffset + r) * rowBytes], mem.data() + r * x.BytesPerRow, rowBytes);
    }
    // Checked after the copy because the answer that reports the end also carries the last data.
    if (rc == TWRC_XFERDONE) return rc;
  }
  return 0xFFFF;
}

// Fixture for the transfer tests: Start leaves an image ready in state 600, the test pulls it, and
// EndXfer releases it. It builds on the fixture with the real scan start, so the simulated device
// is really opened.
class TransferTest : public ScanningTest {
 protected:
  // Opens, negotiates and enables without a user interface; the frame in inches.
  void Start(int type, int dpi, float l, float t, float r, float b, bool feeder = false) {
    Reach(400);
    ASSERT_EQ(src.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, static_cast<TW_UINT32>(type)), TWRC_SUCCESS);
    // The fixed-point value has to be packed into the 32-bit item of a one-value container. Only
    // the horizontal resolution is set; the tests expect lines to scale with it too.
    ASSERT_EQ(src.SetOne(ICAP_XRESOLUTION, TWTY_FIX32, FIX32ToItem(FloatToFIX32(static_cast<float>(dpi)))),
              TWRC_SUCCESS);
    if (feeder) {
      ASSERT_EQ(src.SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    }
    // The frame goes straight into the source's shared layout, bypassing a layout request, and
    // must be there before the enable below starts the scan.
    ImageLayout.Frame.Left = FloatToFIX32(l);
    ImageLayout.Frame.Top = FloatToFIX32(t);
    ImageLayout.Frame.Right = FloatToFIX32(r);
    ImageLayout.Frame.Bottom = FloatToFIX32(b);
    ASSERT_EQ(src.Enable(false), TWRC_SUCCESS);
    ASSERT_EQ(gCurrentState, 600);
  }
  TW_IMAGEINFO Info() {
    TW_IMAGEINFO info{};
    // A fatal assertion cannot be used in a function that returns a value, so a failed request is
    // recorded and the zeroed description is returned.
    EXPECT_EQ(src.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    return info;
  }
  TW_UINT16 EndXfer() {
    TW_PENDINGXFERS p{};
    // Ends the current image and returns the source's answer on whether more follow; Pending asks
    // the same without ending anything.
    EXPECT_EQ(src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
    return p.Count;
  }
  TW_UINT16 Pending() {
    TW_PENDINGXFERS p{};
    EXPECT_EQ(src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &p), TWRC_SUCCESS);
    return p.Count;
  }
  // The device closed and its token free for anyone.
  void ExpectDeviceClosed() {
    EXPECT_FALSE(g_LLD.m_bOpen);
    EXPECT_EQ(semDeviceTocken, -1);
    std::optional<std::string> path = TockenFilePath(kDeviceAccessTockenName);
    ASSERT_TRUE(path);
    // Taking the token shows that nobody still holds it. It is given back at once, so the check
    // can be repeated and a later scan can start.
    int id = GetAccessTocken(*path, [] {});
    EXPECT_GE(id, 0);
    ReleaseAccessTocken(id);
  }
};

}  // namespace

TEST_F(TransferTest, PiecesSmallerThanARowReassembleTheChart) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  Start(2, 300, 0.5f, 0.25f, 1.5f, 0.75f);
  TW_IMAGEINFO info = Info();
  ASSERT_EQ(info.ImageWidth, 300);
  ASSERT_EQ(info.ImageLength, 150);
  std::vector<std::uint8_t> image;
  std::vector<Piece> pieces;
  ASSERT_EQ(PullMemory(src, 256, 900, 150, image, pieces), TWRC_XFERDONE);
  // A row is 300 pixels of 3 bytes, 900 in all, so a 256-byte buffer needs three full pieces and
  // one of 900 - 768 = 132 bytes.
  ASSERT_EQ(pieces.size(), 150u * 4);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].rows, 1u);
    EXPECT_EQ(pieces[i].xOffset, 256u * (i % 4));
    EXPECT_EQ(pieces[i].yOffset, i / 4);
    EXPECT_EQ(pieces[i].bytesWritten, i % 4 == 3 ? 132u : 256u);
    EXPECT_EQ(pieces[i].rc, i + 1 == pieces.size() ? TWRC_XFERDONE : TWRC_SUCCESS);
  }
  for (long r = 0; r < 150; ++r)
    for (long c = 0; c < 300; ++c)
      for (int s = 0; s < 3; ++s)
        ASSERT_EQ(image[static_cast<std::size_t>(r * 900 + 3 * c + s)], ChartRGB(150 + c, 75 + r, 0, s))
            << r << "," << c;
  // The last piece alone does not finish the image; the source stays in 700 until the host ends
  // the transfer.
  EXPECT_EQ(gCurrentState, 700);
  EXPECT_EQ(EndXfer(), 0);  // the glass has one page
  EXPECT_EQ(gCurrentState, 600);
  EXPECT_EQ(Pending(), 0);
  ExpectDeviceClosed();
}

TEST_F(TransferTest, MicrosoftHostsGetPaddedRows) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  // Replaces the neutral host identifier from SetUp, before the scan starts.
  SetHostBundleIdentifier(std::string("com.microsoft.Word"));
  Start(1, 150, 0, 0, 101 / 150.0f, 0.2f);
  ASSERT_EQ(Info().ImageWidth, 101);
  ASSERT_EQ(Info().ImageLength, 60);  // 0.4 in at least
  std::vector<std::uint8_t> image;
  std::vector<Piece> pieces;
  // The helper is told 101 bytes, the unpadded grey row, while the source sends 104, the next
  // multiple of four.
  ASSERT_EQ(PullMemory(src, 1000, 101, 60, image, pieces), TWRC_XFERDONE);
  for (const Piece& p : pieces) {
    EXPECT_EQ(p.bytesPerRow, 104u);
    EXPECT_EQ(p.bytesWritten % 104, 0u);
  }
  for (long r = 0; r < 60; ++r)
    for (long c = 0; c < 101; ++c)
      ASSERT_EQ(image[static_cast<std::size_t>(r * 101 + c)], ChartGrey(2 * c, 2 * r, 0));
}

TEST_F(TransferTest, ThreeFeederPagesThenTheDeviceIsClosed) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string("adf=1;pages=3"));
  Start(1, 150, 0, 0, 1, 0.5f, true);
  // The count says only whether another page follows: after the first page two remain, yet it is
  // 1.
  const std::vector<TW_UINT16> counts = {1, 1, 0};
  for (long page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    ASSERT_EQ(gCurrentState, 600);
    EXPECT_EQ(Pending(), 1);
    TW_IMAGEINFO info = Info();
    ASSERT_EQ(info.ImageWidth, 150);
    std::vector<std::uint8_t> image;
    std::vector<Piece> pieces;
    // The page number shifts the expected grey by 64, so a repeated or skipped page would fail the
    // comparison below.
    ASSERT_EQ(PullMemory(src, 1u << 16, 150, static_cast<std::size_t>(info.ImageLength), image, pieces),
              TWRC_XFERDONE);
    // 150 dpi from the 300-dpi base: every second native pixel and line.
    for (long r = 0; r < info.ImageLength; ++r)
      for (long c = 0; c < 150; ++c)
        ASSERT_EQ(image[static_cast<std::size_t>(r * 150 + c)], ChartGrey(2 * c, 2 * r, page))
            << r << "," << c;
    EXPECT_EQ(EndXfer(), counts[static_cast<std::size_t>(page)]);
    EXPECT_EQ(gCurrentState, 600);
  }
  EXPECT_EQ(Pending(), 0);
  // The device is already closed after the last page, before the host disables the source.
  ExpectDeviceClosed();
  EXPECT_EQ(src.Disable(), TWRC_SUCCESS);
  EXPECT_EQ(gCurrentState, 400);
}

TEST_F(TransferTest, ResetDuringATransferStopsAndCloses) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string("adf=1;pages=2"));
  Start(2, 300, 0, 0, 1, 1, true);
  // Room for ten 900-byte rows of a 300-row image, so the first request leaves the transfer
  // unfinished.
  std::vector<std::uint8_t> mem(9000);
  TW_IMAGEMEMXFER x{};
  x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
  x.Memory.Length = 9000;
  x.Memory.TheMem = mem.data();
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);
  ASSERT_EQ(gCurrentState, 700);
  TW_PENDINGXFERS p{};
  // A non-zero start value shows that the source itself writes the 0.
  p.Count = 9;
  EXPECT_EQ(src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p), TWRC_SUCCESS);
  EXPECT_EQ(p.Count, 0);
  EXPECT_EQ(gCurrentState, 500);
  ExpectDeviceClosed();
  EXPECT_EQ(Pending(), 0);
}

TEST_F(TransferTest, AReadFailureCancelsTheImageAndClosesTheDevice) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string("failline=100"));
  Start(1, 300, 0, 0, 1, 1);
  std::vector<std::uint8_t> image;
  std::vector<Piece> pieces;
  // Ten rows fit per request, so the failure comes well before row 300; the helper hands back the
  // first code that is neither success nor done.
  EXPECT_EQ(PullMemory(src, 3000, 300, 300, image, pieces), TWRC_CANCEL);
  EXPECT_EQ(src.Condition(), TWCC_SEQERROR);
  // The cancelled image needs no end-of-transfer request: the source is already back in 600 with
  // nothing pending.
  EXPECT_EQ(gCurrentState, 600);
  EXPECT_EQ(Pending(), 0);
  EXPECT_FALSE(alerts.m_shown.empty());  // the scanner's status
  ExpectDeviceClosed();
}

TEST_F(TransferTest, ZeroLengthOrNullBuffersAreRefused) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  Start(2, 300, 0, 0, 1, 1);
  std::uint8_t byte = 0;
  for (TW_UINT32 length : {0u, 16u}) {
    TW_IMAGEMEMXFER x{};
    x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    x.Memory.Length = length;
    // Each round has one fault only: a valid address with length 0, then a null address with
    // length 16.
    x.Memory.TheMem = length ? nullptr : &byte;
    EXPECT_EQ(src.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_FAILURE);
    // Reading the condition also clears it, so the second round cannot pass on the first one's
    // error.
    EXPECT_EQ(src.Condition(), TWCC_BADVALUE);
    EXPECT_EQ(gCurrentState, 600);
  }
}

TEST_F(TransferTest, DisablingOrClosingMidTransferClosesTheDevice) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  std::optional<std::string> file = GetDSTokenFile(kDataSourceLocation);
  ASSERT_TRUE(file);
  // This is the source's own token, separate from the device's: it reads 1 while the source is
  // open and 0 after the close.
  int dsToken = getDSSemid_(*file);
  Start(2, 300, 0, 0, 1, 1);
  ASSERT_TRUE(g_LLD.m_bOpen);
  EXPECT_EQ(src.Disable(), TWRC_SUCCESS);  // in 600
  EXPECT_EQ(gCurrentState, 400);
  ExpectDeviceClosed();

  // Disabling left the source open in 400, so enabling again is enough for a second scan.
  ASSERT_EQ(src.Enable(false), TWRC_SUCCESS);
  std::vector<std::uint8_t> mem(9000);
  TW_IMAGEMEMXFER x{};
  x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
  x.Memory.Length = 9000;
  x.Memory.TheMem = mem.data();
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);
  EXPECT_EQ(lldtest::SemValue(dsToken), 1);
  EXPECT_EQ(src.Close(), TWRC_SUCCESS);  // in 700
  EXPECT_EQ(gCurrentState, 300);
  EXPECT_EQ(lldtest::SemValue(dsToken), 0);
  ExpectDeviceClosed();
}

TEST_F(TransferTest, NativeTransferEndsWithXferDoneAndKeepsThePageSize) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  Start(2, 600, 0.25f, 0.5f, 1.25f, 1.0f);
  ASSERT_EQ(Info().ImageWidth, 600);
  TW_HANDLE h = nullptr;
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
  EXPECT_EQ(gCurrentState, 700);
  ASSERT_NE(h, nullptr);
  const auto* p = static_cast<const std::uint8_t*>(twain::HandleLock(h));
  twain::DibInfo dib;
  ASSERT_TRUE(twain::ReadDibHeader(p, dib));
  // 600 dpi colour goes over at 300 dpi: half the pixels, the same page size.
  EXPECT_EQ(dib.width, 300);
  EXPECT_EQ(dib.height, 150);
  EXPECT_EQ(dib.bitCount, 24);
  EXPECT_EQ(dib.xPelsPerMeter, twain::DpiToPelsPerMeter(300));
  const std::size_t stride = twain::DibRowBytes(300, 24);
  for (long r = 0; r < 150; ++r)
    for (long c = 0; c < 300; ++c)
      for (int s = 0; s < 3; ++s) {
        // Rows are stored bottom-up and samples as blue, green, red, hence 149 - r and 2 - s: red
        // of the top left pixel is the third byte of the last stored row.
        std::uint8_t v =
            p[twain::kDibHeaderSize + static_cast<std::size_t>(149 - r) * stride + 3 * c + (2 - s)];
        ASSERT_EQ(v, ChartRGB(150 + 2 * c, 300 + 2 * r, 0, s)) << r << "," << c;
      }
  twain::HandleFree(h);
  // Even a transfer done in one call has to be ended by the host.
  EXPECT_EQ(EndXfer(), 0);
  ExpectDeviceClosed();
}
