// The scanner object: its description from the bundle, the client's parameters, typed values.
#include "halvor7ICA/VirtualScanner.h"

#include "halvor7ICA/BridgeRevisions.h"
#include "halvor7ICA/UsbManager.h"

#include "TemporaryBundle.h"

#include <core/bundle.h>
#include <core/plist.h>
#include <imageio/ImageIO.h>
#include <testsupport/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace ica;

namespace halvor7ica {

namespace {

namespace fs = std::filesystem;

// Drives VirtualScanner as a client does: dictionaries go in through the parameters call or the
// setters, and the results are read from its public fields and typed getters. The fixture opens a
// scanner over the module's real resources; tests that need special capability entries replace
// unit "0", and readProperties() brings the bundle's state back between table rows. The creation
// tests install bundles of their own instead. The main bundle and the current UsbManager are
// process-wide, so a scanner or bundle left over from one test would reach into the next.
core::Value A(std::initializer_list<core::Value> items) { return core::Value(core::Array(items)); }

// Builds the short form a client may send, with a value and no type, so the setter has to take the
// kind of entry from the unit's own description.
core::Value Capability(std::int64_t value) {
  return core::Value(D({{"value", core::Value(static_cast<long long>(value))}}));
}

class VirtualScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bundle has to be installed first, because creating the scanner reads its property lists
    // from the main bundle.
    bundle.useModuleResources();
    scanner = VirtualScanner::initWithLocationID(0x14100000);
    ASSERT_NE(scanner, nullptr);
  }

  // Sends the area in its plain dictionary form. The block points at a local dictionary that ends
  // with this call, so whatever a test reads afterwards must have been stored by the scanner
  // itself.
  ICAError set(const core::Dict& area) {
    core::Dict d = D({{"userScanArea", core::Value(area)}});
    ICD_ScannerSetParametersPB block;
    block.theDict = &d;
    return scanner->setSelectedFunctionalUnitParams(&block);
  }

  // Gives the live entry inside the scanner, so writing through it changes what the getters see.
  // The key must exist, because the lookup is dereferenced unchecked. Fetch it again after
  // replacing a unit instead of keeping the reference.
  core::Dict& unit(const char* key) { return *scanner->functionalUnitSettings.find(key)->dict(); }

  // Declared before the scanner so that it is destroyed after it: the scanner goes while its
  // bundle is still installed and the folder still exists.
  TemporaryBundle bundle;
  std::unique_ptr<VirtualScanner> scanner;
};

TEST_F(VirtualScannerTest, DescriptionComesFromTheBundle) {
  EXPECT_EQ(scanner->usbLocationID, 0x14100000u);
  EXPECT_EQ(scanner->name(), "Zenta Kestrelbox 4410");
  EXPECT_TRUE(scanner->devicePollsForButtonPresses);
  EXPECT_EQ(scanner->selectedFunctionalUnitTypeString, "0");
  EXPECT_TRUE(scanner->functionalUnitSettings.contains("0"));
  EXPECT_TRUE(scanner->functionalUnitSettings.contains("3"));
  EXPECT_TRUE(fs::is_regular_file(scanner->sampleImageFilePath));
  // Only the file names are compared, as the folder in front of them is a temporary one.
  EXPECT_EQ(fs::path(scanner->propertyListPath).filename(), "ScannerProperties.plist");
  EXPECT_EQ(fs::path(scanner->deviceInfoPath).filename(), "DeviceMatchingInfo.plist");
  EXPECT_EQ(scanner->nOddPageOrientation, 1);
  EXPECT_EQ(scanner->nEvenPageOrientation, 1);
  EXPECT_EQ(scanner->maxProgressBandSize, 524288u);

  // The flatbed's defaults: 300 dpi colour at 8 bits over 8.5 x 11.7 in, sized in 600-dpi pixels.
  EXPECT_EQ(scanner->xResolution(), 300.0);
  EXPECT_EQ(scanner->yResolution(), 300.0);
  EXPECT_EQ(scanner->pixelType(), 2u);
  EXPECT_EQ(scanner->bitDepth(), 8u);
  EXPECT_EQ(scanner->duplexEnabled(), 0u);
  EXPECT_EQ(scanner->xNativeResolution(), 600.0);
  // Physical sizes are counted in native pixels and need the native resolution to become inches:
  // 5100 / 600 = 8.5, and 7020 / 600 = 11.7.
  EXPECT_EQ(scanner->physicalWidth() / scanner->xNativeResolution(), 8.5);
  EXPECT_EQ(scanner->physicalHeight() / scanner->yNativeResolution(), 11.7);
  const core::Value* invert = scanner->getValueForVendorFeature("VF_Invert");
  ASSERT_NE(invert, nullptr);
  EXPECT_EQ(invert->intValue(), 0);

  // The feeder takes Legal pages.
  scanner->selectedFunctionalUnitTypeString = "3";
  // The getters look up the selected unit at the time of the call, so assigning the string is
  // enough to switch them. The feeder's height is 8400 / 600 = 14 in.
  EXPECT_EQ(scanner->physicalHeight() / scanner->yNativeResolution(), 14.0);
  EXPECT_EQ(scanner->xResolution(), 300.0);
}

