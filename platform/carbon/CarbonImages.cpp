// Images over caller memory and from PNG files (libpng), bitmap contexts over caller buffers
// painted through cairo, and the images that image views and bevel buttons show.
#include "carbon/CarbonImages.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "GraphicsInternal.h"

// Holds pixels in reference-counted images, decodes PNG files into them, and lets cairo paint into
// bitmap buffers. layoutOf is the common ground: it turns a component count and bitmap flags into
// byte offsets, which image creation, context creation and the pixel loops all use. A context
// whose memory cairo can use directly is painted in place; others have a shadow surface that
// BeginPainting fills from the buffer and EndPainting copies back, so drawing must happen between
// those two calls. Images set on controls live in one map that owns a reference to each.
const char* const kCGColorSpaceGenericRGB = "kCGColorSpaceGenericRGB";

namespace {

// Where the channels of one pixel are, as byte offsets (-1: none).
struct Layout {
  std::size_t bytes = 0;  // per pixel
  // For grey, r, g and b name the same byte, so loops that read pixels need no separate grey case.
  int r = -1, g = -1, b = -1, a = -1;
  bool premultiplied = false;
};

// The layouts of 8-bit components: grey or RGB, alpha or a skipped byte first or last; 32-bit
// pixels in either byte order, others in memory order only.
bool layoutOf(std::size_t components, CGBitmapInfo info, std::size_t bitsPerPixel, Layout* out) {
  CGImageAlphaInfo alpha = info & kCGBitmapAlphaInfoMask;
  CGBitmapInfo order = info & kCGBitmapByteOrderMask;
  // The alpha values run from 0 to kCGImageAlphaNoneSkipFirst, so anything above it is an
  // undefined code.
  if (alpha > kCGImageAlphaNoneSkipFirst || (components != 1 && components != 3)) return false;
  bool first = alpha == kCGImageAlphaFirst || alpha == kCGImageAlphaPremultipliedFirst ||
               alpha == kCGImageAlphaNoneSkipFirst;
  bool hasByte = alpha != kCGImageAlphaNone;
  bool isAlpha = hasByte && alpha != kCGImageAlphaNoneSkipFirst && alpha != kCGImageAlphaNoneSkipLast;
  Layout l;
  l.bytes = components + (hasByte ? 1 : 0);
  // The pixel size must match exactly: RGB takes 24 bits, RGB with an alpha or skipped byte 32,
  // grey 8, grey with such a byte 16.
  if (bitsPerPixel != 8 * l.bytes) return false;
  if (order != kCGBitmapByteOrderDefault &&
      !(l.bytes == 4 && (order == kCGBitmapByteOrder32Big || order == kCGBitmapByteOrder32Little)))
    return false;
  // Colour starts after a leading alpha or skipped byte. RGB with alpha first gives a=0, r=1, g=2,
  // b=3; the little-endian flip below turns that into b=0, g=1, r=2, a=3.
  int base = first && hasByte ? 1 : 0;
  int extra = first ? 0 : static_cast<int>(components);
  if (components == 3) {
    l.r = base, l.g = base + 1, l.b = base + 2;
  } else {
    l.r = l.g = l.b = base;
  }
  // A skipped byte leaves the offset at -1, which the pixel loops take as fully opaque.
  if (isAlpha) l.a = extra;
  l.premultiplied = alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaPremultipliedLast;
  if (order == kCGBitmapByteOrder32Little) {
    auto flip = [](int& o) {
      // Without the test, an absent alpha of -1 would become offset 4, inside the next pixel.
      if (o >= 0) o = 3 - o;
    };
    flip(l.r), flip(l.g), flip(l.b), flip(l.a);
  }
  *out = l;
  return true;
}

// Adding 127 rounds to the nearest value: v=200 with a=128 gives 25727 / 255 = 100. With a=255 v
// comes back unchanged, and with a=0 the result is 0.
std::uint32_t premultiply(unsigned v, unsigned a) { return (v * a + 127) / 255; }

// Packs cairo's native premultiplied pixel.
std::uint32_t pack(unsigned a, unsigned r, unsigned g, unsigned b) {
  // The value is a native 32-bit word, so the order of its bytes in memory follows the machine;
  // cairo defines its formats the same way.
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Contexts with their pixels in cairo's own layout are painted in place.
bool cairoLayout(CGBitmapInfo info, cairo_format_t* format) {
  // On a big-endian machine cairo's word starts with alpha in memory, so the little-endian layouts
  // below would not match it.
  if constexpr (std::endian::native != std::endian::little) return false;
  // The whole flag word is compared, so any further bit sends the context through the shadow
  // surface instead.
  if (info == (kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little)) {
    *format = CAIRO_FORMAT_ARGB32;
    return true;
  }
  if (info == (kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little)) {
    *format = CAIRO_FORMAT_RGB24;
    return true;
  }
  return false;
}

// What image views and bevel buttons show; the images are released with the views, or when the
// program ends or the library is unloaded (after which views going away find nothing).
struct Content {
  // The slot owns one reference, taken in setContent and given back when the image is replaced,
  // forgotten, or the map is destroyed.
  CGImageRef image = nullptr;
  bool centred = false;
};
// A plain bool has no destructor, so it can still be read after the map is gone.
bool g_contentsGone = false;
struct Contents : std::map<ControlRef, Content> {
  ~Contents() {
    for (auto& [c, content] : *this) CGImageRelease(content.image);
    g_contentsGone = true;
  }
};
// The map is built on first use. ViewContentImage and ForgetViewContent test g_contentsGone before
// coming here, because a call after its destruction would touch a dead map.
Contents& contents() {
  static Contents m;
  return m;
}

OSStatus setContent(ControlRef c, CGImageRef image, bool centred) {
  ui::View* v = carbon::ViewOf(c);
  if (!v || !v->superview()) return errUnknownControl;
  // The new image is retained before the old one is released; setting the same image again could
  // otherwise delete it in between. A null image passes through both calls and leaves an empty
  // slot.
  CGImageRetain(image);
  // A control seen for the first time gets a slot with a null image, which the release below
  // ignores.
  Content& slot = contents()[c];
  CGImageRelease(slot.image);
  slot = {image, centred};
  HIViewSetNeedsDisplay(c, true);
  return noErr;
}

std::string pathOfURL(const std::string& url) {
  std::string s = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
  if (url.rfind("file://localhost/", 0) == 0) s = url.substr(16);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it is, so stoi is never given text
    // it would throw on. The casts are needed because isxdigit is undefined for negative chars.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Larger files are refused before anything is allocated for their pixels.
constexpr png_uint_32 kMaxSide = 32768;
// 512 MiB, also the limit for a buffer that a bitmap context allocates for itself.
constexpr std::size_t kMaxImageBytes = std::size_t{512} << 20;

// libpng requires that an error handler does not return; this one jumps to the setjmp in readPNG.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}
// Pairs with the malloc in readPNG, whose pixels pass to a data provider.
void freePixels(void*, const void* data, std::size_t) { std::free(const_cast<void*>(data)); }

// Leaves the file positioned after the eight signature bytes, which readPNG has to tell libpng
// about. A shorter file counts as no PNG.
bool hasPNGSignature(std::FILE* f) {
  unsigned char sig[8];
  return std::fread(sig, 1, sizeof sig, f) == sizeof sig && png_sig_cmp(sig, 0, sizeof sig) == 0;
}

// Decodes with 8 bits per component, values as stored (no gamma change): palettes and low bit
// depths expanded, transparency as alpha, grey with alpha as RGB with alpha, 16 bits scaled.
// Only plain locals live across the decoder's jumps.
CGImageRef readPNG(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  if (!hasPNGSignature(f)) {
    std::fclose(f);
    return nullptr;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // These two are assigned after setjmp, so without volatile their values would be indeterminate
  // after a jump and the cleanup could free the wrong address.
  UInt8* volatile pixels = nullptr;
  png_bytep* volatile rows = nullptr;
  // One cleanup serves both a failed setup and every later jump, whether from libpng or from the
  // checks below. Freeing a null pointer does nothing, so it works at any stage.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::free(pixels);
    std::free(rows);
    std::fclose(f);
    return nullptr;
  }
  png_init_io(png, f);
  png_set_sig_bytes(png, 8);
  // Makes png_read_info itself fail on an oversized header.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // Colour type and transparency are read before png_read_update_info, which changes them to
  // describe the converted output.
  int type = png_get_color_type(png, info);
  bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  png_set_scale_16(png);
  // Expanded grey with transparency would have two channels, which the check below refuses; as RGB
  // with alpha it has four.
  if (type == PNG_COLOR_TYPE_GRAY_ALPHA || (type == PNG_COLOR_TYPE_GRAY && transparency))
    png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  // From here the channel count and row size describe the converted rows, not the file's.
  png_read_update_info(png, info);
  std::size_t channels = png_get_channels(png, info), rowBytes = png_get_rowbytes(png, info);
  // Equal row sizes confirm one byte per component with no padding. An RGBA image of 32768 by 4096
  // takes exactly 512 MiB and still passes.
  if ((channels != 1 && channels != 3 && channels != 4) || rowBytes != width * channels ||
      rowBytes * height > kMaxImageBytes)
    png_longjmp(png, 1);
  pixels = static_cast<UInt8*>(std::malloc(rowBytes * height));
  rows = static_cast<png_bytep*>(std::malloc(height * sizeof(png_bytep)));
  if (!pixels || !rows) png_longjmp(png, 1);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + y * rowBytes;
  png_read_image(png, rows);
  // Reads the chunks after the pixels, so an error there also rejects the image.
  png_read_end(png, nullptr);
  // No libpng call follows, so nothing can jump to the cleanup any more and each resource is let
  // go here once.
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(rows);
  std::fclose(f);
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels, rowBytes * height, freePixels);
  CGColorSpaceRef space = channels == 1 ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(width, height, 8, 8 * channels, rowBytes, space,
                                   channels == 4 ? kCGImageAlphaLast : kCGImageAlphaNone, provider, nullptr,
                                   false, kCGRenderingIntentDefault);
  // The image holds its own references by now. If its creation failed, dropping the provider is
  // what frees the pixels.
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  if (image) image->path = path;
  return image;
}

}  // namespace

// ---- colour spaces ----

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return new CGColorSpace; }

