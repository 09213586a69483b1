// Shared set-up of the model tests: UTC, a fixed virtual clock, Bookvane's English string tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bundle.h"
#include "core/date.h"

using Bytes = std::vector<std::uint8_t>;

// Digit pairs become bytes, and spaces are skipped only between pairs, so "0C 05" and "0C05" both
// give two bytes. A lone last digit is dropped because the loop needs two characters.
inline Bytes hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// 2011-03-05 14:07:00 UTC.
inline constexpr double kNow = 1299334020;

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // These go before the bundle is opened, so the language settings of the shell running the
    // tests are no longer in the environment.
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(v);
    core::Clock::useVirtualTime(core::Date{kNow});
    core::Bundle::setMain(
        core::Bundle::open(std::string(std::getenv("SUITE_SOURCE_DIR")) + "/resources/Bookvane"));
  }
  void TearDown() override {
    // The clock and the main bundle outlast the test object, so both are put back here.
    core::Clock::useRealTime();
    core::Bundle::setMain(nullptr);
  }
};
