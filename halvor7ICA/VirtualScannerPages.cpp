// The raw cache file, the page file's name and the page file written from the cache.
#include "halvor7ICA/VirtualScanner.h"

#include <core/folders.h>
#include <imageio/ImageIO.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace halvor7ica {

namespace {

// Stores the least significant byte first whatever the host's byte order: 0x01020304 becomes 04 03
// 02 01.
void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8), p[2] = std::uint8_t(v >> 16),
  p[3] = std::uint8_t(v >> 24);
}
// Each byte is widened to 32 unsigned bits before its shift, since a byte promoted to int and
// shifted by 24 could reach the sign bit.
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// The header starts with twelve 4-byte fields, 12 * 4 = 48 bytes; the rest of it holds the
// colorSyncMode text.
constexpr std::size_t kColorSyncModeBytes = kRawImageHeaderSize - 48;

// A name part that stays in its folder: no slash, no NUL, not "." or "..".
bool safeNamePart(const std::string& part) {
  // An empty part passes here; setOutputFilePath refuses an empty documentName itself when a
  // folder is set.
  return part.find('/') == std::string::npos && part.find('\0') == std::string::npos && part != "." &&
         part != "..";
}

// Only "~" and "~/..." are expanded: "~/Scans" gives "Scans" under the home folder, while
// "~name/Scans" comes back unchanged.
std::string expandTilde(const std::string& folder) {
  if (folder == "~") return core::homeFolder();
  if (folder.rfind("~/", 0) == 0) return core::joinPath(core::homeFolder(), folder.substr(2));
  return folder;
}

// Takes a new file with O_EXCL, never following a link: the descriptor, or -1 with errno.
int takeNewFile(const std::string& path, mode_t mode) {
  // O_EXCL makes the test and the creation one step, so two processes cannot both take a name;
  // EEXIST tells the caller to try the next one.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// The pointer is nulled through the reference, so a second call does nothing. The result of fclose
// is dropped; closeRawFile is the one that reports write errors.
void closeStream(std::FILE*& f) {
  if (f) std::fclose(f);
  f = nullptr;
}

// A FILE over a duplicate of fd, so that closing the FILE leaves fd to its owner.
std::FILE* streamOver(int fd, const char* mode) {
  // A duplicate shares its file offset with fd, which is why the callers position fd before they
  // come here.
  if (fd < 0) return nullptr;
  int own = ::dup(fd);
  if (own < 0) return nullptr;
  std::FILE* f = ::fdopen(own, mode);
  // Without a FILE nothing else would close the duplicate.
  if (!f) ::close(own);
  return f;
}

}  // namespace

void EncodeRawImageHeader(const RawImageHeader& h, std::uint8_t out[kRawImageHeaderSize]) {
  // This order is the file layout and must stay the same as in DecodeRawImageHeader.
  const std::uint32_t fields[] = {h.dataOffset,       h.version,      h.width,
                                  h.height,           h.bytesPerRow,  h.numberOfComponents,
                                  h.bitsPerComponent, h.bitsPerPixel, h.colorSpaceModel,
                                  h.bitmapInfo,       h.orientation,  h.resolution};
  for (std::size_t i = 0; i < std::size(fields); ++i) put32(out + i * 4, fields[i]);
  // The whole text field is zeroed first, so no leftover bytes of the caller's buffer follow a
  // short text.
  std::memset(out + 48, 0, kColorSyncModeBytes);
  CopyTextBounded(reinterpret_cast<char*>(out + 48), kColorSyncModeBytes, h.colorSyncMode);
}

