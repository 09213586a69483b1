// The one renderer of both façades' windows: cairo painting from the live views, to PNG or a host.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/Geometry.h"
#include "ui/Look.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace render {

// A window's pixels: ARGB32 premultiplied, owned.
class Image {
 public:
  Image() = default;
  Image(int width, int height);
  ~Image();
  Image(Image&& o) noexcept : m_surface(o.m_surface) { o.m_surface = nullptr; }
  Image& operator=(Image&& o) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  bool valid() const { return m_surface != nullptr; }
  int width() const;
  int height() const;
  // The pixel at (x, y) as 0xAARRGGBB (unpremultiplied for opaque pixels, which all window pixels are).
  unsigned pixel(int x, int y) const;
  cairo_surface_t* surface() const { return m_surface; }

 private:
  cairo_surface_t* m_surface = nullptr;
};

// What a painter is given: the context in window units (scaled for the output), the view, and its
// place and state.
struct PaintContext {
  cairo_t* cr = nullptr;
  double scale = 1;
  const ui::View& view;
  ui::Rect rect;         // the view's frame in window content coordinates
  bool enabled = true;   // the view and its ancestors are enabled
  bool focused = false;  // the view is the window's first responder
};

// Paints one view (not its subviews); answers false when the view is not of its kind after all, so
// that the next painter registered for the kind is tried.
using Painter = std::function<bool(PaintContext&)>;
// Registers a painter for a view kind; the latest registration for a kind is tried first.
void registerPainter(const std::string& kind, Painter painter);
// Registers a painter that paints over a view's subviews (scrollers and borders of scroll views).
void registerOverlayPainter(const std::string& kind, Painter painter);
// True when some painter is registered for the kind.
bool hasPainter(const std::string& kind);

// How a window is drawn: at a scale (1, or 2 for high-resolution screens), with or without its title bar.
struct RenderOptions {
  double scale = 1;
  bool titleBar = true;
};

// The height of the title bar drawn above the content at scale 1.
constexpr double kTitleBarHeight = 32;

// Paints the whole window.
Image renderWindow(ui::Window& window, double scale);
Image renderWindow(ui::Window& window, const RenderOptions& options);
// Repaints only the window-content rectangle of an earlier full paint with the same options (a
// view that changed); returns the number of views painted.
int repaintRect(Image& image, ui::Window& window, ui::Rect damage, const RenderOptions& options);
// Writes the image as a PNG file, through a temporary name renamed into place.
bool writePng(const Image& image, const std::string& path, std::string* error);
// Paints the window and writes it as a PNG file.
bool renderWindowToPng(ui::Window& window, double scale, const std::string& path, std::string* error);

// Image files the windows name, looked up in the registered resource folders; null when missing.
// The surface is cached and owned by the renderer.
cairo_surface_t* namedImage(const std::string& name);
// Adds a folder where named images are looked for (a bundle's resources folder).
void addImageFolder(const std::string& folder);
// The path of a named image among the folders, or empty.
std::string findImage(const std::string& name);

}  // namespace render