CGColorSpaceRef CGColorSpaceCreateDeviceGray() {
  auto* s = new CGColorSpace;
  s->components = 1;
  return s;
}

CGColorSpaceRef CGColorSpaceCreateWithName(const char* name) {
  // The pointer test is a shortcut; the same text at another address also matches.
  if (name && (name == kCGColorSpaceGenericRGB || std::strcmp(name, kCGColorSpaceGenericRGB) == 0))
    return CGColorSpaceCreateDeviceRGB();
  return nullptr;
}

std::size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef s) { return s ? s->components : 0; }

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef s) {
  if (s) ++s->refs;
  return s;
}

void CGColorSpaceRelease(CGColorSpaceRef s) {
  if (s && --s->refs == 0) delete s;
}

// ---- data providers ----

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, std::size_t size,
                                               CGDataProviderReleaseDataCallback release) {
  // A null pointer is accepted only with size 0. On this refusal the release callback does not
  // run.
  if (!data && size) return nullptr;
  auto* p = new CGDataProvider;
  p->data = static_cast<const UInt8*>(data);
  p->size = size;
  p->info = info;
  p->release = release;
  return p;
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef p) {
  if (p) ++p->refs;
  return p;
}

void CGDataProviderRelease(CGDataProviderRef p) {
  if (p && --p->refs == 0) delete p;
}