// Gives a header only when its fields agree with each other, so newRawImage can build an image
// from them without further checks of the row size.
std::optional<RawImageHeader> DecodeRawImageHeader(const std::uint8_t* bytes, std::size_t size) {
  if (!bytes || size < kRawImageHeaderSize) return std::nullopt;
  RawImageHeader h;
  std::uint32_t* fields[] = {&h.dataOffset,       &h.version,      &h.width,
                             &h.height,           &h.bytesPerRow,  &h.numberOfComponents,
                             &h.bitsPerComponent, &h.bitsPerPixel, &h.colorSpaceModel,
                             &h.bitmapInfo,       &h.orientation,  &h.resolution};
  for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = get32(bytes + i * 4);
  const char* text = reinterpret_cast<const char*>(bytes + 48);
  // strnlen ends at the field's edge, so a text that fills the field without a NUL is not read
  // past it.
  h.colorSyncMode.assign(text, strnlen(text, kColorSyncModeBytes));
  // The products are taken in 64 bits, so a wrapped 32-bit result cannot pass as a match. Three
  // components of 8 bits at width 100 need 24 bits per pixel and 3 * 1 * 100 = 300 bytes per row;
  // a component under 8 bits still takes a whole byte.
  if (h.dataOffset != kRawImageHeaderSize || h.version != 1 || h.width == 0 || h.height == 0 ||
      h.bitsPerComponent == 0 || h.numberOfComponents == 0 ||
      std::uint64_t(h.bitsPerPixel) != std::uint64_t(h.numberOfComponents) * h.bitsPerComponent ||
      std::uint64_t(h.bytesPerRow) != std::uint64_t(h.numberOfComponents) *
                                          (h.bitsPerComponent < 8 ? 1 : h.bitsPerComponent / 8) * h.width)
    return std::nullopt;
  return h;
}

// The folder is chosen once per process, so a later change of TMPDIR has no effect. An empty
// result means no folder could be made, and it stays empty for later calls.
std::string ScanTemporaryFolder() {
  static std::once_flag once;
  // Constructed before the exit handler is registered, so the handler runs while the string still
  // exists.
  static std::string folder;
  std::call_once(once, [] {
    const char* tmpdir = std::getenv("TMPDIR");
    struct stat st {};
    if (tmpdir && *tmpdir && ::stat(tmpdir, &st) == 0 && S_ISDIR(st.st_mode)) {
      folder = tmpdir;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      return;
    }
    // No folder of the user's own: a private one, never a fixed name in the shared /tmp.
    char pattern[] = "/tmp/halvor7ICA-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    if (!::mkdtemp(pattern)) return;
    folder = pattern;
    // Gone at exit when nothing is left in it.
    std::atexit([] { ::rmdir(folder.c_str()); });
  });
  return folder;
}

// These plain functions are the provider's callbacks; info is the scanner that newRawImage passes
// as this.
std::size_t dpGetBytes(void* info, void* buffer, std::size_t count) {
  return static_cast<VirtualScanner*>(info)->getBytes(buffer, count);
}
off_t dpSkipBytes(void* info, off_t count) { return static_cast<VirtualScanner*>(info)->skipBytes(count); }
void dpRewind(void* info) { static_cast<VirtualScanner*>(info)->rewind(); }
void dpReleaseProvider(void* info) { static_cast<VirtualScanner*>(info)->releaseProvider(); }

// Resetting the descriptor and the path makes repeated calls harmless. A stream opened over the
// cache has its own duplicate and must be closed separately.
void VirtualScanner::PageFiles::closeCache() {
  if (cacheFd >= 0) ::close(cacheFd);
  cacheFd = -1;
  if (!cachePath.empty()) ::unlink(cachePath.c_str());
  cachePath.clear();
}

// keep concerns only the file under the final name; a temporary file is removed either way.
void VirtualScanner::PageFiles::closeDocument(bool keep) {
  if (documentFd >= 0) ::close(documentFd);
  documentFd = -1;
  // A temporary file still here was never published: the page is not whole.
  if (!temporaryPath.empty()) ::unlink(temporaryPath.c_str());
  temporaryPath.clear();
  if (!keep && !documentPath.empty()) ::unlink(documentPath.c_str());
  documentPath.clear();
  documentComplete = false;
}

// Once temporaryPath is cleared, closeDocument has only the final name left to deal with. A second
// call returns false, as there is nothing more to rename.
bool VirtualScanner::PageFiles::publishDocument() {
  if (temporaryPath.empty() || documentPath.empty()) return false;
  // The taken name is our own empty file: the rename replaces nothing of anyone else's.
  if (::rename(temporaryPath.c_str(), documentPath.c_str()) != 0) return false;
  temporaryPath.clear();
  return true;
}

// A complete page outlives the scanner; otherwise the name taken for it is given back.
VirtualScanner::PageFiles::~PageFiles() {
  closeCache();
  closeDocument(documentComplete);
}

