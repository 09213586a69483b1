/* Compiles the device-library headers as C, the language the libraries' callers may use. */
#include "devlib/ColourLibrary.h"
#include "devlib/JbigEncoder.h"

size_t devlib_c_rvdcolor_path_prefix_offset(void) { return offsetof(RVDCOLOR, PathPrefix); }
size_t devlib_c_adjuststr_size(void) { return sizeof(ADJUSTSTR); }
