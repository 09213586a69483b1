// Image transfers: the memory and native transfers of one page, and the end of each transfer.
#include "halvor7twn/TwainTransfer.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>

#include "halvor7twn/ScanSettingCore.h"
#include "halvor7twn/TwainColour.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainSession.h"
#include "scanner/HostQuirks.h"
#include "scanner/LLDOperator.h"
#include "scanner/ScanGlobals.h"
#include "twain/platform.h"

namespace halvor7twn {

using namespace scanner;

// Hands a scanned page to the host, in pieces of memory over repeated calls or as one bitmap
// handle, and tracks the step in gCurrentState. In state 600 the first memory call starts the
// device and picks rows read straight from it or a whole image held in memory; later calls arrive
// in state 700 and go on from the shared counters. A native transfer does all its work in one
// call. MSG_ENDXFER then stops the page and tries to start the next one, while MSG_RESET drops the
// scan.
bool g_bStartScan = false;
bool g_bTWRC_XFERDONE = false;
bool g_bMultiPage = false;

namespace {

// Gives sleep, which returns a value, the void signature that g_pfnTransferPause needs.
void SleepSeconds(unsigned seconds) { sleep(seconds); }

// The whole image of a memory transfer above 600 dpi or with rotation, and its shape in pixels.
std::unique_ptr<std::uint8_t[]> g_pImage;
// Above 600 dpi these hold the size of the 600-dpi image, not the larger size the host is told.
int g_nImageWidth = 0, g_nImageHeight = 0;
// One row kept for rows wider than the host's buffer.
std::unique_ptr<std::uint8_t[]> g_pBufferPerRow;
// Bytes held by g_pBufferPerRow, 0 when there is none; a different row length makes KeepRowBuffer
// allocate again.
std::size_t g_nOldBufferSize = 0;
// g_xOffset counts bytes inside a row that goes over in pieces. g_yOffset is the read position:
// rows taken from the device in row mode, or the position ReadDataFromImage goes on from above 600
// dpi.
std::uint32_t gRowsTransfered = 0, g_xOffset = 0, g_yOffset = 0;
// The rows of the current image are read through the colour job (row mode), not from g_pImage.
bool g_bRowMode = false;

// Adding 3 and clearing the two low bits reaches the next multiple of 4: 5 gives 8, and 8 stays 8.
std::size_t RoundUp4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

// Bytes of a row of w pixels at 1, 8 or 24 bits, without padding.
std::uint32_t UnpaddedRowBytes(int bits, std::uint32_t w) {
  // Ten pixels take 2 bytes at 1 bit, since a started byte counts whole, 10 bytes at 8 bits and 30
  // at 24 bits.
  return bits == 1 ? (w + 7) / 8 : bits == 8 ? w : 3 * w;
}

// Bytes of a row as the host is handed it.
std::uint32_t BytesPerRow(int bits, std::uint32_t w) {
  std::uint32_t bytes = UnpaddedRowBytes(bits, w);
  if (CurrentHostQuirks().padsMemoryRows) {
    // These hosts take 8-bit rows on 4-byte and 1-bit rows on 2-byte boundaries.
    if (bits == 8) bytes = (bytes + 3) & ~3u;
    // 17 pixels at 1 bit need 3 bytes and are handed over as 4; ten 8-bit pixels become 12 bytes.
    // 24-bit rows stay unpadded.
    if (bits == 1) bytes = (bytes + 1) & ~1u;
  }
  return bytes;
}

// A failed or cancelled transfer: no page is pending any more.
TW_UINT16 Cancelled(int state) {
  // Changes only the state variables: stopping or closing the device is left to the caller.
  gCurrentState = static_cast<std::int16_t>(state);
  g_bPagePending = false;
  gConditionCode = TWCC_SEQERROR;
  return TWRC_CANCEL;
}

// With TWMF_HANDLE set, TheMem is a handle and must be locked to get an address; otherwise it
// already is the address.
std::uint8_t* Destination(const TW_IMAGEMEMXFER* xfer) {
  TW_MEMREF mem = xfer->Memory.TheMem;
  return static_cast<std::uint8_t*>((xfer->Memory.Flags & TWMF_HANDLE) ? twain::HandleLock(mem) : mem);
}

// Fills the shape of a memory piece of rows of W pixels; its bytes per row.
std::uint32_t StartPiece(TW_IMAGEMEMXFER* xfer, int bits, std::uint32_t W) {
  // Both values describe the full row, even when the piece carries only part of it; the host needs
  // them to put the parts together.
  const std::uint32_t bpr = BytesPerRow(bits, W);
  xfer->Compression = TWCP_NONE;
  xfer->BytesPerRow = bpr;
  xfer->Columns = W;
  return bpr;
}

// The row kept for rows wider than the host's buffer, at `bytes`; false without memory.
bool KeepRowBuffer(std::uint32_t bytes) {
  // An existing buffer of the same size is kept with its contents, because later pieces of a wide
  // row are copied from what an earlier call put there.
  if (!g_pBufferPerRow || g_nOldBufferSize != bytes) {
    g_pBufferPerRow.reset(new (std::nothrow) std::uint8_t[bytes]());
    g_nOldBufferSize = g_pBufferPerRow ? bytes : 0;
  }
  return g_pBufferPerRow != nullptr;
}

// Prepares one image, called in state 600 only. On success the source of the rows is chosen and
// the counters are zero; any other result goes straight back to the host with the state Cancelled
// has set.
TW_UINT16 FirstPiece(MainScanSettingCore* dlg, int dpi) {
  if (!g_bStartScan && !g_bImageCaptureFail) {
    if (g_LLD.DevMon_StartScan(true) == -1) {
      // With this flag set, a later call skips the start, and RowPieces ends its image with
      // TWRC_CANCEL instead of TWRC_XFERDONE.
      if (CurrentHostQuirks().deliversFailedScan) g_bImageCaptureFail = true;
      return Cancelled(500);
    }
    g_bStartScan = true;
  }
  const int rotation = SettingRotation();
  g_pImage.reset();
  // Row mode needs an upright page of at most 600 dpi. A turned page can need its last scanned row
  // for the first row handed over, so it has to be in memory as a whole.
  g_bRowMode = !(dpi > 600 || rotation != 0);
  if (!g_bRowMode) {
    int status = 0;
    TW_IMAGEINFO info{};
    dlg->GetImageInfo(&info);
    g_nImageWidth = info.ImageWidth;
    g_nImageHeight = info.ImageLength;
    int type = dlg->m_nPixelType;
    if (dpi > 600) {
      g_pImage = dlg->Scan600DPIToImageBuf(status);
      // At 1200 dpi a page of 10200 by 13200 pixels is held as 5100 by 6600. Multiplying before
      // dividing keeps the loss below one pixel.
      g_nImageWidth = info.ImageWidth * 600 / dpi;
      g_nImageHeight = info.ImageLength * 600 / dpi;
      if (type == 0) type = 1;  // the 600-dpi image holds grey
    } else {
      g_pImage = dlg->ScanToImageBuf(status);
    }
    if (status != 0 || !g_pImage) {
      g_pImage.reset();
      g_LLD.DevMon_StopScan(true);
      return Cancelled(500);
    }
    if (rotation != 0) {
      g_pImage = g_LLD.ImageRotation(g_pImage.get(), static_cast<std::uint32_t>(g_nImageWidth),
                                     static_cast<std::uint32_t>(g_nImageHeight), type,
                                     static_cast<std::uint32_t>(rotation));
      if (!g_pImage) {
        g_LLD.DevMon_StopScan(true);
        return Cancelled(500);
      }
      // Only the quarter turns, 1 and 2, exchange width and height; a half turn keeps the shape.
      if (rotation == 1 || rotation == 2) std::swap(g_nImageWidth, g_nImageHeight);
    }
  } else {
    dlg->ShowProgressDlg();
    dlg->ImageColorAdjustStart(false, g_LLD.m_fXScale);
  }
  g_xOffset = g_yOffset = gRowsTransfered = 0;
  return TWRC_SUCCESS;
}

// Cuts g_pImage into pieces: as many whole rows as the host's buffer takes, or part of one row
// when even that does not fit. Up to 600 dpi the rows are copied as they are; above that
// ReadDataFromImage makes each one from the 600-dpi image.
TW_UINT16 WholeImagePieces(MainScanSettingCore* dlg, TW_IMAGEMEMXFER* xfer, int dpi) {
  // The image is freed with its last piece, so a host that asks for more afterwards gets a cancel.
  if (!g_pImage) return Cancelled(500);
  TW_IMAGEINFO info{};
  dlg->GetImageInfo(&info);
  const int rotation = SettingRotation();
  const bool quarterTurn = rotation == 1 || rotation == 2;
  std::uint32_t W = static_cast<std::uint32_t>(info.ImageWidth),
                H = static_cast<std::uint32_t>(info.ImageLength);
  // GetImageInfo gives the shape before turning, while the pieces describe the turned page.
  if (quarterTurn) std::swap(W, H);
  const int bits = info.BitsPerPixel;
  const std::uint32_t bpr = StartPiece(xfer, bits, W);
  const std::size_t sourceRow = UnpaddedRowBytes(bits, W);
  const std::uint32_t length = xfer->Memory.Length;
  if (bpr == 0) return Cancelled(500);  // an image without columns has no rows to hand over
  xfer->XOffset = g_xOffset;
  xfer->YOffset = gRowsTransfered;
  std::uint8_t* dst = Destination(xfer);
  // Row `r` of the image into `into`.
  auto produce = [&](std::uint8_t* into, std::uint32_t r) {
    if (dpi <= 600) {
      std::memcpy(into, g_pImage.get() + static_cast<std::size_t>(r) * sourceRow, sourceRow);
      return true;
    }
    // Above 600 dpi `r` plays no part: the position is passed in and stored again after the call,
    // so rows must be produced in order.
    int row = static_cast<int>(g_yOffset);
    bool ok =
        dlg->ReadDataFromImage(into, static_cast<int>(W), row, static_cast<int>(H), dpi, SettingImageType(),
                               g_pImage.get(), g_nImageWidth, g_nImageHeight, quarterTurn) == 0;
    g_yOffset = static_cast<std::uint32_t>(row);
    return ok;
  };
  if (bpr > length) {
    // A row wider than the host's buffer goes over in pieces, each naming the row and its offset.
    if (g_xOffset == 0) {
      // Offset 0 means a new row, which is produced once; the following pieces come out of the
      // kept buffer.
      if (!KeepRowBuffer(bpr) || !produce(g_pBufferPerRow.get(), gRowsTransfered)) {
        g_LLD.DevMon_StopScan(true);
        return Cancelled(500);
      }
    }
    // A row of 7000 bytes and a buffer of 3000 give pieces of 3000, 3000 and 1000 bytes; only the
    // last one moves on to the next row.
    std::uint32_t piece = bpr - g_xOffset < length ? bpr - g_xOffset : length;
    std::memcpy(dst, g_pBufferPerRow.get() + g_xOffset, piece);
    xfer->Rows = 1;
    xfer->BytesWritten = piece;
    g_xOffset += piece;
    if (g_xOffset < bpr) return TWRC_SUCCESS;
    g_xOffset = 0;
    gRowsTransfered += 1;
  } else {
    // A buffer of 10000 bytes and rows of 3000 give 3 rows and 9000 bytes written. Near the end of
    // the page the count is cut to the rows left.
    std::uint32_t rows = length / bpr;
    if (rows > H - gRowsTransfered) rows = H - gRowsTransfered;
    for (std::uint32_t r = 0; r < rows; ++r, dst += bpr)
      if (!produce(dst, r + gRowsTransfered)) return Cancelled(500);
    xfer->Rows = rows;
    gRowsTransfered += rows;
    xfer->BytesWritten = rows * bpr;
  }
  // The piece that carries the last row reports TWRC_XFERDONE itself; no empty piece follows it.
  if (gRowsTransfered < H) return TWRC_SUCCESS;
  g_pImage.reset();
  g_bTWRC_XFERDONE = true;
  return TWRC_XFERDONE;
}

// Leaves state 600, where UserCancelled leaves 500. The scan is stopped before the device is
// closed.
TW_UINT16 ReadFailed(MainScanSettingCore* dlg) {
  dlg->DestroyProgressDlg();
  g_LLD.DevMon_StopScan(true);
  g_LLD.DevMon_Close();
  Cancelled(600);
  ColourEndJob();
  g_LLD.DevMon_GetScannerStatus(false, true);
  return TWRC_CANCEL;
}

// Serves more than the user's cancel: RowPieces also ends here for an image without columns and
// when the row buffer cannot be allocated.
TW_UINT16 UserCancelled() {
  g_LLD.DevMon_StopScan(true);
  g_LLD.DevMon_Close();
  Cancelled(500);
  ColourEndJob();
  return TWRC_CANCEL;
}

// Reads rows from the device only as the host asks for them, so no page is held in memory. A row
// wider than the host's buffer is read once into g_pBufferPerRow and handed over by several calls.
TW_UINT16 RowPieces(MainScanSettingCore* dlg, TW_IMAGEMEMXFER* xfer) {
  TW_IMAGEINFO info{};
  dlg->GetImageInfo(&info);
  const std::uint32_t W = static_cast<std::uint32_t>(info.ImageWidth),
                      H = static_cast<std::uint32_t>(info.ImageLength);
  const int bits = info.BitsPerPixel;
  // Bytes asked of the device per row, rounded up to 4: 1001 colour pixels are 3003 bytes, read as
  // 3004. For 1-bit rows this is W rounded up, well above the bytes they fill.
  const std::size_t S = RoundUp4(bits == 24 ? 3u * W : W);
  const std::uint32_t bpr = StartPiece(xfer, bits, W);
  const std::size_t unpadded = UnpaddedRowBytes(bits, W);
  const std::uint32_t length = xfer->Memory.Length;
  if (bpr == 0) return UserCancelled();  // an image without columns has no rows to hand over
  std::uint32_t rows = length / bpr;
  const bool wide = bpr > length;
  xfer->XOffset = g_xOffset;
  // Every piece of a wide row names that row, also the pieces after the one that read it.
  xfer->YOffset = wide && g_xOffset != 0 ? g_yOffset - 1 : g_yOffset;
  std::uint8_t* dst = Destination(xfer);

  if (wide && g_xOffset == 0 && !KeepRowBuffer(bpr)) return UserCancelled();
  std::uint32_t read = 0;
  if (!wide || g_xOffset == 0) {
    std::uint8_t* into = wide ? g_pBufferPerRow.get() : dst;
    // The division above gives 0 for a wide row, but one row must still be read.
    if (wide) rows = 1;
    if (rows > H - gRowsTransfered) rows = H - gRowsTransfered;
    // The device row can be longer than the host's: 10 grey pixels are read as 12 bytes, while the
    // host's row may have only 10. Reading through this buffer keeps the extra bytes out of the
    // host's memory.
    std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[2 * S]);
    for (std::uint32_t r = 0; scratch && r < rows; ++r) {
      // The percentage counts the rows before this one: 1650 of 3300 show 50. A nonzero result
      // ends the scan as cancelled.
      if (dlg->SetProgressDlg(static_cast<int>(gRowsTransfered * 100 / (H ? H : 1)))) return UserCancelled();
      gRowsTransfered += 1;
      std::uint32_t count = 0;
      if (g_LLD.DevMon_ReadDataScale(scratch.get(), static_cast<std::uint32_t>(S), &count) == -1)
        return ReadFailed(dlg);
      std::memcpy(into, scratch.get(), unpadded < S ? unpadded : S);
      // Raised before EdgesErase, which therefore gets row numbers from 1, and the reason why
      // later pieces of a wide row name g_yOffset - 1.
      g_yOffset += 1;
      dlg->EdgesErase(into, unpadded, static_cast<int>(g_yOffset), false, false, false);
      into += bpr;
      ++read;
    }
  }
  if (wide) {
    xfer->Rows = 1;
    std::uint32_t piece = bpr - g_xOffset < length ? bpr - g_xOffset : length;
    std::memcpy(dst, g_pBufferPerRow.get() + g_xOffset, piece);
    xfer->BytesWritten = piece;
    // The full buffer length is added even for a short last piece; the sum only has to reach bpr
    // to end the row, and is then set to 0 so that the next call reads a new row.
    g_xOffset += length;
    if (g_xOffset < bpr) return TWRC_SUCCESS;
    g_xOffset = 0;
    if (gRowsTransfered < H) return TWRC_SUCCESS;
  } else {
    xfer->Rows = read < H - xfer->YOffset ? read : H - xfer->YOffset;
    xfer->BytesWritten = xfer->Rows * bpr;
    if (gRowsTransfered < H) return TWRC_SUCCESS;
  }
  g_bTWRC_XFERDONE = true;
  // After a failed start the host still gets its rows, but the last piece says cancel, and
  // EndTransfer starts no further page.
  if (g_bImageCaptureFail) {
    gConditionCode = TWCC_SUCCESS;
    return TWRC_CANCEL;
  }
  return TWRC_XFERDONE;
}

// Reduces a packed image in place to `target` dpi by nearest neighbour; its new shape.
void Reduce(std::uint8_t* image, int pixelBytes, int& w, int& h, double xres, double yres, double target) {
  // Adding 0.5 rounds to the nearest pixel: 5101 pixels from 600 to 300 dpi give 2551. A tiny
  // image keeps at least one pixel each way.
  int nw = static_cast<int>(w * target / xres + 0.5), nh = static_cast<int>(h * target / yres + 0.5);
  if (nw < 1) nw = 1;
  if (nh < 1) nh = 1;
  const std::size_t srcRow = static_cast<std::size_t>(w) * pixelBytes;
  for (int r = 0; r < nh; ++r) {
    int sr = static_cast<int>(r * yres / target);
    if (sr >= h) sr = h - 1;
    for (int c = 0; c < nw; ++c) {
      int sc = static_cast<int>(c * xres / target);
      if (sc >= w) sc = w - 1;
      // Output pixels never lie after their source pixels, so a forward copy in place is safe; a byte
      // loop, as a library call per pixel would cost more than the copy.
      std::uint8_t* to = image + (static_cast<std::size_t>(r) * nw + c) * pixelBytes;
      const std::uint8_t* from = image + sr * srcRow + static_cast<std::size_t>(sc) * pixelBytes;
      for (int k = 0; k < pixelBytes; ++k) to[k] = from[k];
    }
  }
  // Set last, because the loops above still need the old size to find and limit the source pixels.
  w = nw;
  h = nh;
}

}  // namespace

