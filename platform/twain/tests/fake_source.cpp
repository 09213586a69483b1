// A minimal data source for the host's tests: one page per enable, a known pattern, both transfers.
#include <cstring>

#include "twain/platform.h"

namespace {

TW_IDENTITY g_self{};
TW_IDENTITY g_app{};
// Follows the TWAIN states 3 to 7, times a hundred: 300 before MSG_OPENDS, 400 opened, 500
// enabled, 600 once a page is announced, 700 once its transfer has begun. Requests made in the
// wrong state end in TWCC_SEQERROR where a branch checks it.
int g_state = 300;
// The reason for the last failure, kept until a DAT_STATUS request reads and clears it.
TW_UINT16 g_condition = 0;
// Where the next memory transfer goes on. g_x counts bytes within the row, not pixels.
TW_UINT32 g_row = 0, g_x = 0;
constexpr TW_INT32 kWidth = 7, kHeight = 5;  // 21 bytes a row, odd on purpose

// No two samples of the page are equal: row 0 ends at 20, row 1 starts at 40, and the last is 4 *
// 40 + 20 = 180, so nothing wraps and a misplaced byte shows.
std::uint8_t Sample(TW_UINT32 row, TW_UINT32 byte) { return static_cast<std::uint8_t>(row * 40 + byte); }

TW_UINT16 Fail(TW_UINT16 cc) {
  g_condition = cc;
  return TWRC_FAILURE;
}

TW_UINT16 MemXfer(TW_IMAGEMEMXFER* x) {
  // The first piece comes in state 600, the later ones in 700.
  if (g_state != 600 && g_state != 700) return Fail(TWCC_SEQERROR);
  g_state = 700;
  const TW_UINT32 bpr = 3 * kWidth;
  auto* dst = static_cast<std::uint8_t*>(x->Memory.Flags & TWMF_HANDLE ? twain::HandleLock(x->Memory.TheMem)
                                                                       : x->Memory.TheMem);
  x->BytesPerRow = bpr;
  x->Columns = kWidth;
  x->XOffset = g_x;
  x->YOffset = g_row;
  if (x->Memory.Length < bpr) {  // a piece of one row
    // With a buffer of 5 a row goes out as 5, 5, 5, 5 and 1 bytes; a piece never runs on into the
    // next row.
    TW_UINT32 n = bpr - g_x < x->Memory.Length ? bpr - g_x : x->Memory.Length;
    for (TW_UINT32 i = 0; i < n; ++i) dst[i] = Sample(g_row, g_x + i);
    x->Rows = 1;
    x->BytesWritten = n;
    g_x += n;
    if (g_x == bpr) g_x = 0, ++g_row;
  } else {
    // Whole rows only: 64 bytes take 3 rows (63 bytes), and the next call is cut to the 2 rows
    // left.
    TW_UINT32 rows = x->Memory.Length / bpr;
    if (rows > kHeight - g_row) rows = kHeight - g_row;
    for (TW_UINT32 r = 0; r < rows; ++r)
      for (TW_UINT32 i = 0; i < bpr; ++i) dst[r * bpr + i] = Sample(g_row + r, i);
    x->Rows = rows;
    x->BytesWritten = rows * bpr;
    g_row += rows;
  }
  // The call that delivers the last row reports the end itself; no empty call follows.
  return g_row == kHeight ? TWRC_XFERDONE : TWRC_SUCCESS;
}

TW_UINT16 NativeXfer(TW_HANDLE* out) {
  if (g_state != 600) return Fail(TWCC_SEQERROR);
  twain::DibInfo info{kWidth, kHeight, 24, twain::DpiToPelsPerMeter(100), twain::DpiToPelsPerMeter(100)};
  TW_HANDLE h = twain::HandleAlloc(twain::DibSize(info));
  auto* p = static_cast<std::uint8_t*>(twain::HandleLock(h));
  twain::WriteDibHeader(p, info);
  // Bitmap rows are padded to 4 bytes, so the 21 bytes of a row take 24.
  std::size_t stride = twain::DibRowBytes(kWidth, 24);
  for (TW_UINT32 r = 0; r < kHeight; ++r)
    for (TW_UINT32 c = 0; c < kWidth; ++c)
      for (int s = 0; s < 3; ++s)  // bottom-up rows, blue first
        p[twain::kDibHeaderSize + (kHeight - 1 - r) * stride + 3 * c + (2 - s)] = Sample(r, 3 * c + s);
  *out = h;
  g_state = 700;
  return TWRC_XFERDONE;
}

}  // namespace

// C linkage and default visibility let a loader find the entry by its plain name. A request that
// no branch answers falls through to TWCC_BADPROTOCOL.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg,
                                                                     TW_UINT16 dat, TW_UINT16 msg,
                                                                     TW_MEMREF data) {
  if (dg == DG_CONTROL && dat == DAT_IDENTITY) {
    auto* id = static_cast<TW_IDENTITY*>(data);
    if (msg == MSG_GET) {
      TW_IDENTITY mine{};
      mine.Version.MajorNum = 2;
      twain::CopyString(mine.ProductName, sizeof mine.ProductName, "fake source");
      *id = mine;
      return TWRC_SUCCESS;
    }
    if (msg == MSG_OPENDS) {
      if (g_state != 300) return Fail(TWCC_SEQERROR);
      // Both identities are kept because the ready notice is later sent from one to the other.
      g_self = *id;
      g_app = *origin;
      g_state = 400;
      return TWRC_SUCCESS;
    }
    if (msg == MSG_CLOSEDS) {
      g_state = 300;
      return TWRC_SUCCESS;
    }
  }
  if (dg == DG_CONTROL && dat == DAT_STATUS) {
    static_cast<TW_STATUS*>(data)->ConditionCode = g_condition;
    g_condition = 0;
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_USERINTERFACE) {
    if (msg == MSG_DISABLEDS) {
      g_state = 400;
      return TWRC_SUCCESS;
    }
    g_state = 500;
    if (!static_cast<TW_USERINTERFACE*>(data)->ShowUI) {
      // State and position are set before the notice, since its receiver runs inside this enable
      // call.
      g_state = 600;
      g_row = g_x = 0;
      twain::CallSourceManager(&g_self, &g_app, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr);
    }
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_PENDINGXFERS) {
    // No further page waits: each enable offers one.
    static_cast<TW_PENDINGXFERS*>(data)->Count = 0;
    g_state = 500;
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_CAPABILITY) return TWRC_SUCCESS;
  if (dg == DG_IMAGE && dat == DAT_IMAGELAYOUT) return TWRC_SUCCESS;
  if (dg == DG_IMAGE && dat == DAT_IMAGEINFO) {
    auto* info = static_cast<TW_IMAGEINFO*>(data);
    *info = TW_IMAGEINFO{};
    info->XResolution.Whole = 100;
    info->YResolution.Whole = 100;
    info->ImageWidth = kWidth;
    info->ImageLength = kHeight;
    info->BitsPerPixel = 24;
    info->PixelType = TWPT_RGB;
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGEMEMXFER) return MemXfer(static_cast<TW_IMAGEMEMXFER*>(data));
  if (dg == DG_IMAGE && dat == DAT_IMAGENATIVEXFER) return NativeXfer(static_cast<TW_HANDLE*>(data));
  return Fail(TWCC_BADPROTOCOL);
}
