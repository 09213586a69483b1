// The scan-settings record: its byte layout, checked decoding and the settings file.
#include "TestSupport.h"
#include "scanner/MainSetting.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

using namespace scanner;

using namespace lldtest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Neither end of the range is checked, so offset + n must stay within the record. The furthest
// case reads 12 bytes at 1144 and so ends at 1156, exactly where the record does.
Bytes At(const MainSettingBytes& bytes, std::size_t offset, std::size_t n) {
  return Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + n));
}

// Shifting puts the low byte first whatever the host's own byte order: 0x01020304 gives 4, 3, 2,
// 1.
Bytes Le32(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
// memcpy takes the float's bits without breaking the aliasing rules. For 1.0f they are 0x3F800000,
// which Le32 turns into 0, 0, 0x80, 0x3F.
Bytes LeF(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  return Le32(u);
}
// The bytes after the text stay zero, so an n above the text's length also checks its terminator:
// Text("scanner", 8) is seven letters and a zero. The text must not be longer than n, as the copy
// has no limit of its own.
Bytes Text(const char* text, std::size_t n) {
  Bytes b(n, 0);
  std::memcpy(b.data(), text, std::strlen(text));
  return b;
}

// One field's expected place. The length of bytes decides how much of the encoded record is
// compared, so a case may span neighbouring fields and padding.
struct LayoutCase {
  const char* name;
  std::function<void(_MainSetting&)> change;  // nothing: the default record
  std::size_t offset;
  Bytes bytes;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

// Each case changes a fresh copy of the defaults, so changes do not add up. A null change becomes
// an empty std::function, which would throw if called; hence the test before the call.
TEST_P(Layout, FieldsLieAtTheirOffsets) {
  _MainSetting record = gDefaultMainSettings;
  if (GetParam().change) GetParam().change(record);
  EXPECT_EQ(At(EncodeMainSetting(record), GetParam().offset, GetParam().bytes.size()), GetParam().bytes);
}

// A curve is five floats, 20 bytes, so the fourth curve's gamma lies at 1064 + 3 * 20 + 16 = 1140.
// The community text ends at 1057 and the quality fields begin at 1060; the case at 1057 therefore
// also requires zeros in the three padding bytes between them.
INSTANTIATE_TEST_SUITE_P(
    Defaults, Layout,
    ::testing::Values(LayoutCase{"source type resolution size", nullptr, 0, {0, 2, 4, 0}},
                      LayoutCase{
                          "custom resolutions", nullptr, 4, {125, 0, 0, 0, 250, 0, 0, 0, 0x90, 1, 0, 0}},
                      LayoutCase{"A4 zone width", nullptr, 24, LeF(8.2677f)},
                      LayoutCase{"A4 zone height", nullptr, 28, LeF(11.6929f)},
                      LayoutCase{"USB and empty entry", nullptr, 32, {0, 0, 0}},
                      LayoutCase{"community", nullptr, 801, Text("public", 256)},
                      LayoutCase{"padding and quality", nullptr, 1057, {0, 0, 0, 0, 127, 1, 0}},
                      LayoutCase{"RGB curve", nullptr, 1064, {0, 0, 0x7F, 0x43, 0,    0, 0, 0,    0,   0, 0,
                                                              0, 0, 0,    0x7F, 0x43, 0, 0, 0x80, 0x3F}},
                      LayoutCase{"blue curve gamma", nullptr, 1140, LeF(1.0f)},
                      LayoutCase{"image options", nullptr, 1144, {0, 0, 0, 1, 1, 0, 2, 2, 2, 0, 0, 0}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Every value here differs from the default at its offset, so a field written elsewhere shows. The
// text fields start 256 bytes apart (33, 289, 545), and the binding width's four bytes at 1152 are
// the last of the record.
INSTANTIATE_TEST_SUITE_P(
    Fields, Layout,
    ::testing::Values(
        LayoutCase{"feeder", [](_MainSetting& r) { r.basicScanning.nScanSource = 1; }, 0, {1}},
        LayoutCase{"third custom",
                   [](_MainSetting& r) { r.basicScanning.nCustomResolution[2] = 0x01020304; },
                   12,
                   {4, 3, 2, 1}},
        LayoutCase{"zone x", [](_MainSetting& r) { r.basicScanning.fScanZone[0] = 0.5f; }, 16, LeF(0.5f)},
        LayoutCase{"network", [](_MainSetting& r) { r.basicScanning.portSetting.nDeviceMode = 2; }, 32, {2}},
        LayoutCase{"entry",
                   [](_MainSetting& r) { std::strcpy(r.basicScanning.portSetting.szBroadcastIp, "scanner"); },
                   33, Text("scanner", 8)},
        LayoutCase{"location",
                   [](_MainSetting& r) { std::strcpy(r.basicScanning.portSetting.szLocationIp, "fe80::1"); },
                   289, Text("fe80::1", 8)},
        LayoutCase{"address",
                   [](_MainSetting& r) { std::strcpy(r.basicScanning.portSetting.szMachineIP, "10.0.0.5"); },
                   545, Text("10.0.0.5", 9)},
        LayoutCase{"channel", [](_MainSetting& r) { r.imageQuality.nColorChannel = 3; }, 1060, {3}},
        LayoutCase{"red shadow", [](_MainSetting& r) { r.imageQuality.toneCurve[1].fShadow = 12.0f; }, 1092,
                   LeF(12.0f)},
        LayoutCase{"binding width",
                   [](_MainSetting& r) { r.imageOptions.nEraseBinding = 20; },
                   1152,
                   {20, 0, 0, 0}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Record, RoundTripsAndKeepsItsSize) {
  static_assert(sizeof(_MainSetting) == kMainSettingSize);
  // Constant-initialised: a global elsewhere that copies the defaults at load never sees zeros.
  static_assert(gDefaultMainSettings.basicScanning.nResolution == 4 &&
                gDefaultMainSettings.imageQuality.nThreshold == 127);
  // The values must pass the decoder's checks. Resolution 8 is the highest the feeder takes, and
  // size 7 is valid for the feeder while the glass already refuses 6, so the source has to be 1
  // here.
  _MainSetting record = gDefaultMainSettings;
  record.basicScanning.nScanSource = 1;
  record.basicScanning.nResolution = 8;
  record.basicScanning.nScanSize = 7;
  std::strcpy(record.basicScanning.portSetting.szMachineIP, "192.168.1.20");
  record.imageQuality.toneCurve[2] = {200.0f, 10.0f, 5.0f, 250.0f, 2.2f};
  record.imageOptions.nRotation = 3;
  MainSettingBytes bytes = EncodeMainSetting(record);
  std::optional<_MainSetting> back = DecodeMainSetting(bytes);
  ASSERT_TRUE(back);
  // Comparing the two encodings covers every encoded field without the record needing a comparison
  // operator.
  EXPECT_EQ(EncodeMainSetting(*back), bytes);
  EXPECT_EQ(back->imageQuality.toneCurve[2].fGamma, 2.2f);
}

// The bytes are laid over the encoded defaults at offset; valid tells whether the decoder must
// still accept the result.
struct DamageCase {
  const char* name;
  std::size_t offset;
  Bytes bytes;
  bool valid;
};

class Damage : public ::testing::TestWithParam<DamageCase> {};

// The limits for resolution and size depend on the source byte at offset 0. Feeder cases therefore
// rewrite the record from its start: {1, 2, 8} is feeder, image type 2, resolution 8.
TEST_P(Damage, OutOfRangeFieldsAreRefused) {
  MainSettingBytes bytes = EncodeMainSetting(gDefaultMainSettings);
  std::copy(GetParam().bytes.begin(), GetParam().bytes.end(),
            bytes.begin() + static_cast<long>(GetParam().offset));
  std::string error;
  EXPECT_EQ(DecodeMainSetting(bytes, &error).has_value(), GetParam().valid) << error;
  // A refusal must also say why, since callers show or log the text and not just the result.
  if (!GetParam().valid) {
    EXPECT_FALSE(error.empty());
  }
}

// The NaN case holds the bits 0x7FC00000. NaN compares false with everything, so a check for
// "below the minimum or above the maximum" would let it through. For texts, 255 letters leave the
// field's last byte as terminator, while 256 leave none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Damage,
    ::testing::Values(
        DamageCase{"glass resolution 11 is custom 3", 2, {11}, true},
        DamageCase{"glass resolution 12", 2, {12}, false},
        DamageCase{"feeder resolution 8 is custom 3", 0, {1, 2, 8}, true},
        DamageCase{"feeder resolution 9", 0, {1, 2, 9}, false}, DamageCase{"source 2", 0, {2}, false},
        DamageCase{"image type 3", 1, {3}, false}, DamageCase{"glass size 6", 3, {6}, false},
        DamageCase{"feeder size 7", 0, {1, 2, 4, 7}, true},
        DamageCase{"zone NaN", 16, {0, 0, 0xC0, 0x7F}, false}, DamageCase{"device mode 3", 32, {3}, false},
        DamageCase{"address unterminated", 545, Bytes(256, 'x'), false},
        DamageCase{"community fills its field", 801, Bytes(255, 'x'), true},
        DamageCase{"channel 4", 1060, {4}, false}, DamageCase{"sRGB 2", 1062, {2}, false},
        DamageCase{"gamma 0", 1080, {0, 0, 0, 0}, false},
        DamageCase{"highlight 256", 1076, LeF(256.0f), false}, DamageCase{"sharpness 3", 1144, {3}, false},
        DamageCase{"rotation 4", 1146, {4}, false}, DamageCase{"erase flag 2", 1149, {2}, false},
        DamageCase{"erase width 21", 1150, {21}, false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

class SettingsFile : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return m_prefs.preferences() / "MainSetting4410.dat"; }
  // A missing file gives the same empty result as an empty one, so a test that needs the file to
  // exist must compare its contents or size too.
  Bytes Contents() const {
    std::ifstream in(File(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces whatever the file held. The stream is a temporary, so it is flushed and closed at the
  // end of the statement, before a test loads the file.
  void Write(const Bytes& bytes) {
    std::filesystem::create_directories(m_prefs.preferences());
    std::ofstream(File(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  // Builds the expected file without the code that saves it. The four tag bytes shift the record:
  // a field at record offset 32 lies at file offset 36.
  static Bytes FileOf(const _MainSetting& record) {
    Bytes file = {'3', '3', '.', '1'};
    MainSettingBytes bytes = EncodeMainSetting(record);
    file.insert(file.end(), bytes.begin(), bytes.end());
    return file;
  }
  PreferencesFolder m_prefs;
};

TEST_F(SettingsFile, HoldsTheTagThenTheRecord) {
  _MainSetting record = gDefaultMainSettings;
  record.basicScanning.nImageType = 1;
  std::string error;
  ASSERT_TRUE(SaveMainSettings(record, &error)) << error;
  EXPECT_EQ(Contents(), FileOf(record));
  EXPECT_EQ(Contents().size(), 1160u);
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_prefs.preferences()), {}), 1);
}

// Values outside the port setting are saved with non-default contents too. If loading copied one
// of them, the encoding of current would differ from expected, which takes only the port setting
// over.
TEST_F(SettingsFile, OnlyThePortSettingIsReadBack) {
  _MainSetting saved = gDefaultMainSettings;
  saved.basicScanning.nImageType = 0;
  saved.basicScanning.nResolution = 7;
  saved.imageQuality.toneCurve[0].fGamma = 2.2f;
  saved.imageOptions.nSharpness = 2;
  _PortSetting& port = saved.basicScanning.portSetting;
  port.nDeviceMode = 2;
  std::strcpy(port.szBroadcastIp, "Office scanner");
  std::strcpy(port.szLocationIp, "scanner.local");
  std::strcpy(port.szMachineIP, "192.168.1.20");
  std::strcpy(port.szCommunity, "private");
  ASSERT_TRUE(SaveMainSettings(saved));

  _MainSetting current = gDefaultMainSettings;
  ASSERT_TRUE(LoadMainSettings(current));
  _MainSetting expected = gDefaultMainSettings;
  expected.basicScanning.portSetting = port;
  EXPECT_EQ(EncodeMainSetting(current), EncodeMainSetting(expected));
}

// The undamaged file holds device mode 2, unlike the defaults, so a port setting taken from a
// refused file would show in the comparison.
TEST_F(SettingsFile, DamagedFilesChangeNothing) {
  _MainSetting networked = gDefaultMainSettings;
  networked.basicScanning.portSetting.nDeviceMode = 2;
  Bytes good = FileOf(networked);
  // Each variant starts from the good file and has one fault. The offset counts from the start of
  // the file, so record offsets need 4 added. Image type 9 shows that a bad field outside the port
  // setting refuses the file as well.
  auto with = [&](std::size_t offset, Bytes bytes) {
    Bytes file = good;
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(offset));
    return file;
  };
  const std::vector<std::pair<const char*, Bytes>> damaged = {
      {"other tag", with(0, {'3', '3', '.', '2'})},
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"tag only", Bytes(good.begin(), good.begin() + 4)},
      {"empty", {}},
      {"device mode 7", with(4 + 32, {7})},
      {"address unterminated", with(4 + 545, Bytes(256, '1'))},
      {"image type 9", with(4 + 1, {9})},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    Write(bytes);
    _MainSetting current = gDefaultMainSettings;
    std::string error;
    EXPECT_FALSE(LoadMainSettings(current, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(EncodeMainSetting(current), EncodeMainSetting(gDefaultMainSettings));
  }
  std::filesystem::remove(File());
  _MainSetting current = gDefaultMainSettings;
  EXPECT_FALSE(LoadMainSettings(current));
  EXPECT_EQ(EncodeMainSetting(current), EncodeMainSetting(gDefaultMainSettings));
  // Extra bytes after the record are not damage.
  Bytes longer = good;
  // Loading this file also proves that the bytes the damaged variants were made from are
  // themselves acceptable.
  longer.push_back(0xEE);
  Write(longer);
  EXPECT_TRUE(LoadMainSettings(current));
  EXPECT_EQ(current.basicScanning.portSetting.nDeviceMode, 2);
}

TEST_F(SettingsFile, FailedWriteLeavesTheOldFileWhole) {
  ASSERT_TRUE(SaveMainSettings(gDefaultMainSettings));
  Bytes before = Contents();
  // The size limit holds for a whole process, and without privileges a lowered hard limit cannot
  // be raised again. It is therefore set in the child and not in the test's own process.
  Child writer([] {
    // The new file cannot grow past 512 bytes.
    ::signal(SIGXFSZ, SIG_IGN);
    // By default SIGXFSZ ends the process. With the signal ignored, writing past 512 bytes fails
    // with an error instead, so saving the 1160-byte file has to report it.
    rlimit limit{512, 512};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    _MainSetting other = gDefaultMainSettings;
    other.basicScanning.nImageType = 0;
    std::string error;
    // The result tells the failures apart: 1 when saving claims success, 2 when it fails without a
    // message, 0 for the expected failure with a message.
    return SaveMainSettings(other, &error) ? 1 : error.empty() ? 2 : 0;
  });
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_EQ(Contents(), before);
  // One entry means that the failed attempt left no partial file beside the old one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_prefs.preferences()), {}), 1);
}

TEST_F(SettingsFile, NoPreferencesFolderNoFile) {
  // A folder cannot be created below a plain file, whoever runs the test; removing write
  // permission instead would not stop root.
  std::filesystem::path file = m_prefs.root() / "plain-file";
  { std::ofstream(file.string()) << ""; }
  ScopedEnv xdg("XDG_CONFIG_HOME", file.string());
  std::string error;
  EXPECT_FALSE(SaveMainSettings(gDefaultMainSettings, &error));
  _MainSetting current = gDefaultMainSettings;
  EXPECT_FALSE(LoadMainSettings(current, &error));
}

}  // namespace
