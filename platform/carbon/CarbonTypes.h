// Carbon's scalar types, four-character codes, result codes, points and reference types.
#pragma once

#include <cstddef>
#include <cstdint>

using OSStatus = std::int32_t;
using UInt8 = std::uint8_t;
using SInt16 = std::int16_t;
using UInt16 = std::uint16_t;
using SInt32 = std::int32_t;
using UInt32 = std::uint32_t;
using FourCharCode = UInt32;
using OSType = FourCharCode;
using EventParamName = OSType;
using EventParamType = OSType;
using EventTime = double;
using EventTimerInterval = double;
using MenuCommand = UInt32;
using EventModifiers = UInt16;
using ControlPartCode = SInt16;
using DialogItemIndex = UInt16;
using WindowModality = UInt32;
using WindowActivationScope = UInt32;
using ClickActivationResult = UInt32;

// A four-character code from its text: FOUR("wind").
constexpr FourCharCode FOUR(const char (&s)[5]) {
  // Packs the first character into the highest byte: FOUR("wind") is 0x77696E64. Going through
  // unsigned char matters where plain char is signed, since a byte above 127 would otherwise
  // spread its sign over the higher bytes. The array length of 5 is four characters and the
  // terminator, so a literal of another length does not compile.
  return (static_cast<UInt32>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<UInt32>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<UInt32>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<UInt32>(static_cast<unsigned char>(s[3]));
}

// Zero is success and the errors below are negative, so results are compared with noErr and not
// used as truth values.
constexpr OSStatus noErr = 0;
constexpr OSStatus paramErr = -50;
constexpr OSStatus errAECoercionFail = -1700;
// The answer for a window reference that is null or whose window has been disposed of.
constexpr OSStatus errInvalidWindowRef = -5600;
constexpr OSStatus eventParameterNotFoundErr = -9870;
// Tells the sender that a handler left the event alone, unlike noErr, which claims it.
constexpr OSStatus eventNotHandledErr = -9874;
constexpr OSStatus errUnknownControl = -30584;
constexpr OSStatus errDataNotSupported = -30583;
constexpr OSStatus errNibNotFound = -10400;
constexpr OSStatus errControlPropertyNotFound = -5603;
constexpr OSStatus menuItemNotFoundErr = -5620;
constexpr OSStatus errDataBrowserNotConfigured = -4970, errDataBrowserItemNotFound = -4971,
                   errDataBrowserItemNotAdded = -4975, errDataBrowserPropertyNotSupported = -4979;
constexpr OSStatus errWindowNotFound = -10401;

// A QuickDraw point (vertical, horizontal) and a CG point, top-left origin in window content.
struct Point {
  // Vertical comes first, so a braced Point is {y, x}, the reverse of CGPoint's {x, y}; swapping
  // them compiles without complaint.
  SInt16 v = 0, h = 0;
  bool operator==(const Point&) const = default;
};
struct CGPoint {
  double x = 0, y = 0;
};
using HIPoint = CGPoint;

// Declared but not defined here, so that code including this header can pass references without
// knowing their contents. Being separate types, they keep a WindowRef from being passed as a
// ControlRef; HIViewRef and ControlRef, however, are the same type.
struct OpaqueEventRef;
struct OpaqueEventHandlerRef;
struct OpaqueEventHandlerCallRef;
struct OpaqueEventTargetRef;
struct OpaqueWindowPtr;
struct OpaqueControlRef;
struct OpaqueDialogPtr;
struct OpaqueEventLoopTimerRef;
struct OpaqueIBNibRef;
struct OpaqueMenuRef;
struct OpaqueGrafPtr;
struct CGImage;
using EventRef = OpaqueEventRef*;
using EventHandlerRef = OpaqueEventHandlerRef*;
using EventHandlerCallRef = OpaqueEventHandlerCallRef*;
using EventTargetRef = OpaqueEventTargetRef*;
using WindowRef = OpaqueWindowPtr*;
using ControlRef = OpaqueControlRef*;
using DialogRef = OpaqueDialogPtr*;
using EventLoopTimerRef = OpaqueEventLoopTimerRef*;
using EventLoopRef = void*;
using IBNibRef = OpaqueIBNibRef*;
using MenuRef = OpaqueMenuRef*;
using HIViewRef = ControlRef;
using GrafPtr = OpaqueGrafPtr*;
using CGrafPtr = GrafPtr;
using CGImageRef = CGImage*;
using SRefCon = void*;
using Boolean = bool;
using ItemCount = std::size_t;
using CFIndex = long;
