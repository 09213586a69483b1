// The image view's named image.
#include "appkit/ImageView.h"

#include "render/Render.h"

namespace appkit {

void NSImageView::setImageNamed(const std::string& name) {
  ui::Look l = look();
  l.image = name;
  setLook(std::move(l));
}

bool NSImageView::hasImage() const {
  return !imageName().empty() && render::namedImage(imageName()) != nullptr;
}

}  // namespace appkit