std::vector<UInt8> CGDataProviderCopyData(CGDataProviderRef p) {
  if (!p || !p->data) return {};
  return std::vector<UInt8>(p->data, p->data + p->size);
}

// ---- images ----

CGImageRef CGImageCreate(std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                         std::size_t bitsPerPixel, std::size_t bytesPerRow, CGColorSpaceRef space,
                         CGBitmapInfo info, CGDataProviderRef provider, const CGFloat* decode, bool,
                         CGColorRenderingIntent) {
  Layout l;
  // Decode arrays are not supported and make the call fail, while the interpolation flag and
  // rendering intent are ignored.
  if (!width || !height || bitsPerComponent != 8 || !space || !provider || decode ||
      !layoutOf(space->components, info, bitsPerPixel, &l))
    return nullptr;
  // The last row needs only its pixels, not its padding: 10 RGB pixels at 32 bytes per row and 4
  // rows need 3 * 32 + 30 = 126 bytes. Each step is checked for overflow, since a wrapped total
  // would let a small provider pass.
  std::size_t rowUsed = 0, rows = 0, need = 0;
  if (__builtin_mul_overflow(width, l.bytes, &rowUsed) || bytesPerRow < rowUsed ||
      __builtin_mul_overflow(bytesPerRow, height - 1, &rows) ||
      __builtin_add_overflow(rows, rowUsed, &need) || provider->size < need)
    return nullptr;
  auto* i = new CGImage;
  i->width = width;
  i->height = height;
  i->bitsPerComponent = bitsPerComponent;
  i->bitsPerPixel = bitsPerPixel;
  i->bytesPerRow = bytesPerRow;
  i->info = info;
  // The image takes its own references, so the caller may release the space and provider straight
  // afterwards.
  i->space = CGColorSpaceRetain(space);
  i->provider = CGDataProviderRetain(provider);
  return i;
}