void (*g_pfnTransferPause)(unsigned seconds) = SleepSeconds;

TW_UINT16 DS_Image_MemXfer(TW_IDENTITY*, TW_UINT16 msg, TW_IMAGEMEMXFER* xfer) {
  if (xfer == nullptr) return DS_Fail(TWCC_BADVALUE);
  if (g_bGIMPClosed) {
    gCurrentState = 500;
    return DS_Fail(TWCC_SEQERROR);
  }
  // Cleared for the new piece, so that it is set again only by the one that completes the image;
  // EndTransfer can use it to tell a full image from one broken off.
  g_bTWRC_XFERDONE = false;
  if ((gCurrentState != 600 && gCurrentState != 700) || msg != MSG_GET) return DS_Fail(TWCC_BADPROTOCOL);
  TW_MEMREF mem = xfer->Memory.TheMem;
  if (xfer->Memory.Length == 0 || mem == nullptr) return DS_Fail(TWCC_BADVALUE);
  MainScanSettingCore* dlg = g_pMainScanSettingDlg;
  if (dlg == nullptr) return DS_Fail(TWCC_SEQERROR);
  const int dpi = dlg->GetResolution();
  if (gCurrentState == 600) {
    TW_UINT16 rc = FirstPiece(dlg, dpi);
    if (rc != TWRC_SUCCESS) return rc;
  }
  // Set before the piece is made, since a failure in there overwrites it with 500 or 600.
  gCurrentState = 700;
  return g_bRowMode ? RowPieces(dlg, xfer) : WholeImagePieces(dlg, xfer, dpi);
}

