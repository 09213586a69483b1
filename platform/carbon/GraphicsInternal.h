// What the drawing and image files of the Carbon layer share: the objects behind the CG references.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <string>
#include <vector>

#include "carbon/CarbonImages.h"

// Every CG object is counted; the last release deletes it.
struct CGObject {
  int refs = 1;
  virtual ~CGObject() = default;
};

struct CGColorSpace : CGObject {
  std::size_t components = 3;
};

struct CGDataProvider : CGObject {
  const UInt8* data = nullptr;
  std::size_t size = 0;
  std::vector<UInt8> owned;  // decoded files and snapshots keep their bytes here
  void* info = nullptr;
  CGDataProviderReleaseDataCallback release = nullptr;
  ~CGDataProvider() override {
    if (release) release(info, data, size);
  }
};

struct CGImage : CGObject {
  std::size_t width = 0, height = 0, bitsPerComponent = 8, bitsPerPixel = 0, bytesPerRow = 0;
  CGBitmapInfo info = 0;
  CGColorSpaceRef space = nullptr;
  CGDataProviderRef provider = nullptr;
  std::string path;
  ~CGImage() override {
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
  }
};

struct CGImageSource : CGObject {
  std::string path;
};

// A context records every call; a bitmap context also paints through cairo, straight into the
// caller's buffer when its layout is cairo's own, else through a shadow surface synchronised
// around each painting call.
struct CGContext : CGObject {
  struct State {
    double stroke[4] = {0, 0, 0, 1}, fill[4] = {0, 0, 0, 1};
    std::string font = "Helvetica";
    double fontSize = 12;
    CGTextDrawingMode textMode = kCGTextFill;
    CGAffineTransform textMatrix;
    bool singular = false;  // a zero scale: nothing reaches the pixels
  };
  std::vector<carbon::DrawCall> calls;
  State state;
  std::vector<State> saved;
  std::size_t saveFloor = 0;  // restores never go below this depth (the layer's own save)

  // Bitmap contexts only.
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  UInt8* data = nullptr;
  std::vector<UInt8> ownBuffer;
  std::size_t width = 0, height = 0, bytesPerRow = 0;
  CGColorSpaceRef space = nullptr;
  CGBitmapInfo info = 0;
  bool direct = false;  // cairo paints the caller's buffer itself

  ~CGContext() override;
};

namespace carbon::internal {

// Copies the bitmap context's buffer into its shadow surface, or tells cairo it may have changed.
void BeginPainting(CGContext* c);
// Copies the shadow surface back into the buffer, or flushes cairo's writes into it.
void EndPainting(CGContext* c);
// An ARGB32 premultiplied surface with the image's pixels, top row first; null for none.
cairo_surface_t* SurfaceOf(CGImageRef image);
// The image a view draws as its own content, and whether it is centred (bevel buttons) rather
// than scaled to the bounds (image views).
CGImageRef ViewContentImage(ControlRef c, bool* centred);
// Releases what the image side keeps for a control that is going away.
void ForgetViewContent(ControlRef c);

}  // namespace carbon::internal