// Follows the manager's lifetime: it stays while at least one USB scanner holds it and ends with
// the last one. current() therefore reports the manager without keeping it alive.
TEST_F(VirtualScannerTest, UsbScannersShareOneManager) {
  ASSERT_NE(scanner->m_usbManager, nullptr);
  EXPECT_EQ(scanner->m_usbManager->locationID(), 0x14100000u);
  EXPECT_EQ(UsbManager::current(), scanner->m_usbManager);

  // A second scanner takes the manager that exists, and closing either one leaves it to the other.
  std::unique_ptr<VirtualScanner> second = VirtualScanner::initWithLocationID(0x14200000);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->m_usbManager, scanner->m_usbManager);
  scanner.reset();
  EXPECT_EQ(UsbManager::current(), second->m_usbManager);
  second.reset();
  EXPECT_EQ(UsbManager::current(), nullptr);

  // The next open makes a new one with its own location.
  std::unique_ptr<VirtualScanner> third = VirtualScanner::initWithLocationID(0x14300000);
  ASSERT_NE(third, nullptr);
  // Had the first manager survived, its location 0x14100000 would show here.
  EXPECT_EQ(third->m_usbManager->locationID(), 0x14300000u);
}

TEST_F(VirtualScannerTest, SampleImageIsAChartOfTheBed) {
  std::unique_ptr<imageio::ImageSource> source =
      imageio::ImageSource::createWithURL(scanner->sampleImageFilePath);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->type(), imageio::kUTTypeTIFF);
  std::optional<core::Dict> properties = source->copyPropertiesAtIndex(0);
  ASSERT_TRUE(properties);
  const double width = properties->find("PixelWidth")->doubleValue();
  const double height = properties->find("PixelHeight")->doubleValue();
  EXPECT_EQ(properties->find("ColorModel")->stringValue(), "RGB");
  // The overlay scales it to the bed, so it has the bed's shape.
  EXPECT_NEAR(width / height, scanner->physicalWidth() / scanner->physicalHeight(), 0.005);
  EXPECT_NE(source->createImageAtIndex(0), nullptr);
}

// The scanner's name serves twice: it is reported to the framework and it selects the buttons from
// the device list. It is read at the time of the call, so changing the loaded dictionary affects
// both at once.
TEST_F(VirtualScannerTest, PropertiesForTheFramework) {
  core::Dict properties;
  scanner->addPropertiesToDictionary(properties);
  EXPECT_EQ(properties.find("Buttons")->array()->size(), 1u);
  EXPECT_EQ(properties.find("Buttons")->array()->at(0).stringValue(), "scan");
  EXPECT_EQ(properties.find(kICAUserAssignedDeviceNameKey)->stringValue(), "Zenta Kestrelbox 4410");
  EXPECT_EQ(properties.find("supportsICARawFileFormat")->intValue(), 1);

  // A scanner the device list does not name gets no buttons.
  scanner->propertyListDictionary.set("Scanner Name", core::Value("Another Scanner"));
  core::Dict other;
  scanner->addPropertiesToDictionary(other);
  EXPECT_FALSE(other.contains("Buttons"));
  EXPECT_EQ(other.find(kICAUserAssignedDeviceNameKey)->stringValue(), "Another Scanner");
}

TEST_F(VirtualScannerTest, GetParametersGivesTheSelectedUnit) {
  // A block without a dictionary is refused in the same way as no block at all.
  ICD_ScannerGetParametersPB empty;
  EXPECT_EQ(scanner->getSelectedFunctionalUnitParams(&empty), paramErr);
  EXPECT_EQ(scanner->getSelectedFunctionalUnitParams(nullptr), paramErr);

  core::Dict out;
  ICD_ScannerGetParametersPB block;
  block.theDict = &out;
  ASSERT_EQ(scanner->getSelectedFunctionalUnitParams(&block), noErr);
  // The unit's settings arrive whole under "device", not merged into the caller's dictionary.
  EXPECT_EQ(*out.find("device")->dict(), unit("0"));

  // The client selects by number, while the units are stored under text keys: 3 becomes "3".
  ASSERT_EQ(set(D({{"selectedFunctionalUnitType", core::Value(3)}})), noErr);
  core::Dict feeder;
  block.theDict = &feeder;
  ASSERT_EQ(scanner->getSelectedFunctionalUnitParams(&block), noErr);
  EXPECT_EQ(*feeder.find("device")->dict(), unit("3"));
}