// Prepares one page: an empty file holds the final name, a hidden file beside it takes the data,
// and a cache is added unless the document is itself raw. On failure documentFilePath stays empty.
bool VirtualScanner::setOutputFilePath() {
  // What an earlier page left unfinished goes first.
  closeStream(rawImageFile);
  rawCGImageRef.reset();
  m_pageFiles.closeCache();
  // An earlier page that was completed stays on disk; only an unfinished one is deleted.
  m_pageFiles.closeDocument(m_pageFiles.documentComplete);
  rawImageFileCachePath[0] = '\0';
  documentFilePath.clear();

  if (!safeNamePart(documentName) || !safeNamePart(documentExtension)) return false;
  std::string folder, stem;
  mode_t mode = 0600;
  if (!documentFolderPath.empty()) {
    if (documentName.empty()) return false;
    folder = expandTilde(documentFolderPath);
    stem = documentName;
    mode = 0666;  // a document of the user's, under the umask
  } else {
    folder = ScanTemporaryFolder();
    if (folder.empty()) return false;
    char hex[9];
    // Eight hex digits and the NUL fill the array: object 255 gives the stem "000000ff_scan".
    std::snprintf(hex, sizeof hex, "%08x", unsigned(deviceObjectInfo ? deviceObjectInfo->icaObject : 0));
    stem = std::string(hex) + "_scan";
  }
  const std::string base = core::joinPath(folder, stem);
  int fd = -1;
  std::string path;
  // With the name "Page" and the extension "tiff" this tries "Page.tiff", "Page 1.tiff", "Page
  // 2.tiff" and so on. Any error but EEXIST ends the search, since another number would not cure
  // it.
  for (int n = 0; n <= kMaxPageFileNumber; ++n) {
    path = n == 0 ? base + "." + documentExtension : base + " " + std::to_string(n) + "." + documentExtension;
    fd = takeNewFile(path, mode);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return false;
  ::close(fd);
  m_pageFiles.documentPath = path;
  // The page is written beside its name and renamed over it once whole, so that no half-written
  // page file is ever seen under the name.
  const std::string hidden = core::joinPath(folder, "." + stem);
  // The process id keeps running processes apart, and the counter steps over files left behind
  // under the same id.
  for (unsigned n = 0; n < 1000 && m_pageFiles.documentFd < 0; ++n) {
    const std::string temporary =
        hidden + "-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".part";
    m_pageFiles.documentFd = takeNewFile(temporary, mode);
    if (m_pageFiles.documentFd >= 0)
      m_pageFiles.temporaryPath = temporary;
    else if (errno != EEXIST)
      break;
  }
  if (m_pageFiles.documentFd < 0) {
    // Also removes the empty file that was holding the final name.
    m_pageFiles.closeDocument(false);
    return false;
  }

  // A raw document is written straight into its own temporary file, so only the other formats need
  // a cache.
  if (!isDocumentUTI_ICA_RAW()) {
    std::string pattern = core::joinPath(ScanTemporaryFolder(), "icaRawImageXXXXXX.ica");
    // The path must leave room for its NUL in the fixed array, hence >= and not >.
    if (pattern.size() >= sizeof rawImageFileCachePath || pattern.front() != '/') {
      m_pageFiles.closeDocument(false);
      return false;
    }
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // 4 is the length of ".ica", the suffix that mkstemps leaves alone after the X's.
    int cache = ::mkstemps(name.data(), 4);
    if (cache < 0) {
      m_pageFiles.closeDocument(false);
      return false;
    }
    ::fcntl(cache, F_SETFD, FD_CLOEXEC);
    m_pageFiles.cacheFd = cache;
    m_pageFiles.cachePath = name.data();
    CopyTextBounded(rawImageFileCachePath, sizeof rawImageFileCachePath, m_pageFiles.cachePath);
  }
  documentFilePath = path;
  return true;
}

RawImageHeader VirtualScanner::newRawImageHeader(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t bitsPerComponent, std::uint32_t bitsPerPixel,
                                                 imageio::ColorSpaceModel model) const {
  RawImageHeader h;
  h.width = width;
  h.height = height;
  // 24 bits per pixel at 8 per component gives 3 components, and at width 100 a row of 300 bytes.
  // Zero bits per component gives 0 components, which DecodeRawImageHeader refuses.
  h.numberOfComponents = bitsPerComponent ? bitsPerPixel / bitsPerComponent : 0;
  h.bitsPerComponent = bitsPerComponent;
  h.bitsPerPixel = bitsPerPixel;
  h.bytesPerRow = h.numberOfComponents * (bitsPerComponent < 8 ? 1 : bitsPerComponent / 8) * width;
  h.colorSpaceModel = std::uint32_t(model);
  h.orientation = 1;
  if (scannedImageMetadata) {
    const core::Value* o = scannedImageMetadata->find("Orientation");
    if (o && o->isNumber()) h.orientation = std::uint32_t(o->intValue());
  }
  const double resolution = xResolution();
  // Converting a double outside the 32-bit range is undefined, so such a value, or NaN, becomes 0;
  // 300.5 becomes 300.
  h.resolution = resolution > 0 && resolution < 4294967296.0 ? std::uint32_t(resolution) : 0;
  h.colorSyncMode = colorSyncMode;
  return h;
}

bool VirtualScanner::openRawFileForWriting() {
  closeStream(rawImageFile);
  const int fd = isDocumentUTI_ICA_RAW() ? m_pageFiles.documentFd : m_pageFiles.cacheFd;
  // Emptied and set back to the start, so no rows of an earlier pass remain behind shorter new
  // data.
  if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
  rawImageFile = streamOver(fd, "wb");
  return rawImageFile != nullptr;
}

// The stream is buffered, so a full disk may show only when closeRawFile flushes; success here is
// not yet final.
bool VirtualScanner::writeRawFileWithBuffer(const void* buffer, std::size_t size) {
  if (!rawImageFile) return false;
  return std::fwrite(buffer, 1, size, rawImageFile) == size;
}

// Reads from the cache only, and leaves the stream at the first row, past the header.
bool VirtualScanner::openRawFileForReading() {
  closeStream(rawImageFile);
  if (m_pageFiles.cacheFd < 0 || ::lseek(m_pageFiles.cacheFd, 0, SEEK_SET) != 0) return false;
  rawImageFile = streamOver(m_pageFiles.cacheFd, "rb");
  return rawImageFile && rewindRawFile();
}

std::size_t VirtualScanner::readRawFileWithBuffer(void* buffer, std::size_t size) {
  return rawImageFile ? std::fread(buffer, 1, size, rawImageFile) : 0;
}

// The start, for the image's readers, is the first byte after the header and not offset 0.
bool VirtualScanner::rewindRawFile() {
  return rawImageFile && ::fseeko(rawImageFile, off_t(kRawImageHeaderSize), SEEK_SET) == 0;
}

bool VirtualScanner::closeRawFile() {
  if (!rawImageFile) return false;
  // Flushing comes before the ferror test, so an error in the last buffered bytes is counted too.
  const bool written = std::fflush(rawImageFile) == 0 && !std::ferror(rawImageFile);
  const bool closed = std::fclose(rawImageFile) == 0;
  rawImageFile = nullptr;
  const bool ok = written && closed;
  // For other formats the cache stays open through cacheFd, ready for newRawImage and
  // openRawFileForReading.
  if (isDocumentUTI_ICA_RAW() && m_pageFiles.documentFd >= 0 && ok) {
    // The raw file is the delivered document: it is done once its rows are all on disk.
    const bool kept = ::fsync(m_pageFiles.documentFd) == 0 && ::close(m_pageFiles.documentFd) == 0 &&
                      m_pageFiles.publishDocument();
    m_pageFiles.documentFd = -1;
    m_pageFiles.documentComplete = kept;
    return kept;
  }
  return ok;
}

bool VirtualScanner::newRawImage() {
  rawCGImageRef.reset();
  std::uint8_t head[kRawImageHeaderSize];
  // pread leaves the shared file offset where it was.
  if (m_pageFiles.cacheFd < 0 || ::pread(m_pageFiles.cacheFd, head, sizeof head, 0) != ssize_t(sizeof head))
    return false;
  std::optional<RawImageHeader> h = DecodeRawImageHeader(head, sizeof head);
  if (!h) return false;
  imageio::ColorSpaceRef space;
  // The model and the component count must agree; any other pair, such as four components, leaves
  // space empty and no image is made.
  if (h->colorSpaceModel == std::uint32_t(imageio::ColorSpaceModel::Monochrome) && h->numberOfComponents == 1)
    space = imageio::CreateDeviceGray();
  else if (h->colorSpaceModel == std::uint32_t(imageio::ColorSpaceModel::RGB) && h->numberOfComponents == 3)
    space = imageio::CreateDeviceRGB();
  if (!space) return false;
  imageio::SequentialCallbacks callbacks{dpGetBytes, dpSkipBytes, dpRewind, dpReleaseProvider};
  // No rows are read from the stream here: the callbacks take them from rawImageFile, so it must
  // be open for reading before the image is drawn or written.
  rawCGImageRef = imageio::Image::create(h->width, h->height, h->bitsPerComponent, h->bitsPerPixel,
                                         h->bytesPerRow, std::move(space), imageio::AlphaInfo::None,
                                         imageio::DataProvider::createSequential(this, callbacks));
  return rawCGImageRef != nullptr;
}

bool VirtualScanner::saveImageWithWidth(std::uint32_t width, std::uint32_t height) {
  // closeRawFile has already published a raw document, so only its outcome is reported.
  if (isDocumentUTI_ICA_RAW()) return m_pageFiles.documentComplete;
  bool ok = false;
  // The size in the cache header must match the caller's before anything is encoded.
  if ((rawCGImageRef || newRawImage()) && rawCGImageRef->width() == width &&
      rawCGImageRef->height() == height && openRawFileForReading()) {
    auto destination = imageio::ImageDestination::createWithFileDescriptor(m_pageFiles.documentFd,
                                                                           documentFilePath, documentUTI, 1);
    if (destination) {
      // A copy, so the resolution added below does not enter scannedImageMetadata.
      core::Dict properties = scannedImageMetadata.value_or(core::Dict());
      // A page file says how large the page was: the scan's resolution unless the client set one.
      if (!properties.contains("DPIWidth") && !properties.contains("DPIHeight") && xResolution() > 0 &&
          yResolution() > 0) {
        properties.set("DPIWidth", xResolution());
        properties.set("DPIHeight", yResolution());
      }
      destination->addImage(rawCGImageRef, &properties);
      ok = destination->finalize();
    }
  }
  // The image draws its rows through this stream, so both are dropped only after finalize and
  // before the cache is deleted.
  closeStream(rawImageFile);
  rawCGImageRef.reset();
  m_pageFiles.closeCache();
  rawImageFileCachePath[0] = '\0';
  // The descriptor is closed whether or not the page reached the disk.
  const int document = std::exchange(m_pageFiles.documentFd, -1);
  // The data is synced before the rename, so the final name is not given to a page whose sync
  // failed.
  if (ok && ::fsync(document) != 0) ok = false;
  if (document >= 0 && ::close(document) != 0) ok = false;
  if (ok) ok = m_pageFiles.publishDocument();
  // This flag is what makes the destructor and the next setOutputFilePath keep the file.
  m_pageFiles.documentComplete = ok;
  // A page file that could not be written does not stay behind half made.
  if (!ok) m_pageFiles.closeDocument(false);
  return ok;
}

std::size_t VirtualScanner::getBytes(void* buffer, std::size_t size) {
  return readRawFileWithBuffer(buffer, size);
}

// Moves on from the current position and returns 0 if it could not. Seeking past the end succeeds,
// so a short file shows only at the next read.
off_t VirtualScanner::skipBytes(off_t count) {
  if (!rawImageFile || count < 0 || ::fseeko(rawImageFile, count, SEEK_CUR) != 0) return 0;
  return count;
}

void VirtualScanner::rewind() { rewindRawFile(); }

// The provider was given a borrowed this, so there is nothing to free.
void VirtualScanner::releaseProvider() {}

// Unlike setOutputFilePath, this deletes the current page even when it is complete and published.
void VirtualScanner::discardPageFiles() {
  closeStream(rawImageFile);
  rawCGImageRef.reset();
  m_pageFiles.closeCache();
  m_pageFiles.closeDocument(false);
  rawImageFileCachePath[0] = '\0';
}

}  // namespace halvor7ica
