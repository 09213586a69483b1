// Image files of any content through the image source: type, properties and decoded pixels.
#include <imageio/ImageIO.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = memfd_create("image", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) == ssize_t(size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (auto source = imageio::ImageSource::createWithURL(path)) {
      source->copyPropertiesAtIndex(0);
      if (imageio::ImageRef image = source->createImageAtIndex(0)) {
        // Every decoded image must hold all of its rows.
        const auto* bytes = image->provider()->bytes();
        if (!bytes || bytes->size() < image->height() * image->bytesPerRow()) __builtin_trap();
      }
    }
  }
  close(fd);
  return 0;
}
