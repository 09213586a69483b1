// Reading a print job's attributes as tests compare them (header-only: its users link libcups).
#pragma once

#include <cups/cups.h>

#include <string>

namespace testsupport {

// The job's attribute `name` as text ("" when it is an empty text, "lower-upper" for a range), or
// "<absent>".
inline std::string JobAttribute(ipp_t* job, const char* name) {
  ipp_attribute_t* attr = ippFindAttribute(job, name, IPP_TAG_ZERO);
  if (!attr) return "<absent>";
  if (ippGetValueTag(attr) == IPP_TAG_INTEGER) return std::to_string(ippGetInteger(attr, 0));
  if (ippGetValueTag(attr) == IPP_TAG_RANGE) {
    int upper = 0;
    int lower = ippGetRange(attr, 0, &upper);
    return std::to_string(lower) + "-" + std::to_string(upper);
  }
  const char* text = ippGetString(attr, 0, nullptr);
  return text ? text : "";
}

}  // namespace testsupport