CGImageRef CGImageRetain(CGImageRef i) {
  if (i) ++i->refs;
  return i;
}

void CGImageRelease(CGImageRef i) {
  if (i && --i->refs == 0) delete i;
}

std::size_t CGImageGetWidth(CGImageRef i) { return i ? i->width : 0; }
std::size_t CGImageGetHeight(CGImageRef i) { return i ? i->height : 0; }
std::size_t CGImageGetBitsPerComponent(CGImageRef i) { return i ? i->bitsPerComponent : 0; }
std::size_t CGImageGetBitsPerPixel(CGImageRef i) { return i ? i->bitsPerPixel : 0; }
std::size_t CGImageGetBytesPerRow(CGImageRef i) { return i ? i->bytesPerRow : 0; }
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef i) { return i ? i->info : 0; }
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef i) { return i ? i->info & kCGBitmapAlphaInfoMask : 0; }
// Borrowed, as is the provider below: a caller that keeps either beyond the image's life must
// retain it.
CGColorSpaceRef CGImageGetColorSpace(CGImageRef i) { return i ? i->space : nullptr; }
CGDataProviderRef CGImageGetDataProvider(CGImageRef i) { return i ? i->provider : nullptr; }

// ---- image files ----

CGImageSourceRef CGImageSourceCreateWithURL(const std::string& url, const void*) {
  if (url.empty()) return nullptr;
  auto* s = new CGImageSource;
  // The file is not opened here; a missing one shows later as a count of 0 and a null image.
  s->path = pathOfURL(url);
  return s;
}

// Looks only at the signature, so a damaged PNG can count as 1 and still fail to decode.
std::size_t CGImageSourceGetCount(CGImageSourceRef s) {
  if (!s) return 0;
  std::FILE* f = std::fopen(s->path.c_str(), "rb");
  if (!f) return 0;
  bool png = hasPNGSignature(f);
  std::fclose(f);
  return png ? 1 : 0;
}

// Each call decodes the file again and gives a new image that the caller releases.
CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef s, std::size_t index, const void*) {
  return s && index == 0 ? readPNG(s->path) : nullptr;
}

void CGImageSourceRelease(CGImageSourceRef s) {
  if (s && --s->refs == 0) delete s;
}

// ---- bitmap contexts ----

CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height,
                                   std::size_t bitsPerComponent, std::size_t bytesPerRow,
                                   CGColorSpaceRef space, CGBitmapInfo info) {
  Layout l;
  if (!width || !height || width > kMaxSide || height > kMaxSide || bitsPerComponent != 8 || !space)
    return nullptr;
  CGImageAlphaInfo alpha = info & kCGBitmapAlphaInfoMask;
  // Plain, non-premultiplied alpha is refused because cairo works on premultiplied pixels and the
  // shadow copies convert nothing.
  bool supported =
      space->components == 3
          ? (alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaPremultipliedLast ||
             alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast)
          : alpha == kCGImageAlphaNone;
  std::size_t bpp = space->components == 3 ? 32 : 8;
  if (!supported || !layoutOf(space->components, info, bpp, &l)) return nullptr;
  if (bytesPerRow == 0) bytesPerRow = width * l.bytes;
  std::size_t total = 0;
  // Cairo takes the stride as an int, hence the upper bound. A caller's buffer must hold
  // bytesPerRow * height bytes; its size is not a parameter, so it cannot be checked here.
  if (bytesPerRow < width * l.bytes || bytesPerRow > static_cast<std::size_t>(INT32_MAX) ||
      __builtin_mul_overflow(bytesPerRow, height, &total) || (!data && total > kMaxImageBytes))
    return nullptr;
  auto* c = new CGContext;
  c->width = width;
  c->height = height;
  c->bytesPerRow = bytesPerRow;
  c->space = CGColorSpaceRetain(space);
  c->info = info;
  if (data) {
    c->data = static_cast<UInt8*>(data);
  } else {
    c->ownBuffer.assign(total, 0);
    // The pointer goes into the vector, which must therefore not be resized while the context
    // lives.
    c->data = c->ownBuffer.data();
  }
  cairo_format_t format = CAIRO_FORMAT_ARGB32;
  int w = static_cast<int>(width), h = static_cast<int>(height);
  // Cairo reads pixels as 32-bit words, so both the start and the row length must be multiples of
  // four bytes.
  c->direct = cairoLayout(info, &format) && bytesPerRow % 4 == 0 &&
              reinterpret_cast<std::uintptr_t>(c->data) % alignof(std::uint32_t) == 0;
  if (c->direct) {
    c->surface = cairo_image_surface_create_for_data(c->data, format, w, h, static_cast<int>(bytesPerRow));
  } else {
    // Grey and skipped-alpha contexts have no alpha offset and get a surface without alpha.
    bool opaque = l.a < 0;
    c->surface = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h);
  }
  // A failed surface gives a cairo context in an error state, so the one status check covers both.
  c->cr = cairo_create(c->surface);
  if (cairo_status(c->cr) != CAIRO_STATUS_SUCCESS) {
    CGContextRelease(c);
    return nullptr;
  }
  // Origin at the bottom left; lines one unit wide.
  cairo_translate(c->cr, 0, static_cast<double>(height));
  // Together with the translation before it, this maps y to height - y: in a context 100 high, y=0
  // lands on the bottom edge at device 100. Swapping the two calls would move the drawing out of
  // the buffer.
  cairo_scale(c->cr, 1, -1);
  cairo_set_line_width(c->cr, 1);
  return c;
}

