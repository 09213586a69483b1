// One scanned page file that the module announced to the framework as an object of the device.
#pragma once

#include <ica/ICADevices.h>

#include <cstdint>
#include <memory>
#include <string>

namespace halvor7ica {

class VirtualScanner;

// The creation date of object infos: "YYYY:MM:DD hh:mm:ss" in local time, or
// "0000:00:00 00:00:00" when the time cannot be formatted.
std::string ObjectCreationDate(double secondsSince1970);

// A page file and the object info the framework knows it by.
class ScannedImage {
 public:
  // The image of an existing regular file of width x height pixels, made by `scanner`; none
  // when there is no such file.
  static std::shared_ptr<ScannedImage> initWithFilePath(const std::string& path, std::uint32_t width,
                                                        std::uint32_t height, VirtualScanner* scanner);

  const std::string& filePath() const { return m_filePath; }
  // A copy of the image's object info.
  ica::ScannerObjectInfo objectInfo() const { return m_objectInfo; }
  ica::ICAObject icaObject() const { return m_objectInfo.icaObject; }
  // The object identifier the framework gave the image when it was announced.
  void setIcaObject(ica::ICAObject object) { m_objectInfo.icaObject = object; }

 private:
  std::string m_filePath;
  ica::ScannerObjectInfo m_objectInfo;
};

}  // namespace halvor7ica
