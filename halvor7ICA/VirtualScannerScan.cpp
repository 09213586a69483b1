// The band scan: start under the device access token, pages read band by band, and the notifications.
#include "halvor7ICA/VirtualScanner.h"

#include "halvor7ICA/BridgeRevisions.h"
#include "halvor7ICA/ScannerLLD.h"

#include <core/runloop.h>
#include <ica/ICDImageInfo.h>
#include <imageio/Image.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace ica;

namespace halvor7ica {

ScanModuleHooks g_scanModule;

namespace {

constexpr std::int64_t kMaxScanSide = 30000;
constexpr std::int64_t kMaxScanPixels = 218000000;  // the product must stay below 218,000,001
constexpr double kDefaultWidthInches = 8.49;
constexpr double kDefaultHeightInches = 11.0;
constexpr double kFeederWidthInches = 8.5;
constexpr double kWarmUpSeconds = 0.16384;  // 163,840 microseconds
constexpr int kNoScannerError = -1;         // showErrorMsg: the scan's own failure, not the device's

double NumberIn(const core::Dict& d, std::string_view key) {
  const core::Value* v = d.find(key);
  return v && v->isNumber() ? v->doubleValue() : 0.0;
}

// A pixel count from the client: its integral part, bounded far outside the scan limits.
std::int64_t PixelCount(double value) {
  if (std::isnan(value)) return 0;  // no count: as if none was given
  return static_cast<std::int64_t>(std::clamp(value, -1e12, 1e12));
}

// Pixels at the scan resolution from pixels at the native one (none without a native resolution).
double FromNative(double offset, double nativeResolution, double resolution) {
  if (!(nativeResolution > 0) || !std::isfinite(offset)) return 0.0;
  return offset / nativeResolution * resolution;
}

// Puts the client's metadata back when the scan ends, whichever way it ends.
struct MetadataRestore {
  VirtualScanner& scanner;
  std::optional<core::Dict> saved;
  ~MetadataRestore() { scanner.scannedImageMetadata = std::move(saved); }
};

// The helper that adds band info, looked up by name in the framework's library for one band;
// nothing is added when the library or the helper is missing.
void AddBandInfo(core::Dict& notification, std::uint32_t width, std::uint32_t height,
                 std::uint32_t bitsPerPixel, std::uint32_t bitsPerComponent, std::uint32_t components,
                 std::uint32_t pixelDataType, std::uint32_t bytesPerRow, std::uint32_t startRow,
                 std::uint32_t rows, std::uint32_t dataSize, const void* data) {
  void* framework = ::dlopen(ICADevicesFrameworkPath().c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!framework) return;
  if (auto add = reinterpret_cast<ICDAddBandInfoToNotificationDictionaryProc>(
          ::dlsym(framework, kICDAddBandInfoToNotificationDictionaryName)))
    add(&notification, width, height, bitsPerPixel, bitsPerComponent, components, 0, pixelDataType,
        bytesPerRow, startRow, rows, dataSize, data);
  ::dlclose(framework);
}

}  // namespace

core::Dict TwoSidedPageMetadata(const core::Dict& metadata, int page, std::int32_t oddPageOrientation,
                                std::int32_t evenPageOrientation) {
  // The counter starts at 0: its odd values are the second, fourth ... sheet sides.
  const std::int32_t orientation = page % 2 ? evenPageOrientation : oddPageOrientation;
  core::Dict copy = metadata;
  copy.set("Orientation", orientation);
  if (core::Value* tiff = copy.find("{TIFF}"); tiff && tiff->dict())
    tiff->dict()->set("Orientation", orientation);
  return copy;
}

std::optional<std::string_view> ErrorKeyForScannerCode(int code) {
  switch (code) {
    case 0:
    case 7:
      return std::nullopt;
    case 3:
    case 4:
      return kICAErrStrScannerBusyErr;
    case 8:
      return "kICAErrStrDFPaperErr";
    case 9:
      return "kICAErrStrDFEmptyErr";
    case 10:
      return "kICAErrStrScannerComErr";
    case 11:
    case 12:
    case -1:
      return kICAErrStrScanErr;
    case 16:
      return "kICAErrStrSannerMemErr";
    default:
      return "kICAErrStrAccessDeniedErr";
  }
}

bool ScanSizeAccepted(std::int64_t width, std::int64_t height) {
  return width >= 2 && width <= kMaxScanSide && height >= 1 && height <= kMaxScanSide &&
         width * height <= kMaxScanPixels;
}

std::uint32_t RowsPerBand(std::uint32_t bandSizeLimit, std::uint64_t bitmapRowBytes, std::uint32_t height) {
  std::uint64_t rows =
      bitmapRowBytes > 0 && bitmapRowBytes < bandSizeLimit ? bandSizeLimit / bitmapRowBytes : 1;
  if (rows > height) rows = height;
  return rows > 0 ? static_cast<std::uint32_t>(rows) : 1;
}

namespace {

// One page's geometry, from the colour space and the width.
struct PageGeometry {
  std::uint32_t bitsPerComponent = 8;
  std::uint32_t bitsPerPixel = 8;
  std::uint32_t bytesPerComponent = 1;
  std::uint32_t components = 1;
  bool alpha = false;
  std::uint32_t pixelDataType = kICAPixelDataTypeMonochrome;
  std::uint64_t bitmapRowBytes = 0;
  std::uint64_t packedRowBytes = 0;
};

PageGeometry GeometryFor(const imageio::ColorSpace& space, std::uint32_t c, std::uint32_t p,
                         std::uint32_t w) {
  PageGeometry g;
  g.bitsPerComponent = c;
  g.bitsPerPixel = p;
  g.bytesPerComponent = c < 8 ? 1 : c / 8;
  g.components = p / c;
  switch (space.model()) {
    case imageio::ColorSpaceModel::Monochrome:
      g.pixelDataType = kICAPixelDataTypeMonochrome;
      break;
    case imageio::ColorSpaceModel::RGB:
      g.alpha = true;  // the bitmap keeps a fourth byte a pixel, dropped when the band is packed
      g.pixelDataType = kICAPixelDataTypeRGB;
      break;
    case imageio::ColorSpaceModel::CMYK:
      g.pixelDataType = kICAPixelDataTypeCMYK;
      break;
  }
  g.bitmapRowBytes = std::uint64_t(g.components + (g.alpha ? 1 : 0)) * g.bytesPerComponent * w;
  g.packedRowBytes = std::uint64_t(g.components) * g.bytesPerComponent * w;
  return g;
}

// Drops the alpha unit of every pixel of a band, rows packed one after another from the start.
void PackBand(std::uint8_t* buffer, const PageGeometry& g, std::uint32_t w, std::uint32_t rows) {
  if (!g.alpha) return;
  const std::size_t unit = g.bytesPerComponent;
  const std::size_t in = (g.components + 1) * unit, out = g.components * unit;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* from = buffer + r * g.bitmapRowBytes;
    std::uint8_t* to = buffer + r * g.packedRowBytes;
    // Forwards: every pixel's target lies at or before its source.
    for (std::size_t x = 0; x < w; ++x) std::memmove(to + x * out, from + x * in, out);
  }
}

}  // namespace