CGImageRef CGBitmapContextCreateImage(CGContextRef c) {
  // A window's context has no surface of its own and gives no image.
  if (!c || !c->surface) return nullptr;
  auto* provider = new CGDataProvider;
  // Copies the rows with their padding, so bytesPerRow stays valid for the image and later
  // painting does not change it.
  provider->owned.assign(c->data, c->data + c->bytesPerRow * c->height);
  // Taken after the assignment, which allocates the storage the pointer refers to.
  provider->data = provider->owned.data();
  provider->size = provider->owned.size();
  CGImageRef image = CGImageCreate(c->width, c->height, 8, c->space->components == 3 ? 32 : 8, c->bytesPerRow,
                                   c->space, c->info, provider, nullptr, false, kCGRenderingIntentDefault);
  CGDataProviderRelease(provider);
  return image;
}

void* CGBitmapContextGetData(CGContextRef c) { return c ? c->data : nullptr; }
std::size_t CGBitmapContextGetWidth(CGContextRef c) { return c ? c->width : 0; }
std::size_t CGBitmapContextGetHeight(CGContextRef c) { return c ? c->height : 0; }
std::size_t CGBitmapContextGetBytesPerRow(CGContextRef c) { return c ? c->bytesPerRow : 0; }

// ---- views ----

OSStatus HIImageViewSetImage(HIViewRef v, CGImageRef image) { return setContent(v, image, false); }

CGImageRef HIImageViewGetImage(HIViewRef v) {
  auto it = contents().find(v);
  // An entry in the map is not enough: the control must also still have a view.
  return it != contents().end() && carbon::ViewOf(v) ? it->second.image : nullptr;
}

OSStatus SetBevelButtonContentInfo(ControlRef c, const ControlButtonContentInfo* content) {
  if (!content) return paramErr;
  // Going back to text puts a null image in the slot, which releases the one shown before.
  if (content->contentType == kControlContentTextOnly) return setContent(c, nullptr, true);
  // The union is read only once the type says it holds an image; other types leave the present
  // content alone.
  if (content->contentType != kControlContentCGImageRef) return errDataNotSupported;
  return setContent(c, content->u.imageRef, true);
}

