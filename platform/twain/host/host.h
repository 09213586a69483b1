// Test host of TWAIN data sources: loads one by path, acts as its source manager, pulls its images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "twain/twain.h"

namespace twainhost {

// One scanned page as the host received it: packed rows of (w + 7) / 8, w or 3 w bytes.
// 1-bit rows are most significant bit first with 1 = white; 24-bit samples are R, G, B.
struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bitsPerPixel = 0;
  double xdpi = 0;
  double ydpi = 0;
  std::vector<std::uint8_t> pixels;

  std::size_t RowBytes() const;
};

// A decoded capability container.
struct Container {
  TW_UINT16 conType = 0;
  TW_UINT16 itemType = 0;
  std::vector<TW_UINT32> items;  // 32-bit patterns (a TW_FIX32 as Whole | Frac << 16)
  TW_UINT32 currentIndex = 0;
  TW_UINT32 defaultIndex = 0;
};

// One answer of a memory transfer request.
struct MemoryPiece {
  TW_UINT16 rc = 0;
  TW_UINT32 bytesPerRow = 0;
  TW_UINT32 columns = 0;
  TW_UINT32 rows = 0;
  TW_UINT32 xOffset = 0;
  TW_UINT32 yOffset = 0;
  TW_UINT32 bytesWritten = 0;
};

// A request the data source sent back through the manager.
struct Notice {
  TW_UINT32 originId = 0;
  TW_UINT32 destId = 0;
  TW_UINT16 msg = 0;
};

// How an application behind a separate manager learns of its source's notices.
enum class Notify { Callback, Polling };

// Drives one data source, in one of two shapes: as its own manager (it loads the source with
// dlopen(RTLD_NOW | RTLD_LOCAL), calls DS_Entry, and answers the source's requests through the
// library's global DSM_Entry), or as a TWAIN 2 application of a separate manager library loaded with
// dlopen(RTLD_LOCAL), whose notices never come through that global entry.
class Host {
 public:
  // `product` names this host in its own identity.
  explicit Host(const std::string& product = "twainhost");
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Own-manager shape: loads the source library at `path` and finds DS_Entry; false with error() set.
  bool Load(const std::string& path);
  // Manager shape: loads the manager at `manager`, opens it with the sources under `folder`, lists
  // them and picks the one named `product` (the first when empty); false with error() set.
  bool LoadThroughManager(const std::string& manager, const std::string& folder, Notify notify,
                          const std::string& product = "");
  // Closes the source as far as it is open and unloads the libraries.
  void Unload();
  // The identities the manager listed (manager shape).
  const std::vector<TW_IDENTITY>& listed() const { return m_listed; }
  // Whether the host goes through a separate manager.
  bool throughManager() const { return m_dsm != nullptr; }
  // Why the last Load failed.
  const std::string& error() const { return m_error; }

  // One raw request from this host's identity.
  TW_UINT16 Entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);
  // The source's condition code (DAT_STATUS, which clears it).
  TW_UINT16 Status();

  // DAT_IDENTITY MSG_GET into `out`.
  TW_UINT16 GetIdentity(TW_IDENTITY& out);
  // MSG_OPENDS with a manager-assigned id; the source's answer stays in source().
  TW_UINT16 OpenDS();
  TW_UINT16 CloseDS();
  TW_UINT16 Enable(bool showUI, bool modal = false);
  TW_UINT16 Disable();

  // Capability requests.
  TW_UINT16 SetOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 value);
  TW_UINT16 GetCapability(TW_UINT16 cap, TW_UINT16 msg, Container& out);
  // Image layout MSG_SET of a frame in the source's units.
  TW_UINT16 SetLayout(double left, double top, double right, double bottom);

  // Pulls one whole image in memory pieces of `bufferBytes` (a handle when `asHandle`); returns the
  // last answer (TWRC_XFERDONE for a complete image). Every answer is kept in pieces().
  TW_UINT16 MemoryTransfer(Image& out, TW_UINT32 bufferBytes, bool asHandle = false);
  // Takes one native image (a bitmap handle) and decodes it.
  TW_UINT16 NativeTransfer(Image& out);
  // DAT_PENDINGXFERS requests; `count` gets the source's answer.
  TW_UINT16 EndXfer(TW_UINT16& count);
  TW_UINT16 ResetXfers(TW_UINT16& count);
  TW_UINT16 PendingXfers(TW_UINT16& count);

  const TW_IDENTITY& app() const { return m_app; }
  const TW_IDENTITY& source() const { return m_source; }
  const std::vector<MemoryPiece>& pieces() const { return m_pieces; }
  // Requests the source sent to this host, in order.
  std::vector<Notice> notices;
  // Notices with message `msg`.
  std::size_t Count(TW_UINT16 msg) const;
  // Waits up to `seconds` for a notice after the first `seen` (a source with a window sends them from
  // its own thread, when the user presses Scan or Close): its message, or 0 when none came. A polling
  // application polls meanwhile; `seen` moves past the notice.
  TW_UINT16 WaitNotice(double seconds, std::size_t& seen);
  // Declares TWAIN 2 (DF_APP2) in the identity the next MSG_OPENDS hands over.
  void DeclareApp2() { m_app.SupportedGroups |= DF_APP2; }
  // Image layout and image information as the source reports them (MSG_GET).
  TW_UINT16 GetLayout(TW_IMAGELAYOUT& out);
  TW_UINT16 GetImageInfo(TW_IMAGEINFO& out);

  // A request from a source to the host `dest`: through the host's own entry, or through the
  // separate manager (to the hosts behind one).
  static TW_UINT16 Deliver(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT16 dat, TW_UINT16 msg,
                           bool throughManager = false);

 private:
  // One DAT_PENDINGXFERS request; the count the source answers.
  TW_UINT16 Pending(TW_UINT16 msg, TW_UINT16& count);
  // Takes the notices a polling application finds in its event loop.
  void Poll();
  // Handles as the manager's memory functions make them (manager shape), else on the heap.
  TW_HANDLE Alloc(std::size_t size);
  void* Lock(TW_HANDLE handle);
  void Free(TW_HANDLE handle);

  void* m_library = nullptr;
  DSENTRYPROC m_entry = nullptr;
  void* m_manager = nullptr;
  DSMENTRYPROC m_dsm = nullptr;
  TW_ENTRYPOINT m_entryPoint{};
  Notify m_notify = Notify::Callback;
  std::vector<TW_IDENTITY> m_listed;
  TW_IDENTITY m_app{};
  TW_IDENTITY m_source{};
  bool m_open = false;
  bool m_enabled = false;
  std::string m_error;
  std::vector<MemoryPiece> m_pieces;
};

// A TWAIN fixed-point number's value.
inline double Fix32ToDouble(TW_FIX32 f) { return f.Whole + f.Frac / 65536.0; }

// Writes the image as binary PNM (P4, P5 or P6) through a temporary file renamed over `path`.
bool WritePnm(const std::string& path, const Image& image);

}  // namespace twainhost
