// The scan-settings record: defaults, field-by-field little-endian encoding and checked decoding.
#include "scanner/MainSetting.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace scanner {

namespace {

// Turns the scan-settings record into a fixed-size byte image and back, one field at a time, so
// the stored layout depends neither on struct padding nor on host byte order. Encoding and raw
// decoding walk the same field sequence through a small cursor-based writer and reader, so a
// change to one sequence needs the same change in the other. Raw decoding accepts whatever the
// bytes hold; two public paths then judge the result. The strict one rejects the record at the
// first bad field and reports why, while the repairing one replaces bad fields from the default
// settings and always returns a record.
constexpr std::size_t kTextSize = 256;

// Puts the record's fields into bytes, little-endian, at their offsets.
class Writer {
 public:
  // Keeps a reference, so the byte array must outlive the writer. The position is not checked
  // against the end: the fields and pads written must together fit kMainSettingSize.
  explicit Writer(MainSettingBytes& bytes) : m_bytes(bytes) {}
  void U8(std::uint8_t v) { m_bytes[m_at++] = v; }
  void U32(std::uint32_t v) {
    // Lowest byte first: 300 (0x12C) is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) m_bytes[m_at++] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  // The bit pattern is stored, not a converted number, so fractions survive exactly.
  void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
  // Taking the array by reference fixes its length at compile time. All 256 bytes are copied,
  // including whatever follows the terminator.
  void Text(const char (&text)[kTextSize]) {
    std::memcpy(&m_bytes[m_at], text, kTextSize);
    m_at += kTextSize;
  }
  // Only moves the position; the skipped bytes keep the zeros the encoder initialised them with.
  void Pad(std::size_t n) { m_at += n; }
  std::size_t At() const { return m_at; }

 private:
  MainSettingBytes& m_bytes;
  std::size_t m_at = 0;
};

// Takes the fields back out of the bytes in the same order.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t, kMainSettingSize> bytes) : m_bytes(bytes) {}
  std::uint8_t U8() { return m_bytes[m_at++]; }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    // The cast comes before the shift because a byte of 128 or more, promoted to int and shifted
    // by 24, would not fit a signed int.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(m_bytes[m_at++]) << (8 * i);
    return v;
  }
  float F32() { return std::bit_cast<float>(U32()); }
  void Text(char (&text)[kTextSize]) {
    std::memcpy(text, &m_bytes[m_at], kTextSize);
    m_at += kTextSize;
  }
  void Pad(std::size_t n) { m_at += n; }
  std::size_t At() const { return m_at; }

 private:
  std::span<const std::uint8_t, kMainSettingSize> m_bytes;
  std::size_t m_at = 0;
};

// Returns false so that a check can report and leave in one statement. A null error pointer just
// drops the text.
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// Looks for a zero within the 256 bytes only, so an empty text passes and a completely filled one
// fails.
bool Terminated(const char (&text)[kTextSize]) { return std::memchr(text, '\0', kTextSize) != nullptr; }

// Both bounds are inclusive; NaN and the infinities fail.
bool Within(float v, float low, float high) { return std::isfinite(v) && v >= low && v <= high; }

