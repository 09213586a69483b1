// Core Graphics images: colour spaces, data providers over caller memory, images from PNG files
// and buffers, bitmap contexts over caller buffers, and the views that show images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "carbon/CarbonDrawing.h"

struct CGColorSpace;
struct CGDataProvider;
struct CGImageSource;
using CGColorSpaceRef = CGColorSpace*;
using CGDataProviderRef = CGDataProvider*;
using CGImageSourceRef = CGImageSource*;

// Bitmap layout: where alpha is (or the unused byte), and the byte order of 32-bit pixels.
using CGBitmapInfo = UInt32;
using CGImageAlphaInfo = UInt32;
constexpr CGImageAlphaInfo kCGImageAlphaNone = 0, kCGImageAlphaPremultipliedLast = 1,
                           kCGImageAlphaPremultipliedFirst = 2, kCGImageAlphaLast = 3, kCGImageAlphaFirst = 4,
                           kCGImageAlphaNoneSkipLast = 5, kCGImageAlphaNoneSkipFirst = 6;
constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F, kCGBitmapByteOrderMask = 0x7000,
                       kCGBitmapByteOrderDefault = 0, kCGBitmapByteOrder32Little = 2u << 12,
                       kCGBitmapByteOrder32Big = 4u << 12;
using CGColorRenderingIntent = int;
constexpr CGColorRenderingIntent kCGRenderingIntentDefault = 0;

// Colour spaces: grey (one component) or RGB (three); "generic" RGB is the same here.
extern const char* const kCGColorSpaceGenericRGB;
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceCreateDeviceGray();
CGColorSpaceRef CGColorSpaceCreateWithName(const char* name);
std::size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef s);
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef s);
void CGColorSpaceRelease(CGColorSpaceRef s);

// A provider over the caller's memory, not copied; release (if any) runs when the last user is gone.
using CGDataProviderReleaseDataCallback = void (*)(void* info, const void* data, std::size_t size);
CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, std::size_t size,
                                               CGDataProviderReleaseDataCallback release);
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef p);
void CGDataProviderRelease(CGDataProviderRef p);
// A copy of the provider's bytes.
std::vector<UInt8> CGDataProviderCopyData(CGDataProviderRef p);

// An image over a provider: 8 bits per component, grey or RGB with or without alpha. Null when the
// layout is not one of those or the provider holds fewer bytes than the rows need.
CGImageRef CGImageCreate(std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                         std::size_t bitsPerPixel, std::size_t bytesPerRow, CGColorSpaceRef space,
                         CGBitmapInfo info, CGDataProviderRef provider, const CGFloat* decode,
                         bool shouldInterpolate, CGColorRenderingIntent intent);
CGImageRef CGImageRetain(CGImageRef i);
void CGImageRelease(CGImageRef i);
std::size_t CGImageGetWidth(CGImageRef i);
std::size_t CGImageGetHeight(CGImageRef i);
std::size_t CGImageGetBitsPerComponent(CGImageRef i);
std::size_t CGImageGetBitsPerPixel(CGImageRef i);
std::size_t CGImageGetBytesPerRow(CGImageRef i);
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef i);
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef i);
CGColorSpaceRef CGImageGetColorSpace(CGImageRef i);
CGDataProviderRef CGImageGetDataProvider(CGImageRef i);

// Image files (PNG) by path or "file://" URL; a source holds one image, at index 0. PNG images come
// with 8 bits per component: grey, RGB, or RGB with alpha (not premultiplied).
CGImageSourceRef CGImageSourceCreateWithURL(const std::string& url, const void* options);
std::size_t CGImageSourceGetCount(CGImageSourceRef s);
CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef s, std::size_t index, const void* options);
void CGImageSourceRelease(CGImageSourceRef s);

// A bitmap context paints into the caller's buffer (or its own when data is null): RGB with
// 32 bits per pixel and premultiplied or skipped alpha, or 8-bit grey without alpha. Origin at the
// bottom left, as in the images it makes. bytesPerRow 0: the rows are packed.
CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height,
                                   std::size_t bitsPerComponent, std::size_t bytesPerRow,
                                   CGColorSpaceRef space, CGBitmapInfo info);
// An image of what the context holds now (a copy).
CGImageRef CGBitmapContextCreateImage(CGContextRef c);
void* CGBitmapContextGetData(CGContextRef c);
std::size_t CGBitmapContextGetWidth(CGContextRef c);
std::size_t CGBitmapContextGetHeight(CGContextRef c);
std::size_t CGBitmapContextGetBytesPerRow(CGContextRef c);

// Image views show their image scaled to their bounds; the view keeps a reference.
OSStatus HIImageViewSetImage(HIViewRef v, CGImageRef image);
// The image a view shows (image view or bevel button), or null; not retained.
CGImageRef HIImageViewGetImage(HIViewRef v);

// Bevel button content: a CGImage drawn centred on the button.
using ControlContentType = SInt16;
constexpr ControlContentType kControlContentTextOnly = 0, kControlContentCGImageRef = 134;
struct ControlButtonContentInfo {
  ControlContentType contentType = kControlContentTextOnly;
  union {
    CGImageRef imageRef;
  } u{};
};
OSStatus SetBevelButtonContentInfo(ControlRef c, const ControlButtonContentInfo* content);

namespace carbon {
// The file an image was read from ("" for images over buffers), for tests and the robot.
std::string ImageSourcePath(CGImageRef i);
}  // namespace carbon