// A unit whose capabilities show each kind of entry.
core::Dict FixtureUnit() {
  // The meaning of "current" depends on the kind. In an enumeration it is an index, so 2 stands
  // for 300 in {75, 150, 300}; in a range it is the value itself; a one-value entry has none and
  // keeps its setting in "value". VF_Level appears twice with different kinds to show how repeated
  // names are treated, and the "note" entries show whether an entry was edited or replaced.
  return D({
      {"ICAP_XRESOLUTION",
       core::Value(D({{"type", "TWON_ENUMERATION"}, {"value", A({75, 150, 300})}, {"current", 2}}))},
      {"ICAP_YRESOLUTION",
       core::Value(D({{"type", "TWON_RANGE"}, {"min", 50}, {"max", 1200}, {"current", 300}}))},
      {"ICAP_BITDEPTH", core::Value(D({{"type", "TWON_ONEVALUE"}, {"value", 8}, {"note", "own"}}))},
      {"ICAP_PIXELTYPE", core::Value(D({{"type", "TWON_ARRAY"}, {"value", A({0, 1})}}))},
      {"vendor features",
       A({core::Value(
              D({{"feature", "VF_Invert"}, {"type", "TWON_ONEVALUE"}, {"value", 0}, {"note", "own"}})),
          core::Value(D({{"feature", "VF_Level"},
                         {"type", "TWON_ENUMERATION"},
                         {"value", A({1, 2, 4})},
                         {"current", 0}})),
          core::Value(
              D({{"feature", "VF_Gain"}, {"type", "TWON_RANGE"}, {"min", 0}, {"max", 10}, {"current", 5}})),
          core::Value(D({{"feature", "VF_Level"}, {"type", "TWON_ONEVALUE"}, {"value", 99}}))})},
  });
}

TEST_F(VirtualScannerTest, CapabilityTable) {
  struct Case {
    const char* key;
    core::Value given;  // the client's entry
    double expected;    // current value afterwards
  };
  const Case cases[] = {
      {"ICAP_XRESOLUTION", Capability(150), 150},    // found in the enumeration: index 1
      {"ICAP_XRESOLUTION", Capability(200), 300},    // not allowed: stays
      {"ICAP_YRESOLUTION", Capability(1200), 1200},  // range limits are inclusive
      {"ICAP_YRESOLUTION", Capability(50), 50},
      {"ICAP_YRESOLUTION", Capability(1201), 300},  // above the range: stays
      {"ICAP_YRESOLUTION", Capability(-1), 300},    // unsigned comparison: far above the range
      {"ICAP_YRESOLUTION", core::Value(D({{"current", 600}})), 300},  // no value given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + core::propertyListXml(c.given));
    // A fresh unit for each row makes a refused value show as the initial 300 and not as the
    // result of the row before.
    scanner->functionalUnitSettings.set("0", core::Value(FixtureUnit()));
    scanner->setValueForKey(c.key, D({{c.key, c.given}}));
    const core::Value* current = scanner->getValueForKey(c.key);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->doubleValue(), c.expected);
  }

  scanner->functionalUnitSettings.set("0", core::Value(FixtureUnit()));
  scanner->setValueForKey("ICAP_XRESOLUTION", D({{"ICAP_XRESOLUTION", Capability(150)}}));
  // What is stored is the position of 150 in the list, not 150 itself.
  EXPECT_EQ(unit("0").find("ICAP_XRESOLUTION")->get("current")->intValue(), 1);
  // A real number equal to an allowed value is that value.
  scanner->setValueForKey("ICAP_XRESOLUTION", D({{"ICAP_XRESOLUTION", core::Value(D({{"value", 75.0}}))}}));
  EXPECT_EQ(unit("0").find("ICAP_XRESOLUTION")->get("current")->intValue(), 0);

  // A one-value entry, and a key the unit lacks, take the client's whole entry.
  core::Value client(D({{"type", "TWON_ONEVALUE"}, {"value", 16}}));
  scanner->setValueForKey("ICAP_BITDEPTH", D({{"ICAP_BITDEPTH", client}}));
  // Comparing the whole entry shows that it was replaced and not merged: the unit's "note" is
  // gone.
  EXPECT_EQ(*unit("0").find("ICAP_BITDEPTH"), client);
  EXPECT_EQ(scanner->bitDepth(), 16u);
  scanner->setValueForKey("ICAP_UNITS",
                          D({{"ICAP_UNITS", core::Value(D({{"type", "TWON_ONEVALUE"}, {"value", 5}}))}}));
  // The unit had no such key before, so the entry was added and can be read back like any other.
  EXPECT_EQ(scanner->getValueForKey("ICAP_UNITS")->intValue(), 5);

  // An unknown kind is left alone and reads as nothing; so does a missing key.
  core::Value array = *unit("0").find("ICAP_PIXELTYPE");
  scanner->setValueForKey("ICAP_PIXELTYPE", D({{"ICAP_PIXELTYPE", Capability(1)}}));
  EXPECT_EQ(*unit("0").find("ICAP_PIXELTYPE"), array);
  EXPECT_EQ(scanner->getValueForKey("ICAP_PIXELTYPE"), nullptr);
  // The typed getters turn a missing or unreadable entry into 0, so a caller that must tell it
  // from a real 0 has to use getValueForKey.
  EXPECT_EQ(scanner->pixelType(), 0u);
  EXPECT_EQ(scanner->getValueForKey("ICAP_PHYSICALWIDTH"), nullptr);
  EXPECT_EQ(scanner->physicalWidth(), 0.0);

  // An enumeration whose current index lies outside its values reads as nothing.
  unit("0").find("ICAP_XRESOLUTION")->dict()->set("current", core::Value(3));
  EXPECT_EQ(scanner->getValueForKey("ICAP_XRESOLUTION"), nullptr);
  unit("0").find("ICAP_XRESOLUTION")->dict()->set("current", core::Value(-1));
  EXPECT_EQ(scanner->getValueForKey("ICAP_XRESOLUTION"), nullptr);
}