// Delivers the whole page in one call, so it is accepted only in state 600: scan, turn, reduce,
// then write the bitmap into a new handle.
TW_UINT16 DS_Image_NativeXfer(TW_IDENTITY*, TW_UINT16 msg, TW_HANDLE* handle) {
  if (handle == nullptr) return DS_Fail(TWCC_BADVALUE);
  if (g_bGIMPClosed) {
    gCurrentState = 500;
    return DS_Fail(TWCC_SEQERROR);
  }
  if (msg != MSG_GET) return DS_Fail(TWCC_BADPROTOCOL);
  MainScanSettingCore* dlg = g_pMainScanSettingDlg;
  if (gCurrentState != 600 || dlg == nullptr) return DS_Fail(TWCC_SEQERROR);
  *handle = nullptr;
  if (!g_bStartScan) {
    if (g_LLD.DevMon_StartScan(true) == -1) {
      gCurrentState = 500;
      g_bPagePending = false;
      return DS_Fail(TWCC_SEQERROR);
    }
    g_bStartScan = true;
  }
  int status = 0;
  std::unique_ptr<std::uint8_t[]> image = dlg->ScanToImageBuf(status);
  if (status != 0 || !image) {
    g_LLD.DevMon_StopScan(true);
    return Cancelled(500);
  }
  int w = dlg->m_ScanParameter.PixelNum, h = dlg->m_ScanParameter.LineNum;
  const int type = dlg->m_nPixelType;
  const int rotation = SettingRotation();
  if (rotation != 0) {
    if (auto turned =
            g_LLD.ImageRotation(image.get(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                type, static_cast<std::uint32_t>(rotation))) {
      image = std::move(turned);
      if (rotation == 1 || rotation == 2) std::swap(w, h);
    }
  }
  double xres = dlg->m_ScanParameter.XResolution, yres = dlg->m_ScanParameter.YResolution;
  if (rotation == 1 || rotation == 2) std::swap(xres, yres);
  // Reduce divides by both resolutions but is chosen by xres alone, so a zero yres would reach the
  // division.
  if (xres < 1) xres = 1;
  if (yres < 1) yres = 1;
  // Hosts are handed at most 300 dpi in colour and 600 dpi in grey; the page keeps its size.
  double outX = xres, outY = yres;
  // A colour page of 5100 by 6600 at 600 dpi becomes 2550 by 3300 at 300, still 8.5 by 11 inches.
  // Black and white pages are left alone: they pack eight pixels into a byte, and Reduce moves
  // whole bytes.
  if (type == 2 && xres > 300) {
    Reduce(image.get(), 3, w, h, xres, yres, 300);
    outX = outY = 300;
  } else if (type == 1 && xres > 600) {
    Reduce(image.get(), 1, w, h, xres, yres, 600);
    outX = outY = 600;
  }
  twain::DibInfo dib{w, h,
                     static_cast<std::uint16_t>(type == 0   ? 1
                                                : type == 1 ? 8
                                                            : 24),
                     twain::DpiToPelsPerMeter(outX), twain::DpiToPelsPerMeter(outY)};
  std::size_t size = twain::DibSize(dib);
  // A size of 0 takes the same way out as a failed allocation, and the host's handle stays null.
  TW_HANDLE h_ = size ? twain::HandleAlloc(size) : nullptr;
  if (h_ == nullptr) {
    g_LLD.ShowMessage(SCAN_OUT_OF_MEMERY);
    gCurrentState = 500;
    g_bPagePending = false;
    return DS_Fail(TWCC_SEQERROR);
  }
  auto* out = static_cast<std::uint8_t*>(twain::HandleLock(h_));
  twain::WriteDibHeader(out, dib);
  // The pixels follow the palette, whose entries take 4 bytes each.
  std::uint8_t* pixels = out + twain::kDibHeaderSize + 4 * twain::DibPaletteEntries(dib.bitCount);
  const std::size_t stride = twain::DibRowBytes(w, dib.bitCount);
  // Source rows are packed while bitmap rows are padded to 4 bytes: 10 colour pixels fill 30 bytes
  // of a 32-byte stride.
  const std::size_t rowBytes =
      type == 0 ? (static_cast<std::size_t>(w) + 7) / 8 : static_cast<std::size_t>(w) * (type == 2 ? 3 : 1);
  const bool invert = type == 0 && CurrentHostQuirks().invertsNativeBitonal;
  for (int r = 0; r < h; ++r) {
    const std::uint8_t* src = image.get() + static_cast<std::size_t>(r) * rowBytes;
    std::uint8_t* dst = pixels + static_cast<std::size_t>(h - 1 - r) * stride;  // bottom-up
    // A bitmap stores blue first, so the first and third bytes of each pixel change places.
    if (type == 2) {
      for (int c = 0; c < w; ++c) {
        dst[3 * c] = src[3 * c + 2];
        dst[3 * c + 1] = src[3 * c + 1];
        dst[3 * c + 2] = src[3 * c];
      }
    } else {
      for (std::size_t b = 0; b < rowBytes; ++b)
        dst[b] = invert ? static_cast<std::uint8_t>(~src[b]) : src[b];
    }
  }
  // Unlocked before it is handed over; under TWAIN the host then owns the memory and frees it.
  twain::HandleUnlock(h_);
  *handle = h_;
  gCurrentState = 700;
  g_bTWRC_XFERDONE = true;
  return TWRC_XFERDONE;
}

// MSG_GET reports 1 or 0, meaning whether a page waits, not how many. MSG_RESET gives up the scan
// and goes back to state 500; MSG_ENDXFER finishes the current page only.
TW_UINT16 DS_Control_PendingXfers(TW_IDENTITY*, TW_UINT16 msg, TW_PENDINGXFERS* pending) {
  if (msg != MSG_GET && msg != MSG_RESET && msg != MSG_ENDXFER) return DS_Fail(TWCC_BADPROTOCOL);
  if (pending == nullptr) return DS_Fail(TWCC_BADVALUE);
  if (msg == MSG_GET) {
    if (gCurrentState == 300) return DS_Fail(TWCC_SEQERROR);
    pending->Count = g_bPagePending ? 1 : 0;
    return TWRC_SUCCESS;
  }
  if (msg == MSG_RESET) {
    pending->Count = 0;
    if (gCurrentState != 600 && gCurrentState != 700) return DS_Fail(TWCC_SEQERROR);
    EndScanSession(true);
    if (CurrentHostQuirks().resetClearsMultiPage) g_bMultiPage = false;
    gCurrentState = 500;
    return TWRC_SUCCESS;
  }
  pending->Count = 0;
  // Outside state 700 there is no transfer to end, which counts as success with no page left.
  if (gCurrentState != 700) return TWRC_SUCCESS;
  return EndTransfer(pending);
}

TW_UINT16 EndTransfer(TW_PENDINGXFERS* pending) {
  MainScanSettingCore* dlg = g_pMainScanSettingDlg;
  const HostQuirks host = CurrentHostQuirks();
  // Unless the host keeps the flag, a page it left early counts as complete: the stop below is no
  // cancel, and the next feeder page is tried.
  if (!host.keepsTransferDoneFlag) g_bTWRC_XFERDONE = true;
  if (dlg != nullptr) {
    dlg->SetProgressDlg(100);
    dlg->DestroyProgressDlg();
  }
  g_LLD.DevMon_StopScan(!g_bTWRC_XFERDONE);
  ColourEndJob();
  g_pImage.reset();
  g_bPagePending = false;
  if (g_bTWRC_XFERDONE && !g_bImageCaptureFail) {
    g_bStartScan = false;
    // Success means another page was started; a failure is taken as the end of the pages, and the
    // device is closed.
    if (g_LLD.DevMon_StartScan(false) == 0) {
      g_bMultiPage = true;
      pending->Count = 1;
      g_bPagePending = true;
      gCurrentState = 600;
      if (host.announcesNextPage) DS_StartScan();
      return TWRC_SUCCESS;
    }
    g_LLD.DevMon_Close();
    if (dlg != nullptr) dlg->m_nReactivate = 1;
    if (host.pausesAfterLastPage) g_pfnTransferPause(dlg != nullptr && dlg->GetResolution() > 400 ? 5 : 3);
  } else {
    g_LLD.DevMon_Close();
  }
  // State 600 is also reached without a next page; the host tells the cases apart by the count,
  // which is still 0 here.
  gCurrentState = 600;
  return TWRC_SUCCESS;
}

void FreeRowBuffer() {
  g_pBufferPerRow.reset();
  g_nOldBufferSize = 0;
}

// Also puts back the defaults for a new negotiation: memory transfer, inches and 300 dpi. It
// leaves the device, gCurrentState and g_bPagePending untouched.
void ResetTransferState() {
  g_bStartScan = false;
  g_bTWRC_XFERDONE = false;
  g_bMultiPage = false;
  g_pImage.reset();
  FreeRowBuffer();
  gRowsTransfered = g_xOffset = g_yOffset = 0;
  gTransferMode = gDefaultTransferMode = TWSX_MEMORY;
  g_Units = TWUN_INCHES;
  g_nDefaultSupportScansize = 0;
  g_xResolution = g_yResolution = 300.0f;
  g_bImageCaptureFail = false;
}

}  // namespace halvor7twn