namespace carbon {

std::string ImageSourcePath(CGImageRef i) { return i ? i->path : std::string(); }

namespace internal {

void BeginPainting(CGContext* c) {
  if (!c->surface) return;  // a window's context: the renderer owns the surface
  if (c->direct) {
    // The caller may have written to the buffer since the last painting, and cairo must not rely
    // on what it knew of the pixels.
    cairo_surface_mark_dirty(c->surface);
    return;
  }
  Layout l;
  // The result needs no check, since CGBitmapContextCreate accepted the same space, flags and
  // pixel size.
  layoutOf(c->space->components, c->info, c->space->components == 3 ? 32 : 8, &l);
  // Cairo has to finish pending drawing before its pixels are accessed directly, and is told of
  // the changes after the loop.
  cairo_surface_flush(c->surface);
  UInt8* shadow = cairo_image_surface_get_data(c->surface);
  int stride = cairo_image_surface_get_stride(c->surface);
  for (std::size_t y = 0; y < c->height; ++y) {
    const UInt8* in = c->data + y * c->bytesPerRow;
    // Buffer and shadow each have their own row length, so both row starts are computed anew.
    auto* out = reinterpret_cast<std::uint32_t*>(shadow + y * static_cast<std::size_t>(stride));
    for (std::size_t x = 0; x < c->width; ++x, in += l.bytes) {
      unsigned a = l.a >= 0 ? in[l.a] : 255;
      // Taken as they are, so that pixels no call paints come back unchanged.
      out[x] = pack(a, in[l.r], in[l.g], in[l.b]);
    }
  }
  cairo_surface_mark_dirty(c->surface);
}

void EndPainting(CGContext* c) {
  if (!c->surface) return;
  // Needed for direct contexts too: pending drawing reaches the caller's memory only with the
  // flush.
  cairo_surface_flush(c->surface);
  if (c->direct) return;
  Layout l;
  layoutOf(c->space->components, c->info, c->space->components == 3 ? 32 : 8, &l);
  const UInt8* shadow = cairo_image_surface_get_data(c->surface);
  int stride = cairo_image_surface_get_stride(c->surface);
  bool grey = c->space->components == 1;
  for (std::size_t y = 0; y < c->height; ++y) {
    UInt8* out = c->data + y * c->bytesPerRow;
    const auto* in = reinterpret_cast<const std::uint32_t*>(shadow + y * static_cast<std::size_t>(stride));
    for (std::size_t x = 0; x < c->width; ++x, out += l.bytes) {
      std::uint32_t p = in[x];
      unsigned a = l.a >= 0 ? p >> 24 : 255, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (grey) {
        // The weights add up to 1000 and 500 rounds, so an unpainted grey pixel returns to its own
        // value; pure red gives 76745 / 1000 = 76.
        out[l.r] = static_cast<UInt8>((r * 299 + g * 587 + b * 114 + 500) / 1000);
        continue;
      }
      out[l.r] = static_cast<UInt8>(r), out[l.g] = static_cast<UInt8>(g), out[l.b] = static_cast<UInt8>(b);
      // The unused byte of a skipped-alpha layout is left as the caller had it.
      if (l.a >= 0) out[l.a] = static_cast<UInt8>(a);
    }
  }
}

cairo_surface_t* SurfaceOf(CGImageRef image) {
  Layout l;
  if (!image || !layoutOf(image->space->components, image->info, image->bitsPerPixel, &l)) return nullptr;
  int w = static_cast<int>(image->width), h = static_cast<int>(image->height);
  // The surface has alpha even for opaque images, whose pixels are filled with 255. The caller
  // owns the result and must destroy it.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  UInt8* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (std::size_t y = 0; y < image->height; ++y) {
    const UInt8* in = image->provider->data + y * image->bytesPerRow;
    auto* out = reinterpret_cast<std::uint32_t*>(data + y * static_cast<std::size_t>(stride));
    for (std::size_t x = 0; x < image->width; ++x, in += l.bytes) {
      unsigned a = l.a >= 0 ? in[l.a] : 255;
      unsigned r = in[l.r], g = in[l.g], b = in[l.b];
      // A premultiplied colour may not exceed its alpha, so stray values are clamped: r=180 with
      // a=100 becomes 100.
      if (l.premultiplied)
        out[x] = pack(a, std::min(r, a), std::min(g, a), std::min(b, a));
      else
        out[x] = pack(a, premultiply(r, a), premultiply(g, a), premultiply(b, a));
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The image is borrowed from the map. The centred flag is written only when an entry exists, and
// that entry may still hold a null image.
CGImageRef ViewContentImage(ControlRef c, bool* centred) {
  if (g_contentsGone) return nullptr;
  auto it = contents().find(c);
  if (it == contents().end()) return nullptr;
  *centred = it->second.centred;
  return it->second.image;
}

void ForgetViewContent(ControlRef c) {
  // The map's destructor has already released every image by then, so there is nothing left to do.
  if (g_contentsGone) return;
  auto it = contents().find(c);
  if (it == contents().end()) return;
  // Erasing the entry does not drop its reference, so the release must come first, while the
  // pointer is still at hand.
  CGImageRelease(it->second.image);
  contents().erase(it);
}

}  // namespace internal
}  // namespace carbon