// Stops at the first bad field, so the error text names that one only; on success the text is left
// untouched.
bool CheckRecord(const _MainSetting& r, std::string* error) {
  const _BasicScanning& b = r.basicScanning;
  auto bad = [&](const char* field, int value) {
    return Fail(error, std::string(field) + " out of range: " + std::to_string(value));
  };
  if (b.nScanSource > 1) return bad("nScanSource", b.nScanSource);
  if (b.nImageType > 2) return bad("nImageType", b.nImageType);
  bool feeder = b.nScanSource == 1;
  // The source decides how many resolution and size choices exist, so it is checked before them.
  // Three more indices are accepted after the fixed resolutions: with a fixed count of N, N + 2
  // passes and N + 3 fails.
  int fixed = feeder ? kFeederFixedResolutions : kGlassFixedResolutions;
  if (b.nResolution >= fixed + 3) return bad("nResolution", b.nResolution);
  if (b.nScanSize > (feeder ? 7 : 5)) return bad("nScanSize", b.nScanSize);
  for (float v : b.fScanZone)
    if (!std::isfinite(v) || v < 0) return Fail(error, "fScanZone not a size: " + std::to_string(v));
  if (!CheckPortSetting(b.portSetting, error)) return false;
  const _ImageQuality& q = r.imageQuality;
  if (q.nColorChannel > 3) return bad("nColorChannel", q.nColorChannel);
  if (q.bSRGBConversion > 1) return bad("bSRGBConversion", q.bSRGBConversion);
  for (const _ToneCurve& c : q.toneCurve) {
    // Each value is judged alone; the order of low against high is not compared here.
    if (!Within(c.fOutputHigh, 1, 255) || !Within(c.fOutputLow, 0, 254) || !Within(c.fShadow, 0, 254) ||
        !Within(c.fHighlight, 1, 255) || !Within(c.fGamma, 0.1f, 10))
      return Fail(error, "toneCurve out of range");
  }
  const _ImageOptions& o = r.imageOptions;
  if (o.nSharpness > 2) return bad("nSharpness", o.nSharpness);
  if (o.nDescreen > 3) return bad("nDescreen", o.nDescreen);
  if (o.nRotation > 3) return bad("nRotation", o.nRotation);
  for (std::uint8_t flag : {o.bEraseTopBottom, o.bEraseLeftRight, o.bEraseBinding})
    if (flag > 1) return bad("edge erase flag", flag);
  for (std::uint8_t width : {o.nEraseTopBottom, o.nEraseLeftRight, o.nEraseBinding})
    if (width > 20) return bad("edge erase width", width);
  return true;
}

}  // namespace

MainSettingBytes EncodeMainSetting(const _MainSetting& r) {
  // Zero-initialised so that the pad bytes have a defined value and equal records give equal
  // bytes.
  MainSettingBytes bytes{};
  Writer w(bytes);
  const _BasicScanning& b = r.basicScanning;
  w.U8(b.nScanSource);
  w.U8(b.nImageType);
  w.U8(b.nResolution);
  w.U8(b.nScanSize);
  for (std::uint32_t v : b.nCustomResolution) w.U32(v);
  for (float v : b.fScanZone) w.F32(v);
  w.U8(b.portSetting.nDeviceMode);
  w.Text(b.portSetting.szBroadcastIp);
  w.Text(b.portSetting.szLocationIp);
  w.Text(b.portSetting.szMachineIP);
  w.Text(b.portSetting.szCommunity);
  // The mode byte and four texts take 1 + 4 * 256 = 1025 bytes; three more make 1028, which puts
  // the next group back on a multiple of four.
  w.Pad(3);
  const _ImageQuality& q = r.imageQuality;
  w.U8(q.nColorChannel);
  w.U8(q.nThreshold);
  w.U8(q.bSRGBConversion);
  w.Pad(1);
  for (const _ToneCurve& c : q.toneCurve) {
    w.F32(c.fOutputHigh);
    w.F32(c.fOutputLow);
    w.F32(c.fShadow);
    w.F32(c.fHighlight);
    w.F32(c.fGamma);
  }
  const _ImageOptions& o = r.imageOptions;
  for (std::uint8_t v : {o.nSharpness, o.nDescreen, o.nRotation, o.bEraseTopBottom, o.bEraseLeftRight,
                         o.bEraseBinding, o.nEraseTopBottom, o.nEraseLeftRight, o.nEraseBinding})
    w.U8(v);
  // Nine option bytes and three of padding make 12.
  w.Pad(3);
  return bytes;
}

