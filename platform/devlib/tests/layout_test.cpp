// Checks that C and C++ callers see the device-library records with one layout.
#include <gtest/gtest.h>

#include "devlib/ColourLibrary.h"

extern "C" size_t devlib_c_rvdcolor_path_prefix_offset(void);
extern "C" size_t devlib_c_adjuststr_size(void);

TEST(DevlibLayout, CAndCxxAgree) {
  EXPECT_EQ(devlib_c_rvdcolor_path_prefix_offset(), offsetof(RVDCOLOR, PathPrefix));
  EXPECT_EQ(devlib_c_adjuststr_size(), sizeof(ADJUSTSTR));
}