TEST_F(VirtualScannerTest, OnlyTheScanCapabilitiesAreTaken) {
  scanner->functionalUnitSettings.set("0", core::Value(FixtureUnit()));
  // The fixture unit has no width of its own, so one is added for the client to try to overwrite.
  unit("0").set("ICAP_PHYSICALWIDTH", core::Value(D({{"type", "TWON_ONEVALUE"}, {"value", 5100}})));
  // setValueForKey would replace a one-value entry, as the capability table shows. The width can
  // therefore survive only because the parameters call does not pass that key on.
  ASSERT_EQ(set(D({{"ICAP_XRESOLUTION", Capability(75)},
                   {"ICAP_PHYSICALWIDTH", core::Value(D({{"type", "TWON_ONEVALUE"}, {"value", 1}}))}})),
            noErr);
  EXPECT_EQ(scanner->xResolution(), 75.0);
  EXPECT_EQ(scanner->physicalWidth(), 5100.0);
}

TEST_F(VirtualScannerTest, VendorFeatures) {
  scanner->functionalUnitSettings.set("0", core::Value(FixtureUnit()));
  // The offer for VF_Invert names a wrong kind on purpose, and VF_Level is offered twice with two
  // different allowed values, so the result tells which offer was used.
  core::Dict offered =
      D({{"vendor features",
          A({core::Value(D({{"feature", "VF_Invert"}, {"type", "TWON_RANGE"}, {"value", 1}})),
             core::Value(D({{"feature", "VF_Level"}, {"value", 4}})),
             core::Value(D({{"feature", "VF_Gain"}, {"value", 11}})),
             core::Value(D({{"feature", "VF_Level"}, {"value", 2}}))})}});
  scanner->setValuesForVendorFeaturesFromDictionary(offered);

  // The unit's own list leads: each of its features looks for an offer of its name, and the order
  // and kinds stay as the unit has them.
  const core::Array& features = *unit("0").find("vendor features")->array();
  // A one-value feature keeps its own entry and takes only the value.
  EXPECT_EQ(
      features[0],
      core::Value(D({{"feature", "VF_Invert"}, {"type", "TWON_ONEVALUE"}, {"value", 1}, {"note", "own"}})));
  // The first offered entry of a name counts: 4 is index 2.
  EXPECT_EQ(features[1].get("current")->intValue(), 2);
  // 11 is outside 0..10.
  EXPECT_EQ(features[2].get("current")->intValue(), 5);
  // The second feature of a name takes the first offer too.
  EXPECT_EQ(features[3].get("value")->intValue(), 4);

  EXPECT_EQ(scanner->getValueForVendorFeature("VF_Invert")->intValue(), 1);
  EXPECT_EQ(scanner->getValueForVendorFeature("VF_Level")->intValue(), 4);  // first of the name
  EXPECT_EQ(scanner->getValueForVendorFeature("VF_Gain")->intValue(), 5);
  EXPECT_EQ(scanner->getValueForVendorFeature("VF_None"), nullptr);

  // The bundle's overlay switch is taken through the parameters call.
  scanner->readProperties();
  ASSERT_EQ(set(D({{"vendor features", A({core::Value(D({{"feature", "VF_Invert"}, {"value", 1}}))})}})),
            noErr);
  EXPECT_EQ(scanner->getValueForVendorFeature("VF_Invert")->intValue(), 1);
  // A value the feature does not allow is no error of the call: it returns noErr and the earlier 1
  // stays.
  ASSERT_EQ(set(D({{"vendor features", A({core::Value(D({{"feature", "VF_Invert"}, {"value", 2}}))})}})),
            noErr);
  EXPECT_EQ(scanner->getValueForVendorFeature("VF_Invert")->intValue(), 1);
}