namespace {

// The record's fields as the bytes hold them, unchecked.
_MainSetting RawDecode(std::span<const std::uint8_t, kMainSettingSize> bytes) {
  _MainSetting r{};
  Reader in(bytes);
  _BasicScanning& b = r.basicScanning;
  b.nScanSource = in.U8();
  b.nImageType = in.U8();
  b.nResolution = in.U8();
  b.nScanSize = in.U8();
  for (std::uint32_t& v : b.nCustomResolution) v = in.U32();
  for (float& v : b.fScanZone) v = in.F32();
  b.portSetting.nDeviceMode = in.U8();
  in.Text(b.portSetting.szBroadcastIp);
  in.Text(b.portSetting.szLocationIp);
  in.Text(b.portSetting.szMachineIP);
  in.Text(b.portSetting.szCommunity);
  // Pad bytes are skipped without a look, so nonzero ones are accepted and become zero when the
  // record is encoded again.
  in.Pad(3);
  _ImageQuality& q = r.imageQuality;
  q.nColorChannel = in.U8();
  q.nThreshold = in.U8();
  q.bSRGBConversion = in.U8();
  in.Pad(1);
  for (_ToneCurve& c : q.toneCurve) {
    c.fOutputHigh = in.F32();
    c.fOutputLow = in.F32();
    c.fShadow = in.F32();
    c.fHighlight = in.F32();
    c.fGamma = in.F32();
  }
  _ImageOptions& o = r.imageOptions;
  // Pointers let the loop assign the fields; their order must match the list in EncodeMainSetting,
  // since a swap would exchange settings without an error.
  for (std::uint8_t* v : {&o.nSharpness, &o.nDescreen, &o.nRotation, &o.bEraseTopBottom, &o.bEraseLeftRight,
                          &o.bEraseBinding, &o.nEraseTopBottom, &o.nEraseLeftRight, &o.nEraseBinding})
    *v = in.U8();
  return r;
}

// Keeps a good field as it is, so one bad value does not cost the user the remaining settings.
template <typename T>
void Repair(T& field, bool good, const T& fallback) {
  if (!good) field = fallback;
}

}  // namespace

std::optional<_MainSetting> DecodeMainSetting(std::span<const std::uint8_t, kMainSettingSize> bytes,
                                              std::string* error) {
  // The span's fixed extent guarantees the full length, so only the values need checking.
  _MainSetting r = RawDecode(bytes);
  if (!CheckRecord(r, error)) return std::nullopt;
  return r;
}

