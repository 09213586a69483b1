// Base64 decoding of the status field and the property list that tonerwatch prints.
#include "netclient/PrinterStatus.h"

#include <cstring>

namespace netclient {
namespace {

// Turns the status field of a device-ID text into a record of toner levels and formats those
// levels as an XML property list. DecodStatusFromDeviceID finds the field and has base64_decode
// write straight into the record, which counts as read when all 108 bytes arrive.
// SupplyLevelPropertyList takes such a record and does no check of its own, so callers must test
// the decode result first: a failed decode can leave the record partly overwritten. No state is
// kept between calls.
int alphabetValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Texts in the list are escaped, so that a translation holding "<" or "&" keeps the XML valid.
std::string escaped(const std::string& text) {
  // One pass over the input, so the "&" of an entity just written is not escaped again. Quotes
  // stay as they are because the result goes into element content, not into an attribute.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// Works in groups of four characters, each giving up to three bytes. On -1 the groups before the
// one that did not fit are already in out.
int base64_decode(std::string_view text, uint8_t* out, size_t capacity) {
  if (out == nullptr && capacity > 0) return -1;
  size_t written = 0;
  size_t pos = 0;
  int padding = 0;  // "=" characters left to supply once the text has ended (the "====" tail)
  for (;;) {
    int values[4];
    int count = 0;
    while (count < 4) {
      char c;
      // Text that stops inside a group is completed here: "TQ" becomes "TQ==" and gives one byte.
      // Text that stops on a group boundary gets a group of four "=", which gives no bytes and
      // ends the loop below.
      if (pos < text.size()) {
        c = text[pos++];
      } else if (padding < 4) {
        c = '=';
        ++padding;
      } else {
        return int(written);
      }
      if (c == '=') {
        // -1 marks padding, so that it stays distinct from "A", whose value is 0.
        values[count++] = -1;
      } else if (int v = alphabetValue(c); v >= 0) {
        values[count++] = v;
      }
    }
    // A "=" followed by an alphabet character inside the group ends the decoding.
    int firstPad = 4;
    for (int i = 0; i < 4; ++i)
      if (values[i] < 0) {
        firstPad = i;
        break;
      }
    for (int i = firstPad; i < 4; ++i)
      if (values[i] >= 0) return int(written);
    // A lone character carries 6 bits, too few for a byte, so it gives nothing.
    size_t bytes = firstPad == 4 ? 3 : firstPad == 3 ? 2 : firstPad == 2 ? 1 : 0;
    // written never exceeds capacity, so the subtraction cannot wrap.
    if (bytes > capacity - written) return -1;
    uint32_t group = 0;
    // Padding counts as zero bits: "TQ==" is 19 and 16, which makes 0x4D0000, and its top byte
    // 0x4D is the one kept.
    for (int i = 0; i < 4; ++i) group = group << 6 | uint32_t(values[i] < 0 ? 0 : values[i]);
    for (size_t i = 0; i < bytes; ++i) out[written++] = uint8_t(group >> (16 - 8 * i));
    if (bytes != 3) return int(written);
  }
}

int DecodStatusFromDeviceID(const char* deviceId, PRINTER_STATUS* status) {
  if (deviceId == nullptr || status == nullptr) return -1;
  const char* field = std::strstr(deviceId, "STS:");
  if (field == nullptr) return -1;
  // The view runs to the end of the string, not to the end of the field. A record is 36 full
  // groups, or 144 characters without padding, and later text that decodes to even one more byte
  // gives -1.
  int n = base64_decode(field + 4, status->bytes, PRINTER_STATUS::kSize);
  return n == int(PRINTER_STATUS::kSize) ? 0 : -1;
}

std::string SupplyLevelPropertyList(const PRINTER_STATUS& status, const Localizer& localize) {
  auto name = [&](const char* key) { return escaped(localize ? localize(key) : std::string(key)); };
  // Writes the value for the description key that ends the preceding literal, then the level pair.
  // Keys and values must alternate in a dict, so the literals and these calls have to stay in
  // step.
  auto supply = [&](const char* key, int colour) {
    return "<string>" + name(key) + "</string><key>prtMarkerSuppliesLevel</key><integer>" +
           std::to_string(status.level(colour)) + "</integer>";
  };
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST "
      "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"
      "<plist version=\"1.0\"><dict><key>prtMarkerSuppliesTable</key><array><dict><key>prtMarkerSuppliesClass"
      "</key><integer>3</integer><key>prtMarkerSuppliesDescription</key>";
  // The second argument is the index of the record byte: a byte of 0xD0 is reported as 80, since
  // level drops the top bit.
  out += supply("Black Print Cartridge", 0);
  out +=
      "<key>prtMarkerSuppliesMaxCapacity</key><integer>100</integer><key>prtMarkerSRGBRepresentation</key>"
      "<array><integer>00</integer><integer>00</integer><integer>00</integer></array><key>"
      "prtMarkerSuppliesSupplyUnit</key><integer>19</integer><key>prtMarkerSuppliesType</key><integer>3"
      "</integer><key>prtMarkerPartNumber</key><string> </string></dict><dict><key>prtMarkerSuppliesClass"
      "</key><integer>3</integer><key>prtMarkerSuppliesDescription</key>";
  out += supply("Cyan Print Cartridge", 1);
  out +=
      "<key>prtMarkerSuppliesMaxCapacity</key><integer>100</integer><key>prtMarkerSuppliesSupplyUnit</key>"
      "<integer>19</integer><key>prtMarkerSRGBRepresentation</key><array><integer>00</integer><integer>255"
      "</integer><integer>255</integer></array><key>prtMarkerSuppliesType</key><integer>3</integer><key>"
      "prtMarkerPartNumber</key><string></string></dict><dict><key>prtMarkerSuppliesClass</key><integer>3"
      "</integer><key>prtMarkerSuppliesDescription</key>";
  out += supply("Magenta Print Cartridge", 2);
  out +=
      "<key>prtMarkerSuppliesMaxCapacity</key><integer>100</integer><key>prtMarkerSuppliesSupplyUnit</key>"
      "<integer>19</integer><key>prtMarkerSuppliesType</key><integer>3</integer><key>"
      "prtMarkerSRGBRepresentation</key><array><integer>255</integer><integer>00</integer><integer>255"
      "</integer></array><key>prtMarkerPartNumber</key><string></string></dict><dict><key>"
      "prtMarkerSuppliesClass</key><integer>3</integer><key>prtMarkerSuppliesDescription</key>";
  out += supply("Yellow Print Cartridge", 3);
  out +=
      "<key>prtMarkerSuppliesMaxCapacity</key><integer>100</integer><key>prtMarkerSuppliesSupplyUnit</key>"
      "<integer>19</integer><key>prtMarkerSuppliesType</key><integer>3</integer><key>"
      "prtMarkerSRGBRepresentation</key><array><integer>255</integer><integer>255</integer><integer>0"
      "</integer></array><key>prtMarkerPartNumber</key><string> </string></dict></array></dict></plist>";
  return out;
}

}  // namespace netclient
