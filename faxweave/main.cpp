// faxweave: the CUPS filter that turns a rasterised fax job into the device's fax stream.
#include "FaxFilter.h"

#ifndef FAXWEAVE_LIBRARY_DIR
#error "FAXWEAVE_LIBRARY_DIR names the folder of the device's libraries"
#endif

int main(int argc, char** argv) {
  faxweave::FilterSetup setup;
  setup.libraryFolder = FAXWEAVE_LIBRARY_DIR;
  return faxweave::runFilter(argc, argv, setup);
}