imageio::ColorSpaceRef VirtualScanner::newColorspaceForCurrentFunctionalUnitSettings(
    std::uint32_t* bitsPerComponent, std::uint32_t* bitsPerPixel) const {
  // The driver and the colour job deliver 8 bits a sample; any other depth would be mislabelled.
  const std::uint32_t depth = bitDepth();
  std::uint32_t bits = 0, samples = 0, c = 0, p = 0;
  switch (pixelType()) {
    case 0:  // black and white arrives as one byte a pixel
      bits = 8, samples = 1, c = 8, p = 8;
      break;
    case 1:
      bits = depth, samples = 1, c = depth, p = depth;
      break;
    case 2:
      bits = 3 * depth, samples = 3, c = depth, p = depth / 8 * 24;
      break;
    default:  // CMYK included: the driver scans no CMYK, so no band would match its space
      return nullptr;
  }
  if (c != 8) return nullptr;
  imageio::ColorSpaceRef space = ICDCreateColorSpace(
      bits, samples, deviceObjectInfo ? deviceObjectInfo->icaObject : 0, colorSyncMode, nullptr, "");
  if (!space) return nullptr;
  if (bitsPerComponent) *bitsPerComponent = c;
  if (bitsPerPixel) *bitsPerPixel = p;
  return space;
}