TEST_F(VirtualScannerTest, UserScanAreaShapes) {
  const core::Dict area = D({{"ICAP_XRESOLUTION", Capability(150)}, {"width", 1000}});
  struct Case {
    const char* what;
    std::optional<core::Value> userScanArea;
    bool taken;  // the area's values arrived
    bool read;   // some parameters dictionary was read (the band size then falls back to its default)
  };
  // An array counts only from two elements on, and then its second element is the area. The row
  // with the area in first place separates the two flags: the empty second dictionary is read and
  // resets the band size, but it brings no values.
  const Case cases[] = {
      {"absent", std::nullopt, false, false},
      {"empty array", A({}), false, false},
      {"one element", A({core::Value(area)}), false, false},
      {"two elements: the second", A({core::Value(D({})), core::Value(area)}), true, true},
      {"three elements: the second", A({core::Value(D({})), core::Value(area), core::Value(D({}))}), true,
       true},
      {"the first is not taken", A({core::Value(area), core::Value(D({}))}), false, true},
      {"a dictionary", core::Value(area), true, true},
      {"neither", core::Value("area"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the previous row. Without it, the 150 dpi and the scanImageWidth of a row that was
    // taken would still be there in the next row, which expects neither.
    scanner->readProperties();
    // A mark that differs from the default 524288, so the band size tells whether a parameters
    // dictionary was read.
    scanner->maxProgressBandSize = 4096;
    core::Dict d;
    if (c.userScanArea) d.set("userScanArea", *c.userScanArea);
    ICD_ScannerSetParametersPB block;
    block.theDict = &d;
    // An area of an unusable shape is skipped and still reported as success.
    EXPECT_EQ(scanner->setSelectedFunctionalUnitParams(&block), noErr);
    EXPECT_EQ(scanner->xResolution(), c.taken ? 150.0 : 300.0);
    EXPECT_EQ(scanner->scanImageSettings.contains("scanImageWidth"), c.taken);
    EXPECT_EQ(scanner->maxProgressBandSize, c.read ? 524288u : 4096u);
  }

  ICD_ScannerSetParametersPB none;
  // A missing dictionary gives -1 here, while the matching get call answers paramErr.
  EXPECT_EQ(scanner->setSelectedFunctionalUnitParams(&none), -1);
  EXPECT_EQ(scanner->setSelectedFunctionalUnitParams(nullptr), -1);
}

TEST_F(VirtualScannerTest, SelectingTheFeederChangesNothingElse) {
  // Fills the fields with values other than their defaults, so that a reset by the later selection
  // would be noticed.
  ASSERT_EQ(set(D({{"progressNotificationNoData", true},
                   {"progressNotificationWithScanDataMaxBandSize", 65536},
                   {"document name", "scan"},
                   {"document folder", "/tmp/out"},
                   {"ColorSyncMode", "sRGB"},
                   {"width", 2000},
                   {"height", 3000},
                   {"offsetX", 10},
                   {"offsetY", 20}})),
            noErr);
  const VirtualScanner& s = *scanner;
  // make_tuple copies the fields, so the first snapshot keeps its values while the scanner
  // changes. A second call can then be compared with it in one step.
  auto snapshot = [&] {
    return std::make_tuple(s.sendProgressNotificationsWithoutData, s.maxProgressBandSize, s.documentName,
                           s.documentFolderPath, s.documentUTI, s.documentExtension, s.colorSyncMode,
                           s.scanImageSettings, s.functionalUnitSettings);
  };
  auto before = snapshot();
  // A dictionary that selects another unit is used for that alone. The width of 5 beside it is
  // dropped, and the wishes and document fields are not reset as they are by an ordinary call.
  ASSERT_EQ(set(D({{"selectedFunctionalUnitType", 3}, {"progressNotificationNoData", false}, {"width", 5}})),
            noErr);
  EXPECT_EQ(scanner->selectedFunctionalUnitTypeString, "3");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(scanner->physicalHeight(), 8400.0);

  // The way back works alike: the number 0 selects unit "0", whose 11.7 in are 7020 pixels.
  ASSERT_EQ(set(D({{"selectedFunctionalUnitType", 0}})), noErr);
  EXPECT_EQ(scanner->selectedFunctionalUnitTypeString, "0");
  EXPECT_EQ(scanner->physicalHeight(), 7020.0);
}

TEST_F(VirtualScannerTest, ProgressWishesDocumentAndArea) {
  ASSERT_EQ(set(D({{"progressNotificationWithData", true},
                   {"progressNotificationWithScanData", true},
                   {"progressNotificationWithScanDataMaxBandSize", 65536},
                   {"ColorSyncMode", "sRGB"},
                   {"document name", "page"},
                   {"document folder", "~/Scans"},
                   {"document format", "public.jpeg"},
                   {"document extension", "jpg"},
                   {"metadata", core::Value(D({{"Author", "x"}}))},
                   {"width", 2550},
                   {"height", 3300},
                   {"offsetX", 12},
                   {"offsetY", 34}})),
            noErr);
  EXPECT_TRUE(scanner->sendProgressNotificationsWithOverviewData);
  EXPECT_TRUE(scanner->sendProgressNotificationsWithScanData);
  EXPECT_FALSE(scanner->sendProgressNotificationsWithoutData);
  EXPECT_EQ(scanner->maxProgressBandSize, 65536u);
  EXPECT_EQ(scanner->colorSyncMode, "sRGB");
  EXPECT_EQ(scanner->documentName, "page");
  // The tilde is kept as given; this call does not expand it to the home folder.
  EXPECT_EQ(scanner->documentFolderPath, "~/Scans");
  EXPECT_EQ(scanner->documentUTI, "public.jpeg");
  EXPECT_EQ(scanner->documentExtension, "jpg");
  EXPECT_FALSE(scanner->isDocumentUTI_ICA_RAW());
  ASSERT_TRUE(scanner->scannedImageMetadata);
  EXPECT_EQ(scanner->scannedImageMetadata->find("Author")->stringValue(), "x");
  // The two sizes are stored under new names, width as scanImageWidth and height as
  // scanImageHeight, while the offsets keep theirs.
  EXPECT_EQ(scanner->scanImageSettings,
            D({{"scanImageHeight", 3300}, {"scanImageWidth", 2550}, {"offsetX", 12}, {"offsetY", 34}}));

  // A second call without the keys resets every wish and document field; the area keeps what it had.
  ASSERT_EQ(set(D({{"width", 1000}})), noErr);
  EXPECT_FALSE(scanner->sendProgressNotificationsWithOverviewData);
  EXPECT_FALSE(scanner->sendProgressNotificationsWithScanData);
  EXPECT_EQ(scanner->maxProgressBandSize, 524288u);
  EXPECT_EQ(scanner->colorSyncMode, "");
  EXPECT_EQ(scanner->documentName, "");
  EXPECT_EQ(scanner->documentFolderPath, "");
  EXPECT_EQ(scanner->documentUTI, "");
  EXPECT_EQ(scanner->documentExtension, "");
  EXPECT_FALSE(scanner->scannedImageMetadata);
  // The area is merged key by key: the new width replaces 2550, and the height of the first call
  // is still 3300.
  EXPECT_EQ(scanner->scanImageSettings.find("scanImageWidth")->intValue(), 1000);
  EXPECT_EQ(scanner->scanImageSettings.find("scanImageHeight")->intValue(), 3300);
}

TEST_F(VirtualScannerTest, DocumentTypeWithoutDataInTheNotifications) {
  struct Case {
    bool noData;
    std::optional<const char*> format, extension;
    const char* uti;
    const char* ext;
  };
  // Defaults are filled in only when notifications carry no data: the type becomes TIFF, and the
  // extension follows from the type, as "ica" does for the raw format. A given extension wins and
  // keeps its case. With data, whatever the client left out stays empty.
  const Case cases[] = {
      {true, std::nullopt, std::nullopt, "public.tiff", "tiff"},
      {true, "public.jpeg", std::nullopt, "public.jpeg", "jpeg"},
      {true, "public.png", "PNG", "public.png", "PNG"},
      {true, "com.apple.ica.raw", std::nullopt, "com.apple.ica.raw", "ica"},
      {false, std::nullopt, std::nullopt, "", ""},
      {false, "public.jpeg", std::nullopt, "public.jpeg", ""},
  };
  // The rows need no reset between them, because each parameters call sets the type and extension
  // anew.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.uti) + (c.noData ? " no data" : " data"));
    core::Dict a = D({{"progressNotificationNoData", c.noData}});
    if (c.format) a.set("document format", core::Value(*c.format));
    if (c.extension) a.set("document extension", core::Value(*c.extension));
    ASSERT_EQ(set(a), noErr);
    EXPECT_EQ(scanner->documentUTI, c.uti);
    EXPECT_EQ(scanner->documentExtension, c.ext);
    EXPECT_EQ(scanner->isDocumentUTI_ICA_RAW(), std::string(c.uti) == kICUTTypeRaw);
  }
}

TEST_F(VirtualScannerTest, OrientationTable) {
  struct Case {
    std::optional<int> metadataOrientation, odd, even;
    int orientation, oddAfter, evenAfter;
  };
  // In TIFF terms 6 and 8 are the two opposite quarter turns, while 1 and 3 are their own
  // opposites, so just 6 and 8 change. For the row {1, 6, 8} the odd value becomes 8 and the even
  // one 6; the image then takes the odd value 8 in place of the metadata's 1. An even value alone
  // leaves the image's orientation at 1.
  const Case cases[] = {
      {6, std::nullopt, std::nullopt, 8, 1, 1},  // 6 and 8 are exchanged
      {8, std::nullopt, std::nullopt, 6, 1, 1},
      {3, std::nullopt, std::nullopt, 3, 1, 1},
      {std::nullopt, std::nullopt, std::nullopt, 1, 1, 1},
      {6, 3, std::nullopt, 3, 3, 1},  // the odd-page orientation wins over the metadata's
      {1, 6, 8, 8, 8, 6},
      {std::nullopt, std::nullopt, 6, 1, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "metadata " << c.metadataOrientation.value_or(-1) << " odd "
                                    << c.odd.value_or(-1) << " even " << c.even.value_or(-1));
    // Sets both page orientations back to 1. Otherwise the odd value 8 left by the sixth row would
    // reach the last row, which expects 1.
    scanner->readProperties();
    // "{TIFF}" has an entry of its own to show that it is extended and not replaced, and "{Exif}"
    // is there to show that it receives no orientation.
    core::Dict metadata =
        D({{"{TIFF}", core::Value(D({{"Make", "Zenta"}}))}, {"{Exif}", core::Value(D({}))}});
    if (c.metadataOrientation) metadata.set("Orientation", core::Value(*c.metadataOrientation));
    core::Dict a = D({{"metadata", core::Value(metadata)}});
    if (c.odd) a.set("oddPageOrientation", core::Value(*c.odd));
    if (c.even) a.set("evenPageOrientation", core::Value(*c.even));
    ASSERT_EQ(set(a), noErr);
    ASSERT_TRUE(scanner->scannedImageMetadata);
    const core::Dict& stored = *scanner->scannedImageMetadata;
    EXPECT_EQ(stored.find("Orientation")->intValue(), c.orientation);
    EXPECT_EQ(stored.find("{TIFF}")->get("Orientation")->intValue(), c.orientation);
    EXPECT_EQ(stored.find("{TIFF}")->get("Make")->stringValue(), "Zenta");
    EXPECT_FALSE(stored.find("{Exif}")->get("Orientation"));
    // The scanner keeps the metadata in two fields, and both must hold the adjusted version.
    EXPECT_EQ(scanner->pMetadata, stored);
    EXPECT_EQ(scanner->nOddPageOrientation, c.oddAfter);
    EXPECT_EQ(scanner->nEvenPageOrientation, c.evenAfter);
  }

  // Without metadata the page orientations are not taken, and no "{TIFF}" is made.
  scanner->readProperties();
  ASSERT_EQ(set(D({{"oddPageOrientation", 6}, {"evenPageOrientation", 3}})), noErr);
  EXPECT_EQ(scanner->nOddPageOrientation, 1);
  EXPECT_EQ(scanner->nEvenPageOrientation, 1);
  EXPECT_FALSE(scanner->scannedImageMetadata);
  ASSERT_EQ(set(D({{"metadata", core::Value(D({}))}})), noErr);
  // Even empty metadata gains the default orientation at the top level.
  EXPECT_EQ(*scanner->scannedImageMetadata, D({{"Orientation", 1}}));
}

TEST(VirtualScannerCreation, MissingPropertyListsMakeNoScanner) {
  {
    // Declared in this block for its destructor, which clears the main bundle again at the end.
    TemporaryBundle none;  // no main bundle at all
    core::Bundle::setMain(nullptr);
    EXPECT_EQ(VirtualScanner::initWithLocationID(1), nullptr);
    EXPECT_EQ(VirtualScanner::initWithParameters(core::Dict()), nullptr);
  }
  {
    TemporaryBundle onlyDevices;
    onlyDevices.useOnly({"DeviceMatchingInfo.plist", "test.tiff"});
    EXPECT_EQ(VirtualScanner::initWithLocationID(1), nullptr);
    EXPECT_EQ(UsbManager::current(), nullptr);  // a scanner that is not made holds no manager
    EXPECT_EQ(VirtualScanner::initWithParameters(core::Dict()), nullptr);
  }
  {
    TemporaryBundle onlyProperties;
    // The reverse of the block above: with either of the two lists missing, no scanner is made.
    onlyProperties.useOnly({"ScannerProperties.plist", "test.tiff"});
    EXPECT_EQ(VirtualScanner::initWithLocationID(1), nullptr);
  }
  {
    // A property list that is no property list describes no scanner either.
    TemporaryBundle broken;
    broken.useOnly({"DeviceMatchingInfo.plist"});
    // The file is a well-formed property list whose root is the number 1 and not a dictionary, so
    // being readable is not enough. It is written after the bundle is installed but before the
    // scanner reads it.
    ASSERT_TRUE(
        core::writePropertyList((broken.resources() / "ScannerProperties.plist").string(), core::Value(1)));
    EXPECT_EQ(VirtualScanner::initWithLocationID(1), nullptr);
  }
  {
    // Without the sample image the scanner still stands, without an overlay source.
    TemporaryBundle noSample;
    noSample.useOnly({"DeviceMatchingInfo.plist", "ScannerProperties.plist"});
    std::unique_ptr<VirtualScanner> scanner = VirtualScanner::initWithLocationID(1);
    ASSERT_NE(scanner, nullptr);
    // The empty path is how later code can tell that there is no sample image.
    EXPECT_EQ(scanner->sampleImageFilePath, "");
  }
  {
    // A FireWire scanner reads no properties at all.
    TemporaryBundle none;
    core::Bundle::setMain(nullptr);
    // Creation succeeds with no main bundle, which shows that this path does not depend on the
    // property lists. The name then falls back to a fixed text, and with no units loaded every
    // capability asked for here reads as null.
    std::unique_ptr<VirtualScanner> scanner =
        VirtualScanner::initWithGUID(0x0123456789ABCDEFull, "IOService:/x");
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->firewireGuid, 0x0123456789ABCDEFull);
    EXPECT_EQ(scanner->name(), "Unknown Scanner");
    EXPECT_TRUE(scanner->scannedImages.empty());
    EXPECT_FALSE(scanner->devicePollsForButtonPresses);
    EXPECT_EQ(scanner->getValueForKey("ICAP_XRESOLUTION"), nullptr);
  }
}

