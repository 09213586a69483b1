// Scanned page files as framework objects: their object info from the file.
#include "halvor7ICA/ScannedImage.h"

#include "halvor7ICA/VirtualScanner.h"

#include <core/date.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace ica;

namespace halvor7ica {

std::string ObjectCreationDate(double secondsSince1970) {
  static constexpr const char* kNoDate = "0000:00:00 00:00:00";
  if (!std::isfinite(secondsSince1970)) return kNoDate;
  std::string text = core::Date::withSeconds(secondsSince1970).formatLocal("%Y:%m:%d %H:%M:%S");
  return text.size() == 19 ? text : kNoDate;
}

std::shared_ptr<ScannedImage> ScannedImage::initWithFilePath(const std::string& path, std::uint32_t width,
                                                             std::uint32_t height, VirtualScanner* scanner) {
  struct stat st {};
  // Only a regular file is a page: a folder or a device would be read as image data.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto image = std::make_shared<ScannedImage>();
  image->m_filePath = path;
  ScannerObjectInfo& info = image->m_objectInfo;
  info.icaObjectInfo.objectType = kICAFile;
  info.icaObjectInfo.objectSubtype = kICAFileImage;
  // The info's size field holds 32 bits; larger files report the most it can hold.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  info.dataSize =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max()));
  info.dataWidth = width;
  info.dataHeight = height;
  const std::size_t slash = path.rfind('/');
  CopyTextBounded(info.name, sizeof info.name, slash == std::string::npos ? path : path.substr(slash + 1));
  CopyTextBounded(info.creationDate, sizeof info.creationDate,
                  ObjectCreationDate(core::Date::now().secondsSince1970));
  info.flags = 0;
  info.privateData = scanner;
  return image;
}

}  // namespace halvor7ica