namespace {

core::Dict NewNotification(const VirtualScanner& scanner, std::string_view type) {
  core::Dict n;
  n.set(std::string(kICANotificationICAObjectKey),
        static_cast<std::int64_t>(scanner.deviceObjectInfo ? scanner.deviceObjectInfo->icaObject : 0));
  n.set(std::string(kICANotificationTypeKey), type);
  return n;
}

ICAError Send(const VirtualScanner& scanner, std::string_view type) {
  return ICDSendNotification(NewNotification(scanner, type));
}

ICAError SendError(const VirtualScanner& scanner, std::string_view key) {
  core::Dict n = NewNotification(scanner, kICANotificationTypeDeviceStatusError);
  n.set(std::string(kICANotificationSubTypeKey), key);
  return ICDSendNotification(n);
}

}  // namespace

ICAError VirtualScanner::showWarmUpMsg() {
  core::Dict n = NewNotification(*this, kICANotificationTypeDeviceStatusInfo);
  n.set(std::string(kICANotificationSubTypeKey), kICANotificationSubTypeWarmUpStarted);
  return ICDSendNotification(n);
}

ICAError VirtualScanner::doneWarmUpMsg() {
  core::Dict n = NewNotification(*this, kICANotificationTypeDeviceStatusInfo);
  n.set(std::string(kICANotificationSubTypeKey), kICANotificationSubTypeWarmUpDone);
  return ICDSendNotification(n);
}

ICAError VirtualScanner::showErrorMsg(int code) {
  const int kept = code == kNoScannerError ? kNoScannerError
                   : g_pScannerLLD         ? g_pScannerLLD->GetErrorCode()
                                           : -1;
  std::optional<std::string_view> key = ErrorKeyForScannerCode(kept);
  return key ? SendError(*this, *key) : noErr;
}

ICAError VirtualScanner::startScanningWithParams(const ICD_ScannerStartPB*) {
  if (g_scanModule.buttonPressPending && g_scanModule.buttonPressPending())
    return Send(*this, kICANotificationTypeTransactionCanceled);
  // Another program may be driving the scanner: never drive it without the token.
  if (!g_scanModule.takeDeviceOpenToken || !g_scanModule.takeDeviceOpenToken()) {
    SendError(*this, kICAErrStrScannerBusyErr);
    return Send(*this, kICANotificationTypeTransactionCanceled);
  }
  const ICAError result = _startScanningWithParams();
  if (g_scanModule.releaseDeviceOpenToken) g_scanModule.releaseDeviceOpenToken();
  return result;
}

