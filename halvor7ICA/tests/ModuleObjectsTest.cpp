// Tests of the scanned-image objects of the module: 'btn?', 'del1' and unknown messages, objects
// listed by index, only regular files as images, and file reads.
#include "halvor7ICA/ScannedImage.h"
#include "halvor7ICA/VirtualScanner.h"

#include "ModuleTestSupport.h"
#include "ScannerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

using namespace ica;

namespace halvor7ica {

namespace {

namespace fs = std::filesystem;
using ica::ScriptedClient;

// The cases run in order on one image and share its state: the first delete succeeds and the
// second meets an object that is gone.
TEST_F(Module, SendMessageAnswersButtonsDeletesImagesAndRefusesTheRest) {
  Run([this](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    VirtualScanner& scanner = *ScannerOf(device);
    ASSERT_NE(AddImage(scanner, "page.png", 10), 0u);
    // A copy of the image's info. It keeps its object number after the delete, which is what lets
    // the last case ask for a deleted object.
    ScannerObjectInfo image;
    ASSERT_EQ(client.getObjectInfo(device, 0, image), noErr);

    std::uint8_t buffer[4];
    struct Case {
      const char* name;
      const ScannerObjectInfo* object;
      OSType type;
      std::uint32_t size;
      ICAError result;
      // Tells the two refusals apart. A known message that is refused reports its error in the
      // return value and the header only, while an unknown type also sets the block's own result
      // to paramErr.
      bool unknown;
    };
    const Case cases[] = {
        {"btn? 2 bytes", device, kICAMessageGetLastButtonPressed, 2, paramErr, false},
        {"btn? 4 bytes", device, kICAMessageGetLastButtonPressed, 4, noErr, false},
        {"btn? on an image", &image, kICAMessageGetLastButtonPressed, 4, paramErr, false},
        {"unknown", device, FourCC("what"), 4, paramErr, true},
        {"del1", &image, kICAMessageDeleteObject, 0, noErr, false},
        {"del1 again", &image, kICAMessageDeleteObject, 0, paramErr, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The filler shows that the zero button value was really written. The 0xFFFF in the message
      // does the same for the data type, which must come back as 0.
      std::memset(buffer, 0xEE, sizeof buffer);
      ICD_ScannerSendMessagePB block;
      block.message = {c.type, 0, buffer, c.size, 0xFFFF};
      bool completed = false;
      EXPECT_EQ(client.sendMessage(c.object, block, &completed), c.result);
      EXPECT_EQ(block.header.err, c.result);
      // The completion is called for a success only; a refused message leaves it uncalled.
      EXPECT_EQ(completed, c.result == noErr);
      EXPECT_EQ(block.result, c.unknown ? paramErr : noErr);
      if (c.type == kICAMessageGetLastButtonPressed && c.result == noErr) {
        std::uint32_t value = 1;
        std::memcpy(&value, buffer, sizeof value);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(block.message.dataType, 0u);
      }
    }
    // Deleting takes away both the object and the file on disk.
    EXPECT_EQ(scanner.numberOfScannedImages(), 0u);
    EXPECT_FALSE(fs::exists(m_root / "page.png"));
    EXPECT_TRUE(client.notifications().empty());  // no overlay without the invert feature
  });
}

TEST_F(Module, ImageObjectsAreListedByIndexOnTheDeviceOnly) {
  Run([this](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    VirtualScanner& scanner = *ScannerOf(device);
    ScannerObjectInfo out;
    EXPECT_EQ(client.getObjectInfo(device, 0, out), kICAIndexOutOfRangeErr);
    // A missing file gives object number 0 and adds nothing, so the next image still gets index 0.
    EXPECT_EQ(scanner.addScannedImage((m_root / "missing.png").string(), 1, 1), 0u);
    // The name has 44 characters and the info keeps the first 31, so here even the extension is
    // lost.
    const std::string longName = std::string(40, 'p') + ".png";
    const ICAObject first = AddImage(scanner, longName, 100);
    const ICAObject second = AddImage(scanner, "two.png", 7);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, first);
    // Two images occupy the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(client.getObjectInfo(device, 2, out), kICAIndexOutOfRangeErr);
    ASSERT_EQ(client.getObjectInfo(device, 0, out), noErr);
    EXPECT_EQ(out.icaObject, first);
    EXPECT_EQ(out.icaObjectInfo.objectType, kICAFile);
    EXPECT_EQ(out.icaObjectInfo.objectSubtype, kICAFileImage);
    EXPECT_EQ(out.dataSize, 100u);
    EXPECT_EQ(out.dataWidth, 40u);
    EXPECT_EQ(out.dataHeight, 30u);
    EXPECT_EQ(std::string(out.name), longName.substr(0, 31));
    // An image's private pointer is the scanner that owns it, the same as the device's, so the
    // object type has to tell the two apart.
    EXPECT_EQ(out.privateData, &scanner);
    ScannerObjectInfo two;
    ASSERT_EQ(client.getObjectInfo(device, 1, two), noErr);
    EXPECT_EQ(two.icaObject, second);
    EXPECT_EQ(client.getObjectInfo(&two, 0, out), paramErr);  // a 'file' object has no children
  });
}

TEST_F(Module, OnlyARegularFileBecomesAnImageObject) {
  Run([this](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    VirtualScanner& scanner = *ScannerOf(device);
    fs::create_directory(m_root / "folder");
    // Opening a FIFO for reading blocks while it has no writer, so an attempt to find out by
    // opening the path could hang here.
    ASSERT_EQ(::mkfifo((m_root / "pipe").c_str(), 0600), 0);
    // The link counts as what it points to, a folder, and is refused like one.
    fs::create_directory_symlink(m_root / "folder", m_root / "link to folder");
    for (const char* name : {"folder", "pipe", "link to folder", ""}) {
      SCOPED_TRACE(name);
      // An empty name must stay an empty path. Joined to the root it would name the root folder
      // and test the folder case again.
      const std::string path = *name ? (m_root / name).string() : std::string();
      // Both ways in are tried: the image's own initialiser gives null, and the scanner passes
      // that on as object number 0.
      EXPECT_EQ(ScannedImage::initWithFilePath(path, 1, 1, &scanner), nullptr);
      EXPECT_EQ(scanner.addScannedImage(path, 1, 1), 0u);
    }
    EXPECT_EQ(scanner.numberOfScannedImages(), 0u);
    // A regular file is still accepted afterwards, and the count of 1 shows that the refused paths
    // left nothing behind.
    EXPECT_NE(AddImage(scanner, "page.png", 3), 0u);
    EXPECT_EQ(scanner.numberOfScannedImages(), 1u);
  });
}

TEST_F(Module, ReadFileDataReportsWhatWasReadAndFailsAtTheEnd) {
  Run([this](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    ASSERT_NE(AddImage(*ScannerOf(device), "page.tiff", 10), 0u);
    ScannerObjectInfo image;
    ASSERT_EQ(client.getObjectInfo(device, 0, image), noErr);
    struct Case {
      std::uint32_t offset, length;
      ICAError result;
      std::uint32_t read;
    };
    // The file has 10 bytes, so a read gives the smaller of the length and what is left: 8 bytes
    // from offset 6 give 4. Starting at the end is an error, not an empty read. 4000000000 does
    // not fit a signed 32-bit number and would turn negative in one.
    const Case cases[] = {{0, 10, noErr, 10}, {4, 3, noErr, 3},     {6, 8, noErr, 4},
                          {9, 1, noErr, 1},   {10, 1, paramErr, 0}, {4000000000u, 4, paramErr, 0}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.offset);
      std::uint8_t buffer[16];
      std::memset(buffer, 0xEE, sizeof buffer);
      // The length goes in as the size wanted and comes back as the size read, so it needs a fresh
      // copy for each case.
      std::uint32_t length = c.length;
      EXPECT_EQ(client.readFileData(&image, buffer, c.offset, length), c.result);
      EXPECT_EQ(length, c.read);
      // Each byte of the test file equals its own offset, so the content proves where the read
      // began. The bytes beyond the count must still hold the filler.
      for (std::uint32_t i = 0; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], i < c.read ? c.offset + i : 0xEE) << "byte " << i;
    }
    ScannerObjectInfo other = image;
    // The private pointer is still valid here, so the refusal shows that the image is looked up by
    // its object number.
    other.icaObject = 0x7777;
    std::uint8_t byte = 0;
    std::uint32_t one = 1;
    EXPECT_EQ(client.readFileData(&other, &byte, 0, one), paramErr);
    // The object stays listed when its file disappears, and the read then fails.
    fs::remove(m_root / "page.tiff");
    EXPECT_EQ(client.readFileData(&image, &byte, 0, one), paramErr);
  });
}

}  // namespace

}  // namespace halvor7ica
