// Tests of halvor7ICA's start: no framework loop without both libraries, and the program's bundle.
#include "halvor7ICA/ModuleMain.h"

#include "halvor7ICA/ScannerLLD.h"

#include <core/bundle.h>
#include <ica/ScriptedClient.h>

#include <testsupport/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace ica;

namespace halvor7ica {

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::TempFolder;

// A bundle of the module's resources with the given library stand-ins in its Resources.
fs::path MakeBundle(const fs::path& root, const std::vector<std::string>& libraries) {
  // The result of getenv goes straight into a path, so this variable and DXLLD_LIBRARY_DIR must be
  // set.
  const fs::path source = fs::path(std::getenv("SUITE_SOURCE_DIR")) / "resources/halvor7ICA";
  const fs::path bundle = root / "halvor7ICA.app";
  fs::create_directories(bundle / "Contents/Resources");
  fs::copy_file(source / "Info.plist", bundle / "Contents/Info.plist");
  for (const auto& entry : fs::directory_iterator(source / "Resources"))
    fs::create_symlink(entry.path(), bundle / "Contents/Resources" / entry.path().filename());
  // Only the libraries named by the case are linked in, which is how a case leaves one out.
  for (const std::string& library : libraries)
    fs::create_symlink(fs::path(std::getenv("DXLLD_LIBRARY_DIR")) / library,
                       bundle / "Contents/Resources" / library);
  return bundle;
}

// One test, so that the cases run in this order: a library once loaded stays loaded.
TEST(ModuleStart, WithoutBothLibrariesTheStartFailsBeforeTheLoop) {
  struct Case {
    const char* name;
    std::vector<std::string> libraries;
    int result;
    int entries;
  };
  // The failing cases must come first, since a library loaded by the last one would no longer be
  // missing. The order also lets the running count of loop entries be compared directly: 0, 0,
  // then 1.
  const Case cases[] = {
      {"no driver library", {"halvor7cl.dylib"}, kICAInvalidSessionErr, 0},
      {"no colour library", {"DXLLD.dylib"}, kICAInvalidSessionErr, 0},
      {"both", {"DXLLD.dylib", "halvor7cl.dylib"}, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder("ica-start");
    const fs::path root = folder.path;
    // The main bundle is set before the start, because the start looks for its libraries there.
    core::Bundle::setMain(core::Bundle::open(MakeBundle(root, c.libraries).string()));
    int scripts = 0;
    // The script stands for the framework's loop. Its 7 comes back as the result of ModuleMain,
    // and the driver object exists while it runs.
    ica::SetClientScript([&] {
      ++scripts;
      EXPECT_NE(g_pScannerLLD, nullptr);
      return 7;
    });
    char program[] = "halvor7ICA";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(ModuleMain(1, argv), c.result);
    EXPECT_EQ(ICDScannerMainEntries(), c.entries);
    EXPECT_EQ(scripts, c.entries);
    // After the start has returned the driver object is gone again, whether the loop ran or not.
    EXPECT_EQ(g_pScannerLLD, nullptr);
    EXPECT_EQ(NumberOfOpenScanners(), 0u);
    // The callback table is filled even when the start fails.
    EXPECT_NE(gICDScannerCallbackFunctions.scannerOpenUSBDevice, nullptr);
    // The script refers to locals of this round, so it is taken away before they go.
    ica::SetClientScript(nullptr);
    core::Bundle::setMain(nullptr);
  }
}

TEST(ModuleProgram, TheBundleHoldsTheProgramAndItsLibrariesAndWithoutTheDriverItEnds) {
  const fs::path app = std::getenv("HALVOR7ICA_APP_DIR");
  for (const char* file :
       {"Contents/Info.plist", "Contents/MacOS/halvor7ICA", "Contents/Resources/DXLLD.dylib",
        "Contents/Resources/halvor7cl.dylib", "Contents/Resources/ScannerProperties.plist",
        "Contents/Resources/DeviceMatchingInfo.plist"})
    EXPECT_TRUE(fs::is_regular_file(app / file)) << file;

  const TempFolder folder("ica-program");
  const fs::path root = folder.path;
  // The test works on a copy, because it deletes a library from the bundle.
  fs::copy(app, root / "halvor7ICA.app", fs::copy_options::recursive);
  // An exit status keeps only the low eight bits, so the -9921 expected below arrives as 63.
  fs::remove(root / "halvor7ICA.app/Contents/Resources/DXLLD.dylib");
  // The start's -9921 as the exit status the shell sees.
  EXPECT_EQ(RunProgram({(root / "halvor7ICA.app/Contents/MacOS/halvor7ICA").string()}),
            kICAInvalidSessionErr & 0xFF);
}

}  // namespace

}  // namespace halvor7ica