// Beyond the strict limits, this path also bounds the custom resolutions to 75–4800, the scan zone
// to 14 and the threshold to at least 1, and puts the tone curve ends in order.
_MainSetting DecodeMainSettingRepaired(std::span<const std::uint8_t, kMainSettingSize> bytes) {
  _MainSetting r = RawDecode(bytes);
  const _MainSetting& d = gDefaultMainSettings;
  _BasicScanning& b = r.basicScanning;
  Repair(b.nScanSource, b.nScanSource <= 1, d.basicScanning.nScanSource);
  Repair(b.nImageType, b.nImageType <= 2, d.basicScanning.nImageType);
  // Taken after the source is repaired, so the limits below fit the source the caller gets. A scan
  // size of 6 is kept for the feeder but replaced for the glass.
  const bool feeder = b.nScanSource == 1;
  // The default index goes in whichever source the record has, so it must be valid for both.
  Repair(b.nResolution, b.nResolution < (feeder ? kFeederFixedResolutions : kGlassFixedResolutions) + 3,
         d.basicScanning.nResolution);
  Repair(b.nScanSize, b.nScanSize <= (feeder ? 7 : 5), d.basicScanning.nScanSize);
  for (int i = 0; i < 3; ++i)
    Repair(b.nCustomResolution[i], b.nCustomResolution[i] >= 75 && b.nCustomResolution[i] <= 4800,
           d.basicScanning.nCustomResolution[i]);
  for (int i = 0; i < 4; ++i)
    Repair(b.fScanZone[i], std::isfinite(b.fScanZone[i]) && b.fScanZone[i] >= 0 && b.fScanZone[i] <= 14,
           d.basicScanning.fScanZone[i]);
  _PortSetting& port = b.portSetting;
  Repair(port.nDeviceMode, port.nDeviceMode <= 2, d.basicScanning.portSetting.nDeviceMode);
  auto text = [](char(&t)[kTextSize], const char(&fallback)[kTextSize]) {
    // An unterminated text is replaced whole, because cutting it short could leave a different but
    // plausible address.
    if (!Terminated(t)) std::memcpy(t, fallback, kTextSize);
  };
  text(port.szBroadcastIp, d.basicScanning.portSetting.szBroadcastIp);
  text(port.szLocationIp, d.basicScanning.portSetting.szLocationIp);
  text(port.szMachineIP, d.basicScanning.portSetting.szMachineIP);
  text(port.szCommunity, d.basicScanning.portSetting.szCommunity);
  _ImageQuality& q = r.imageQuality;
  Repair(q.nColorChannel, q.nColorChannel <= 3, d.imageQuality.nColorChannel);
  Repair(q.nThreshold, q.nThreshold >= 1, d.imageQuality.nThreshold);
  Repair(q.bSRGBConversion, q.bSRGBConversion <= 1, d.imageQuality.bSRGBConversion);
  for (_ToneCurve& c : q.toneCurve) {
    // The first default curve serves as the fallback for every channel.
    const _ToneCurve& dc = d.imageQuality.toneCurve[0];
    Repair(c.fOutputHigh, Within(c.fOutputHigh, 1, 255), dc.fOutputHigh);
    Repair(c.fOutputLow, Within(c.fOutputLow, 0, 254), dc.fOutputLow);
    Repair(c.fShadow, Within(c.fShadow, 0, 254), dc.fShadow);
    Repair(c.fHighlight, Within(c.fHighlight, 1, 255), dc.fHighlight);
    Repair(c.fGamma, Within(c.fGamma, 0.1f, 10), dc.fGamma);
    // Runs after the single repairs because two values can each be in range and still clash: low
    // 200 with high 100 passes both tests above. Equal values count as a clash too. Both ends are
    // replaced together, since one default beside a kept value could still be out of order.
    if (!(c.fOutputLow < c.fOutputHigh)) c.fOutputLow = dc.fOutputLow, c.fOutputHigh = dc.fOutputHigh;
    if (!(c.fShadow < c.fHighlight)) c.fShadow = dc.fShadow, c.fHighlight = dc.fHighlight;
  }
  _ImageOptions& o = r.imageOptions;
  const _ImageOptions& dopt = d.imageOptions;
  Repair(o.nSharpness, o.nSharpness <= 2, dopt.nSharpness);
  Repair(o.nDescreen, o.nDescreen <= 3, dopt.nDescreen);
  Repair(o.nRotation, o.nRotation <= 3, dopt.nRotation);
  Repair(o.bEraseTopBottom, o.bEraseTopBottom <= 1, dopt.bEraseTopBottom);
  Repair(o.bEraseLeftRight, o.bEraseLeftRight <= 1, dopt.bEraseLeftRight);
  Repair(o.bEraseBinding, o.bEraseBinding <= 1, dopt.bEraseBinding);
  Repair(o.nEraseTopBottom, o.nEraseTopBottom <= 20, dopt.nEraseTopBottom);
  Repair(o.nEraseLeftRight, o.nEraseLeftRight <= 20, dopt.nEraseLeftRight);
  Repair(o.nEraseBinding, o.nEraseBinding <= 20, dopt.nEraseBinding);
  return r;
}

// Also callable without a full record. It checks the mode and the terminators only; what the texts
// say is not examined, so empty ones pass.
bool CheckPortSetting(const _PortSetting& port, std::string* error) {
  if (port.nDeviceMode > 2)
    return Fail(error, "nDeviceMode out of range: " + std::to_string(port.nDeviceMode));
  if (!Terminated(port.szBroadcastIp) || !Terminated(port.szLocationIp) || !Terminated(port.szMachineIP) ||
      !Terminated(port.szCommunity))
    return Fail(error, "port setting text not terminated");
  return true;
}

}  // namespace scanner
