// The scanner's sessions, its scanned-image objects, the messages on them and the button poll.
#include "halvor7ICA/VirtualScanner.h"

#include "halvor7ICA/ScannedImage.h"
#include "halvor7ICA/ScannerLLD.h"
#include "halvor7ICA/UsbManager.h"

#include <core/fd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

using namespace ica;

namespace halvor7ica {

// Answers requests on a single open session and on a list of scanned images, and runs one round of
// the button poll. Opening and closing flip one flag, and each refuses when the flag already has
// the wanted value. Images enter the list through addScannedImage, are found by object or by
// position, and leave through removeObject together with their file on disk. The poll touches
// neither: it borrows the device token for one listening period, through this hook when it is set
// and otherwise through startListen.
std::function<void(std::uint32_t)> g_buttonListenPeriod;

namespace {

using core::Fd;

constexpr double kPauseAfterPoll = 1.0;

}  // namespace

ICAError VirtualScanner::openSessionWithParams(const ICD_ScannerOpenSessionPB*) {
  if (scannerSessionOpened) return kICAInvalidSessionErr;
  scannerSessionOpened = true;
  return noErr;
}

ICAError VirtualScanner::closeSessionWithParams(const ICD_ScannerCloseSessionPB*) {
  if (!scannerSessionOpened) return kICAInvalidSessionErr;
  scannerSessionOpened = false;
  return noErr;
}

std::size_t VirtualScanner::numberOfScannedImages() const { return scannedImages.size(); }

ICAError VirtualScanner::updateObjectInfo(ScannerObjectInfo* out, std::uint32_t index) const {
  // Positions run from 0 to size - 1. On a refusal the caller's structure is left as it was.
  if (!out || index >= scannedImages.size() || !scannedImages[index]) return paramErr;
  *out = scannedImages[index]->objectInfo();
  return noErr;
}

std::shared_ptr<ScannedImage> VirtualScanner::scannedImageWithObject(ICAObject object) const {
  for (const std::shared_ptr<ScannedImage>& image : scannedImages)
    if (image && image->icaObject() == object) return image;
  return nullptr;
}

ICAError VirtualScanner::removeObject(const ScannerObjectInfo* info) {
  if (!info) return paramErr;
  auto it = std::find_if(scannedImages.begin(), scannedImages.end(),
                         [&](const auto& image) { return image && image->icaObject() == info->icaObject; });
  if (it == scannedImages.end()) return paramErr;
  ::unlink((*it)->filePath().c_str());
  // Later images move down one position, so an index taken before the removal no longer names the
  // same image.
  scannedImages.erase(it);
  return noErr;
}

ICAObject VirtualScanner::addScannedImage(const std::string& path, std::uint32_t width,
                                          std::uint32_t height) {
  std::shared_ptr<ScannedImage> image = ScannedImage::initWithFilePath(path, width, height, this);
  if (!image) return 0;
  scannedImages.push_back(image);
  ICAObject object = 0;
  // The image is already in the list while its object is requested. A failed request takes it out
  // again, and pop_back relies on it still being the last entry.
  if (ICDScannerNewObjectInfoCreated(deviceObjectInfo, 0, &object) != noErr || object == 0) {
    scannedImages.pop_back();
    return 0;
  }
  image->setIcaObject(object);
  return object;
}

ICAError VirtualScanner::readFileData(ICAObject object, std::uint8_t* buffer, std::uint32_t offset,
                                      std::uint32_t* length) const {
  std::shared_ptr<ScannedImage> image = scannedImageWithObject(object);
  if (!image || !buffer || !length) return paramErr;
  const std::uint32_t wanted = *length;
  *length = 0;
  Fd file{::open(image->filePath().c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return paramErr;
  // Nothing lies at or beyond the end: the client asked past the file.
  if (static_cast<std::uint64_t>(offset) >= static_cast<std::uint64_t>(st.st_size)) return paramErr;
  std::uint32_t done = 0;
  // A read may return fewer bytes than asked, so the loop goes on until the request is met or the
  // file ends. With 100 bytes in the file, offset 90 and 50 wanted, the first read gives 10 and
  // the next 0, so the caller gets noErr and a length of 10. On a read error the length stays 0,
  // even if some bytes were copied.
  while (done < wanted) {
    ssize_t n = ::pread(file.fd, buffer + done, wanted - done, static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return paramErr;
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  *length = done;
  return noErr;
}

void VirtualScanner::acquireButtonPress() {
  if (!devicePollsForButtonPresses || !g_pScannerLLD) return;
  // A token held already is a scan's: the poll neither listens under it nor gives it back.
  if (nDeviceOpenToken != -1) return;
  // Without the token another program may be driving the device: no listening then.
  if (!TakeDeviceOpenToken()) return;
  if (g_buttonListenPeriod)
    g_buttonListenPeriod(usbLocationID);
  else
    g_pScannerLLD->startListen(usbLocationID);
  // The token goes back before the pause, so a scan can take the device during the second between
  // two polls.
  ReleaseDeviceOpenToken();
  UsbManager::pause(kPauseAfterPoll);
}

}  // namespace halvor7ica
