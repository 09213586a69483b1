// The image view: shows a named image of the application's resources (decoded through imageio).
#pragma once

#include <string>

#include "appkit/Controls.h"

namespace appkit {

// A view showing one image file by name; a missing file leaves it empty.
class NSImageView : public NSView {
 public:
  NSImageView() : NSView("image") {}
  // The image's file name, as the interface file or setImageNamed gave it; empty for none.
  const std::string& imageName() const { return look().image; }
  void setImageNamed(const std::string& name);
  // Whether the named image was found and decoded.
  bool hasImage() const;
};

}  // namespace appkit
