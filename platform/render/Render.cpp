// The renderer's frame: painter registry, the walk over a window's views, images and PNG files.
#include "render/Render.h"

#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "imageio/ImageIO.h"
#include "render/Painters.h"
#include "render/Theme.h"

namespace render {

namespace {

// A static inside a function is built on first use, so registration works from other static
// initialisers too. Each kind's list is kept in order of registration, and runPainters reads it
// from the back.
std::map<std::string, std::vector<Painter>>& painters() {
  static std::map<std::string, std::vector<Painter>> p;
  return p;
}

// Kept apart from the painters because these run after a view's subviews, on top of them.
std::map<std::string, std::vector<Painter>>& overlays() {
  static std::map<std::string, std::vector<Painter>> p;
  return p;
}

// Runs the latest painter of the kind that takes the view, clipped.
void runPainters(std::map<std::string, std::vector<Painter>>& table, PaintContext& pc, ui::Rect clip) {
  // A kind with no entry draws nothing here; paintTree still visits its subviews.
  auto it = table.find(pc.view.kind());
  if (it == table.end()) return;
  // A painter must not register another for its own kind while it runs: push_back may move the
  // list under this iterator.
  for (auto p = it->second.rbegin(); p != it->second.rend(); ++p) {
    // Saved and restored around each painter, so its clip, colours and transforms don't reach the
    // next one.
    cairo_save(pc.cr);
    cairo_rectangle(pc.cr, clip.x, clip.y, clip.width, clip.height);
    cairo_clip(pc.cr);
    bool done = (*p)(pc);
    cairo_restore(pc.cr);
    // A painter that returns false passes the view to the next older one, but whatever it has
    // already drawn stays.
    if (done) break;
  }
}

// The registration inside must not call back here, as call_once can't be re-entered on the same
// flag.
void ensureBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] { registerBuiltinPainters(); });
}