ICAError VirtualScanner::_startScanningWithParams() {
  const double xres = xResolution(), yres = yResolution();
  const std::uint32_t bandLimit = maxProgressBandSize;
  const std::uint32_t type = pixelType();
  std::int64_t w = PixelCount(NumberIn(scanImageSettings, "scanImageWidth"));
  std::int64_t h = PixelCount(NumberIn(scanImageSettings, "scanImageHeight"));
  if (w < 2 || h == 0) {
    w = PixelCount(kDefaultWidthInches * xres);
    h = PixelCount(kDefaultHeightInches * yres);
  }
  std::uint32_t c = 0, p = 0;
  imageio::ColorSpaceRef space;
  if (ScanSizeAccepted(w, h) && xres > 0 && yres > 0)
    space = newColorspaceForCurrentFunctionalUnitSettings(&c, &p);
  if (!space || !g_pScannerLLD) {
    showErrorMsg(kNoScannerError);
    return Send(*this, kICANotificationTypeTransactionCanceled);
  }
  const auto width = static_cast<std::uint32_t>(w), height = static_cast<std::uint32_t>(h);

  const bool feeder = selectedFunctionalUnitTypeString == kFeederUnitKey;
  const int method = feeder ? (duplexEnabled() == 1 ? 2 : 1) : 0;
  double x = FromNative(NumberIn(scanImageSettings, "offsetX"), xNativeResolution(), xres);
  const double y = FromNative(NumberIn(scanImageSettings, "offsetY"), yNativeResolution(), yres);
  if (feeder) x += (kFeederWidthInches * xres - width) * 0.5;
  if (x < 0) x = 0;  // a page wider than the feeder starts at its edge

  ScannerLLD& lld = *g_pScannerLLD;
  if (lld.startScan(x, y, width, height, static_cast<int>(type), xres, yres, method, usbLocationID, ipAddress,
                    ipAddress6) == -1) {
    showErrorMsg(0);
    return Send(*this, kICANotificationTypeTransactionCanceled);
  }
  if (g_currIP[0]) CopyTextBounded(ipAddress, sizeof ipAddress, g_currIP);
  // A network scan holds the device once started; the token is given back at once.
  if (usbLocationID == 0 && g_scanModule.releaseDeviceOpenToken) g_scanModule.releaseDeviceOpenToken();

  const bool rawMode = sendProgressNotificationsWithoutData && !sendProgressNotificationsWithOverviewData;
  const PageGeometry g = GeometryFor(*space, c, p, width);
  const std::uint32_t rowsPerBand = RowsPerBand(bandLimit, g.bitmapRowBytes, height);
  const std::uint32_t fullBands = height / rowsPerBand, lastRows = height % rowsPerBand;
  const imageio::AlphaInfo alpha = g.alpha ? imageio::AlphaInfo::PremultipliedLast : imageio::AlphaInfo::None;
  MetadataRestore restore{*this, scannedImageMetadata};
  const std::optional<core::Dict> clientMetadata = scannedImageMetadata;

  // A failure that ends the scan without page done: the device is closed, nothing is left behind.
  // Code -1 is the scan's own failure, 0 the device's (its kept code), 16 no memory.
  auto fail = [&](int code) {
    if (rawMode) discardPageFiles();
    if (code == 16)
      SendError(*this, *ErrorKeyForScannerCode(16));
    else
      showErrorMsg(code);
    return Send(*this, kICANotificationTypeTransactionCanceled);
  };

  bool cancelled = false;
  for (int page = 0;; ++page) {
    if (method == 2 && clientMetadata)
      scannedImageMetadata =
          TwoSidedPageMetadata(*clientMetadata, page, nOddPageOrientation, nEvenPageOrientation);
    if (rawMode && !(setOutputFilePath() && openRawFileForWriting())) {
      lld.cancelScan();
      return fail(kNoScannerError);
    }

    showWarmUpMsg();
    core::RunLoop::pause(kWarmUpSeconds);
    doneWarmUpMsg();

    std::vector<std::uint8_t> band;
    try {
      band.assign(static_cast<std::size_t>(g.bitmapRowBytes * rowsPerBand), 0);
    } catch (const std::bad_alloc&) {
      lld.cancelScan();
      return fail(16);
    }
    bool pageWriteFailed = false;
    if (rawMode) {
      std::uint8_t header[kRawImageHeaderSize];
      EncodeRawImageHeader(newRawImageHeader(width, height, c, p, space->model()), header);
      pageWriteFailed = !writeRawFileWithBuffer(header, sizeof header);
    }

    std::uint32_t firstRow = 0;
    // Reads, draws, packs and reports one band: 1 when done, else the code for the failure
    // (0 the scanner gave no rows, -1 the band could not be drawn).
    auto scanBand = [&](std::uint32_t rows, bool last, ICAError& reply) {
      std::optional<BandImage> image =
          lld.getImageFromScannerByBand(width, rows, static_cast<int>(type), last);
      if (!image) return 0;
      std::unique_ptr<imageio::BitmapContext> context =
          imageio::BitmapContext::create(band.data(), width, rows, 8, g.bitmapRowBytes, space, alpha);
      const std::size_t imageWidth = image->width, imageRows = image->height, imageRowBytes = image->rowBytes;
      const std::size_t imageBits = image->bitsPerPixel;
      imageio::ImageRef bandImage = imageio::Image::create(
          imageWidth, imageRows, 8, imageBits, imageRowBytes,
          imageBits == 8 ? imageio::CreateDeviceGray() : imageio::CreateDeviceRGB(), imageio::AlphaInfo::None,
          imageio::DataProvider::createWithData(std::move(image->data)));
      if (!context || !bandImage) {
        lld.cancelScan();
        return kNoScannerError;
      }
      const imageio::Rect all{0, 0, double(width), double(rows)};
      context->clearRect(all);
      context->drawImage(all, *bandImage);
      PackBand(band.data(), g, width, rows);

      const auto packed = static_cast<std::uint32_t>(g.packedRowBytes);
      const std::uint32_t dataSize = packed * rows;
      core::Dict n = NewNotification(*this, kICANotificationTypeScanProgressStatus);
      if (sendProgressNotificationsWithOverviewData)
        ICDAddImageInfoToNotificationDictionary(&n, width, height, packed, firstRow, rows, dataSize,
                                                band.data());
      else if (sendProgressNotificationsWithScanData)
        AddBandInfo(n, width, height, p, c, g.components, g.pixelDataType, packed, firstRow, rows, dataSize,
                    band.data());
      else if (rawMode)
        ICDAddImageInfoToNotificationDictionary(&n, width, height, packed, firstRow, rows, 0, nullptr);
      // The page file needs every band, whatever the notifications carry.
      if (rawMode && !pageWriteFailed) pageWriteFailed = !writeRawFileWithBuffer(band.data(), dataSize);
      reply = ICDSendNotificationAndWaitForReply(n);
      firstRow += rows;
      return 1;
    };

    for (std::uint32_t b = 0; b < fullBands && !cancelled; ++b) {
      ICAError reply = noErr;
      if (int done = scanBand(rowsPerBand, b + 1 == fullBands && lastRows == 0, reply); done != 1)
        return fail(done);
      cancelled = reply == userCanceledErr;
    }
    bool cancelledLast = false;
    if (cancelled) {
      lld.cancelScan();
    } else {
      if (lastRows > 0) {
        ICAError reply = noErr;
        if (int done = scanBand(lastRows, true, reply); done != 1) return fail(done);
        cancelledLast = reply == userCanceledErr;
      }
      if (rawMode && !closeRawFile()) pageWriteFailed = true;
      if (rawMode && !cancelledLast && !pageWriteFailed && !saveImageWithWidth(width, height))
        pageWriteFailed = true;
      if (cancelledLast) lld.cancelScan();
      cancelled = cancelledLast;
    }

    const std::string documentPath = documentFilePath;
    const bool pageFileKept = rawMode && !cancelled && !pageWriteFailed;
    if (rawMode && !pageFileKept) discardPageFiles();
    if (rawMode && pageWriteFailed && !cancelled) showErrorMsg(kNoScannerError);
    core::Dict done = NewNotification(*this, kICANotificationTypeScannerPageDone);
    // A page without its file names none: the client must not look for a file just deleted.
    if (pageFileKept) done.set(std::string(kICANotificationScannerDocumentNameKey), documentPath);
    ICDSendNotification(done);
    band = {};

    if (pageFileKept && documentFolderPath.empty() && g_scanModule.announceScannedImage) {
      if (ICAObject object = g_scanModule.announceScannedImage(*this, documentPath, width, height)) {
        core::Dict added;
        added.set(std::string(kICANotificationICAObjectKey), static_cast<std::int64_t>(object));
        added.set(std::string(kICANotificationTypeKey), kICANotificationTypeObjectAdded);
        ICDSendNotification(added);
      }
    }

    if (feeder && !cancelled && lld.CheckADFStatus() != -1) continue;
    lld.closeScan();
    Send(*this, kICANotificationTypeScannerScanDone);
    if (!cancelled) return noErr;
    return Send(*this, kICANotificationTypeTransactionCanceled);
  }
}

}  // namespace halvor7ica
