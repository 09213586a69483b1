// Core Foundation string comparison as the data source's dialogs use it: plain, ignoring case, numeric.
#pragma once

#include <string_view>

using CFComparisonResult = long;
constexpr CFComparisonResult kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1;
using CFStringCompareFlags = unsigned long;
constexpr CFStringCompareFlags kCFCompareCaseInsensitive = 1, kCFCompareNumerically = 64;

// Orders two UTF-8 texts: byte order, with ASCII letters folded under kCFCompareCaseInsensitive and
// runs of ASCII digits compared by value under kCFCompareNumerically ("Scan 2" before "Scan 10").
CFComparisonResult CFStringCompare(std::string_view a, std::string_view b, CFStringCompareFlags flags);