TEST(ModuleResources, ButtonScanTextsAreInTheStringTable) {
  TemporaryBundle bundle;
  bundle.useModuleResources();
  std::shared_ptr<core::Bundle> module = core::Bundle::main();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->bundleIdentifier(), "halvor7ICA");
  // These are lookup keys and must match the table letter for letter, so a spelling such as
  // OUT_OF_MEMERY can be changed only in both places together.
  const char* keys[] = {"MESSAGE_TITLE",  "GENERAL_ERROR",    "WARMING_UP",   "MFP_IN_USE",
                        "SCANNER_IN_USE", "OPEN_DEVICE_FAIL", "POWER_OFF",    "PAPER_JAM",
                        "PAPER_EMPTY",    "NET_INTRP",        "USB_INTRP",    "TIMEOUT",
                        "ACCESS_ERROR",   "DRIVER_ERROR",     "BUTTON_SCAN",  "OUT_OF_MEMERY",
                        "COVEROPEN",      "IMAGE_TOO_LARGE",  "INCOMPL_FLASH"};
  // A key that is not in the table comes back unchanged, so a result that differs from the key
  // proves that there is an entry.
  for (const char* key : keys) EXPECT_NE(module->localized(key, "Zenta_StringTable"), key) << key;
  // Here a whole English sentence is the key, and the table gives it a different wording.
  EXPECT_EQ(module->localized("The destination path is not available.", "Zenta_StringTable"),
            "The output folder cannot be written to.");
  EXPECT_EQ(module->localized("Scanning", "Zenta_StringTable"), "Scanning");
}