// Strict comparisons: a view that only touches the edge of the clip doesn't count as inside it.
bool intersects(ui::Rect a, ui::Rect b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

ui::Rect intersection(ui::Rect a, ui::Rect b) {
  double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Separate rectangles give a size of zero, not a negative one: 0 to 10 against 20 to 30 would
  // otherwise have a width of -10.
  return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

// Paints the view and its subviews inside the clip (window content coordinates); counts the views.
int paintTree(cairo_t* cr, double scale, ui::Window& w, const ui::View& v, ui::Rect clip, bool enabled) {
  // A hidden view takes its whole subtree with it, and none of those views are counted.
  if (v.isHidden()) return 0;
  // The content view has no superview; it stands for the whole content area at the origin.
  ui::Rect rect = v.superview() ? v.frameInWindow() : ui::Rect{0, 0, w.frame().width, w.frame().height};
  if (!intersects(rect, clip) && v.superview()) return 0;
  // Passed down to the subviews, so a disabled container disables all it holds.
  enabled = enabled && v.isEnabled();
  int count = 0;
  PaintContext pc{cr, scale, v, rect, enabled, w.firstResponder() == &v};
  // The painter's clip is the damaged part of the window: a focus ring may reach past the view.
  if (v.superview()) {
    // The content view is neither painted nor counted, because paint has already laid down the
    // window background.
    runPainters(painters(), pc, clip);
    ++count;
  }
  // Subviews stay inside their superview.
  ui::Rect inner = v.superview() ? intersection(clip, rect) : clip;
  // Later subviews are drawn over earlier ones. The clip narrows at each level, so a view can't
  // draw outside any superview below the content view.
  for (const auto& child : v.subviews()) count += paintTree(cr, scale, w, *child, inner, enabled);
  // Runs after the subviews, so scrollers and frames lie over the document.
  if (v.superview()) runPainters(overlays(), pc, clip);
  return count;
}

// The clip is in content coordinates, with y 0 just below the title bar and the bar itself at
// negative y.
int paint(cairo_t* cr, ui::Window& w, ui::Rect clip, const RenderOptions& o) {
  double top = o.titleBar ? kTitleBarHeight : 0;
  cairo_save(cr);
  cairo_scale(cr, o.scale, o.scale);
  // Translating after scaling means the offset is in window units: at scale 2 the content starts
  // twice the bar's height down in pixels.
  cairo_translate(cr, 0, top);
  // Drawn before the clip is set, since the bar lies above the area that the clip allows.
  if (o.titleBar && clip.y < 0) theme::titleBar(cr, w.frame().width, w.title(), w.style() != "panel");
  cairo_rectangle(cr, clip.x, std::max(clip.y, 0.0), clip.width, clip.height);
  cairo_clip(cr);
  theme::setColour(cr, theme::kWindowBg);
  cairo_paint(cr);
  int n = paintTree(cr, o.scale, w, w.contentView(), clip, true);
  cairo_restore(cr);
  return n;
}

std::vector<std::string>& imageFolders() {
  static std::vector<std::string> f;
  return f;
}

// Reads an image file through imageio into a cairo surface (grey or RGB, with or without alpha).
cairo_surface_t* readThroughImageio(const std::string& path) {
  auto source = imageio::ImageSource::createWithURL(path);
  if (!source) return nullptr;
  imageio::ImageRef img = source->createImageAtIndex(0);
  if (!img || img->bitsPerComponent() != 8) return nullptr;
  // Without a colour space the pixels are taken as RGB; the check below admits only one or three
  // components.
  size_t comps = img->colorSpace() ? img->colorSpace()->numberOfComponents() : 3;
  size_t bpp = img->bitsPerPixel() / 8;
  if (comps != 1 && comps != 3) return nullptr;
  imageio::AlphaInfo a = img->alphaInfo();
  // Covers both real alpha and a filler byte in front, since either one shifts the colours by a
  // byte.
  bool first = a == imageio::AlphaInfo::First || a == imageio::AlphaInfo::PremultipliedFirst ||
               a == imageio::AlphaInfo::NoneSkipFirst;
  // The skip layouts have a fourth byte that isn't alpha, so those pixels are treated as opaque.
  bool hasAlpha = a != imageio::AlphaInfo::None && a != imageio::AlphaInfo::NoneSkipFirst &&
                  a != imageio::AlphaInfo::NoneSkipLast;
  bool premul = a == imageio::AlphaInfo::PremultipliedFirst || a == imageio::AlphaInfo::PremultipliedLast;
  // Larger than cairo's surfaces may be: no surface (and no pixel data) to write into.
  constexpr std::size_t kMaxSide = 32767;
  // Checked before the sizes are narrowed to int.
  if (img->width() > kMaxSide || img->height() > kMaxSide) return nullptr;
  int w = static_cast<int>(img->width()), h = static_cast<int>(img->height());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // On failure cairo returns a surface in an error state rather than null, so the status has to be
  // asked.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  unsigned char* out = cairo_image_surface_get_data(s);
  // Rows must be stepped by cairo's stride, which may be more than four bytes times the width.
  int stride = cairo_image_surface_get_stride(s);
  imageio::RowReader rows(*img);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = rows.next();
    // If the rows end early, the rest of the picture stays transparent, as cairo clears new image
    // surfaces.
    if (!row) break;
    auto* px = reinterpret_cast<std::uint32_t*>(out + y * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = row + x * bpp;
      // Colours start at byte 1 only when a leading alpha or filler byte is really there, that is,
      // when the pixel has more bytes than components.
      size_t c0 = first && bpp > comps ? 1 : 0;
      unsigned r = p[c0], g = comps == 3 ? p[c0 + 1] : r, b = comps == 3 ? p[c0 + 2] : r;
      unsigned al = hasAlpha ? (first ? p[0] : p[comps]) : 255;
      // Cairo's ARGB32 wants colours already multiplied by alpha: 200 at alpha 128 becomes 100.
      // Sources that are premultiplied are left alone.
      if (!premul) r = r * al / 255, g = g * al / 255, b = b * al / 255;
      // ARGB32 is defined as a 32-bit word in native byte order, so the word is composed by shifts
      // and not byte by byte.
      px[x] = (al << 24) | (r << 16) | (g << 8) | b;
    }
  }
  // Cairo must be told that the pixels were changed behind its back.
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

Image::Image(int width, int height)
    : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {}

Image::~Image() {
  if (m_surface) cairo_surface_destroy(m_surface);
}

// The old surface is released before the new one is taken, and the source is left empty so that
// only one image destroys it. The self test keeps an image from destroying the surface it is about
// to keep.
Image& Image::operator=(Image&& o) noexcept {
  if (this != &o) {
    if (m_surface) cairo_surface_destroy(m_surface);
    m_surface = o.m_surface;
    o.m_surface = nullptr;
  }
  return *this;
}

int Image::width() const { return m_surface ? cairo_image_surface_get_width(m_surface) : 0; }
int Image::height() const { return m_surface ? cairo_image_surface_get_height(m_surface) : 0; }

// Returns the premultiplied ARGB word. A point outside the image, or an empty image, gives 0, the
// same as a fully transparent pixel.
unsigned Image::pixel(int x, int y) const {
  if (!m_surface || x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  cairo_surface_flush(m_surface);
  const unsigned char* d = cairo_image_surface_get_data(m_surface);
  return *reinterpret_cast<const std::uint32_t*>(d + y * cairo_image_surface_get_stride(m_surface) + x * 4);
}

// Doesn't ensure the built-ins first, because registerBuiltinPainters itself comes through here.
void addBuiltinPainter(const std::string& kind, Painter painter) {
  painters()[kind].push_back(std::move(painter));
}

void registerPainter(const std::string& kind, Painter painter) {
  // The built-ins must be in the list first. Since the latest painter is tried first, built-ins
  // added after this one would take precedence over it.
  ensureBuiltins();
  addBuiltinPainter(kind, std::move(painter));
}

void addBuiltinOverlay(const std::string& kind, Painter painter) {
  overlays()[kind].push_back(std::move(painter));
}

void registerOverlayPainter(const std::string& kind, Painter painter) {
  ensureBuiltins();
  addBuiltinOverlay(kind, std::move(painter));
}

// Looks at painters only; a kind that has just an overlay gives false.
bool hasPainter(const std::string& kind) {
  ensureBuiltins();
  return painters().count(kind) != 0;
}

Image renderWindow(ui::Window& window, double scale) {
  return renderWindow(window, RenderOptions{scale, true});
}

// Alerts and sheets have no title bar.
RenderOptions optionsFor(const ui::Window& w, RenderOptions o) {
  // Overrides the caller's choice, so both renderWindow and repaintRect must pass through here to
  // agree on where the content starts.
  if (w.style() == "alert" || w.style() == "sheet") o.titleBar = false;
  return o;
}

Image renderWindow(ui::Window& window, const RenderOptions& given) {
  ensureBuiltins();
  RenderOptions o = optionsFor(window, given);
  double top = o.titleBar ? kTitleBarHeight : 0;
  // Rounded up so that a fractional size keeps its last partial pixel: 100.5 at scale 1 gives 101.
  Image image(static_cast<int>(std::ceil(window.frame().width * o.scale)),
              static_cast<int>(std::ceil((window.frame().height + top) * o.scale)));
  cairo_t* cr = cairo_create(image.surface());
  // The clip starts above the content by the bar's height, which makes paint draw the title bar
  // too.
  paint(cr, window, {0, -top, window.frame().width, window.frame().height + top}, o);
  cairo_destroy(cr);
  cairo_surface_flush(image.surface());
  return image;
}

// The image must come from renderWindow with the same options, as neither the scale nor the title
// bar is compared. Damage is in content coordinates; the result is the number of views painted.
int repaintRect(Image& image, ui::Window& window, ui::Rect damage, const RenderOptions& given) {
  ensureBuiltins();
  RenderOptions o = optionsFor(window, given);
  if (!image.valid()) return 0;
  cairo_t* cr = cairo_create(image.surface());
  double top = o.titleBar ? kTitleBarHeight : 0;
  // Whole device pixels, so that the edges of the repainted part blend as the full paint did.
  double left = std::floor(damage.x * o.scale) / o.scale;
  // Pixel rows are counted from the top of the image, so the bar's height is added before rounding
  // and taken off afterwards.
  double upper = std::floor((damage.y + top) * o.scale) / o.scale - top;
  // Far edges round up and near ones down: at scale 2, damage from 10.3 to 15.3 grows to 10 to
  // 15.5.
  double right = std::ceil((damage.x + damage.width) * o.scale) / o.scale;
  double lower = std::ceil((damage.y + damage.height + top) * o.scale) / o.scale - top;
  int n = paint(cr, window, {left, upper, right - left, lower - upper}, o);
  cairo_destroy(cr);
  cairo_surface_flush(image.surface());
  return n;
}

// The picture is written beside its destination and then renamed over it, so a failure leaves an
// earlier file at that path as it was. The error pointer may be null.
bool writePng(const Image& image, const std::string& path, std::string* error) {
  if (!image.valid()) {
    if (error) *error = "no image to write to \"" + path + "\"";
    return false;
  }
  // A temporary name of its own: two writers of one picture never write into each other's file.
  std::string temp = path + ".XXXXXX";
  // mkstemp replaces the X's in the string itself, so temp then holds the real name for the later
  // rename or removal.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    if (error) *error = "cannot write \"" + path + "\": no temporary file beside it";
    return false;
  }
  // Captures nothing, so that it converts to the plain function pointer cairo expects; the
  // descriptor travels through the closure argument. A write may take only part of the data, hence
  // the loop.
  auto toFd = [](void* closure, const unsigned char* data, unsigned int length) {
    int out = *static_cast<int*>(closure);
    while (length > 0) {
      ssize_t n = ::write(out, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
      data += n;
      length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_status_t st = cairo_surface_write_to_png_stream(image.surface(), toFd, &fd);
  // mkstemp makes the file readable by its owner only, so the usual picture permissions are set
  // here.
  bool ok = st == CAIRO_STATUS_SUCCESS && ::fchmod(fd, 0644) == 0;
  // The close stands on the left so that it runs even after an earlier failure; its own failure
  // also counts, as it can report a late write error.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    std::remove(temp.c_str());
    if (error)
      *error = "cannot write \"" + path +
               "\": " + (st != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(st) : "the file did not close");
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    if (error) *error = "cannot rename into \"" + path + "\"";
    return false;
  }
  return true;
}

bool renderWindowToPng(ui::Window& window, double scale, const std::string& path, std::string* error) {
  return writePng(renderWindow(window, scale), path, error);
}

// The order of adding is the order of searching; adding a folder again doesn't move it.
void addImageFolder(const std::string& folder) {
  for (const std::string& f : imageFolders())
    if (f == folder) return;
  imageFolders().push_back(folder);
}

std::string findImage(const std::string& name) {
  if (name.empty()) return {};
  for (const std::string& f : imageFolders()) {
    std::string p = f + "/" + name;
    // Opening the file tests that it can be read, not merely that it exists. The first folder that
    // has it wins.
    if (std::FILE* fp = std::fopen(p.c_str(), "rb")) {
      std::fclose(fp);
      return p;
    }
  }
  return {};
}

cairo_surface_t* namedImage(const std::string& name) {
  // The cache lives as long as the process, like the files it stands for.
  struct Cache : std::map<std::string, cairo_surface_t*> {
    ~Cache() {
      for (auto& [n, s] : *this)
        if (s) cairo_surface_destroy(s);
    }
  };
  static Cache cache;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  std::string path = findImage(name);
  cairo_surface_t* s = nullptr;
  if (!path.empty()) {
    // The test is case-sensitive, so a name ending in ".PNG" goes through imageio instead.
    bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    if (png) {
      s = cairo_image_surface_create_from_png(path.c_str());
      // An error surface is turned into null, so callers have a single test for "no image".
      if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        s = nullptr;
      }
    } else {
      s = readThroughImageio(path);
    }
  }
  // Failures are remembered as null too, so a missing image isn't searched for at every paint.
  // Folders must therefore be added before a name is first asked for.
  cache[name] = s;
  return s;
}

}  // namespace render
