// Image files: the document types, image sources that read them and destinations that write them.
#pragma once

#include <core/value.h>
#include <imageio/Image.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imageio {

// Document types written and read here.
inline constexpr std::string_view kUTTypeTIFF = "public.tiff";
inline constexpr std::string_view kUTTypeJPEG = "public.jpeg";
inline constexpr std::string_view kUTTypePNG = "public.png";
inline constexpr std::string_view kUTTypeBMP = "com.microsoft.bmp";
// Read only: icon files holding PNG images.
inline constexpr std::string_view kUTTypeICO = "com.microsoft.ico";

// Image property keys (top level, and the TIFF dictionary's).
inline constexpr std::string_view kCGImagePropertyPixelWidth = "PixelWidth";
inline constexpr std::string_view kCGImagePropertyPixelHeight = "PixelHeight";
inline constexpr std::string_view kCGImagePropertyDepth = "Depth";
inline constexpr std::string_view kCGImagePropertyColorModel = "ColorModel";
inline constexpr std::string_view kCGImagePropertyColorModelGray = "Gray";
inline constexpr std::string_view kCGImagePropertyColorModelRGB = "RGB";
inline constexpr std::string_view kCGImagePropertyHasAlpha = "HasAlpha";
inline constexpr std::string_view kCGImagePropertyDPIWidth = "DPIWidth";
inline constexpr std::string_view kCGImagePropertyDPIHeight = "DPIHeight";
inline constexpr std::string_view kCGImagePropertyOrientation = "Orientation";
inline constexpr std::string_view kCGImagePropertyTIFFDictionary = "{TIFF}";
inline constexpr std::string_view kCGImagePropertyTIFFOrientation = "Orientation";
inline constexpr std::string_view kCGImagePropertyTIFFXResolution = "XResolution";
inline constexpr std::string_view kCGImagePropertyTIFFYResolution = "YResolution";
inline constexpr std::string_view kCGImagePropertyTIFFResolutionUnit = "ResolutionUnit";
inline constexpr std::string_view kCGImagePropertyTIFFSoftware = "Software";
inline constexpr std::string_view kCGImagePropertyTIFFMake = "Make";
inline constexpr std::string_view kCGImagePropertyTIFFModel = "Model";
inline constexpr std::string_view kCGImagePropertyTIFFDateTime = "DateTime";
inline constexpr std::string_view kCGImagePropertyTIFFArtist = "Artist";
inline constexpr std::string_view kCGImagePropertyTIFFImageDescription = "ImageDescription";
inline constexpr std::string_view kCGImagePropertyTIFFCopyright = "Copyright";
inline constexpr std::string_view kCGImagePropertyTIFFHostComputer = "HostComputer";
inline constexpr std::string_view kCGImagePropertyTIFFDocumentName = "DocumentName";
// A JPEG's quality, 0.0 to 1.0.
inline constexpr std::string_view kCGImageDestinationLossyCompressionQuality =
    "kCGImageDestinationLossyCompressionQuality";

// The preferred file-name extension of a document type ("tiff", "jpeg", "png", "bmp"); empty
// for a type this layer does not know.
std::string PreferredFilenameExtension(std::string_view type);
// The document types a destination can be made for, in the table's order.
const std::vector<std::string>& DestinationTypes();

// A file to write one or more images into (count images of one type).
class ImageDestination {
 public:
  // Creates (or truncates) the file at path; null when the type is unknown or the file cannot be made.
  static std::unique_ptr<ImageDestination> createWithURL(const std::string& path, std::string_view type,
                                                         std::size_t count, std::string* error = nullptr);
  // Writes into a file the caller opened for reading and writing (TIFF reads back its directories) and keeps
  // (used to fill a file made with O_EXCL); the descriptor is not closed. Null when the type is unknown.
  static std::unique_ptr<ImageDestination> createWithFileDescriptor(int fd, const std::string& name,
                                                                    std::string_view type, std::size_t count,
                                                                    std::string* error = nullptr);
  ~ImageDestination();
  ImageDestination(const ImageDestination&) = delete;
  ImageDestination& operator=(const ImageDestination&) = delete;

  // Properties for every image that brings none of its own.
  void setProperties(const core::Dict& properties);
  // Queues an image with its properties (resolution, orientation, TIFF texts, JPEG quality).
  void addImage(ImageRef image, const core::Dict* properties = nullptr);
  // Writes the queued images row by row, reading sequential images once; true when the whole
  // file was written. A failed file is left for the caller to delete (or deleted when made here).
  bool finalize(std::string* error = nullptr);

 private:
  ImageDestination() = default;
  struct Item {
    ImageRef image;
    core::Dict properties;
  };
  int m_fd = -1;
  bool m_ownsFd = false;
  std::string m_path;
  std::string m_type;
  std::size_t m_count = 0;
  core::Dict m_properties;
  std::vector<Item> m_items;
  bool m_finalized = false;
};

// A file to read images from (TIFF, JPEG, PNG or BMP, known by its first bytes).
class ImageSource {
 public:
  // Null when the file cannot be read or is of no known type.
  static std::unique_ptr<ImageSource> createWithURL(const std::string& path, std::string* error = nullptr);
  // The document type of the file.
  const std::string& type() const { return m_type; }
  std::size_t count() const { return 1; }
  // PixelWidth, PixelHeight, Depth, ColorModel, HasAlpha, DPIWidth / DPIHeight and Orientation
  // when the file gives them.
  std::optional<core::Dict> copyPropertiesAtIndex(std::size_t index) const;
  // The image decoded into memory (8 bits a component; grey, RGB or RGB with alpha last).
  ImageRef createImageAtIndex(std::size_t index, std::string* error = nullptr) const;

 private:
  ImageSource() = default;
  std::string m_path;
  std::string m_type;
};

}  // namespace imageio