TEST(VirtualScannerText, CopiesAreBoundedAtWholeCharacters) {
  struct Case {
    const char* text;
    size_t size;
    const char* expected;
  };
  // The size includes the terminator, so 4 leaves three bytes for text. A character that does not
  // fit whole is dropped whole: with size 6, five bytes are free, the first three-byte character
  // fits and the second would need a sixth. Size 1 has room for the terminator alone.
  const Case cases[] = {
      {"fe80::1", 256, "fe80::1"},
      {"abcdef", 4, "abc"},
      {"ab\xC3\xA4", 4, "ab"},  // "ä" would need bytes 2 and 3, and the terminator
      {"ab\xC3\xA4", 5, "ab\xC3\xA4"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 6, "\xE2\x82\xAC"},
      {"x", 1, ""},
  };
  for (const Case& c : cases) {
    char buffer[300];
    // Fills the buffer with a known byte so that a write past the bound can be seen. The sizes in
    // the table must stay below 300, because the byte at index c.size is read afterwards.
    std::memset(buffer, 'Z', sizeof buffer);
    CopyTextBounded(buffer, c.size, c.text);
    EXPECT_STREQ(buffer, c.expected) << c.text << " in " << c.size;
    EXPECT_EQ(buffer[c.size], 'Z');  // nothing written past the bound
  }
}

}  // namespace

}  // namespace halvor7ica
