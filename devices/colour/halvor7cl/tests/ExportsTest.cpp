// halvor7cl.dylib as a loaded library: its exports, callbacks, call log and injected faults.
#include <devlib/ColourLibrary.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Loads the library named by HALVOR7CL_LIBRARY with dlopen and drives it only through its C entry
// points. Settings go in through the HALVOR7CL_SIM variable, and results come back as return
// codes, log lines and delivered rows. For a row the library borrows g_line through Lock, and
// Unlock copies it into g_rows. Both buffers are globals because the callbacks are plain
// functions, so SetUp clears g_rows before each test.
std::vector<std::vector<uint8_t>> g_rows;
uint8_t g_line[1024];

uint8_t* Lock() { return g_line; }
// Copies 12 bytes whatever the arguments say, which is one row of four RGB pixels in the job test.
// The fault test has another row size and looks only at the number of rows.
void Unlock(int32_t, int32_t, int32_t, int32_t) { g_rows.emplace_back(g_line, g_line + 12); }

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps the logs of test runs going on at the same time apart.
    m_log = std::filesystem::temp_directory_path() / ("halvor7cl-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(m_log);
    // Even with no other knob this sets the log path, so a test that never calls Configure still
    // gets its log.
    Configure("");
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test. RTLD_LOCAL
    // keeps the exports out of the global scope, so they are reached through the handle.
    m_handle = ::dlopen(std::getenv("HALVOR7CL_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_handle, nullptr) << ::dlerror();
    g_rows.clear();
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the handle can be null.
    if (m_handle) ::dlclose(m_handle);
    ::unsetenv("HALVOR7CL_SIM");
    std::filesystem::remove(m_log);
  }
  void Configure(const std::string& knobs) {
    ::setenv("HALVOR7CL_SIM", ("log=" + m_log.string() + ";" + knobs).c_str(), 1);
  }
  template <typename F>
  F Symbol(const char* name) {
    return reinterpret_cast<F>(::dlsym(m_handle, name));
  }
  std::vector<std::string> LogLines() {
    std::ifstream in(m_log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  void* m_handle = nullptr;
  std::filesystem::path m_log;
};

TEST_F(Library, ExportsTheWholeCallFamily) {
  for (const char* name :
       {"StartFilter", "StartFilterJob", "RVDCMS", "StartRVDCMS", "InitRVDCMS", "CreateRVDCMS", "EndRVDCMS",
        "StartColorAdjust", "StartAdjustJob", "CreateRGBCurve", "StartAdjustCurveJob"})
    EXPECT_NE(::dlsym(m_handle, name), nullptr) << name;
  // Its helpers stay inside it.
  EXPECT_EQ(::dlsym(m_handle, "_ZN9halvor7cl3Job6FlushEv"), nullptr);
}

TEST_F(Library, JobDeliversRowsThroughTheCallbacksAndLogsTheRecords) {
  RVDCOLOR record{};
  record.LockBuffer = Lock;
  record.UnlockBuffer = Unlock;
  record.ModeFlags = 0x100;
  record.HTWidth = 9;
  // 5000 is half scale. HTWidth 9 stands for 8 source pixels, so a row has 4 pixels, and two input
  // lines make one row.
  record.HTScaleX = record.HTScaleY = 5000;
  record.Word40 = 5;
  record.Word48 = 1;
  record.OutputFormat = 2;
  record.ColourMode = 2;
  const char* prefix = "/res/halvor7";
  record.PathPrefix = prefix;
  int32_t job = Symbol<InitRVDCMSProc>("InitRVDCMS")(&record);
  ASSERT_GE(job, 0);
  EXPECT_EQ(Symbol<CreateRVDCMSProc>("CreateRVDCMS")(job), 0);
  std::vector<uint8_t> line(27);
  // Each byte holds its own index, so the delivered row shows which source bytes were taken:
  // pixels 0, 2, 4 and 6 start at bytes 0, 6, 12 and 18.
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i);
  auto rvdcms = Symbol<RVDCMSProc>("RVDCMS");
  EXPECT_EQ(rvdcms(job, line.data(), nullptr, 1, 0), 0);
  // The second line is accepted but completes no new row, hence rows=0 in its log line and a
  // single entry in g_rows.
  EXPECT_EQ(rvdcms(job, line.data(), nullptr, 1, 1), 0);
  EXPECT_EQ(Symbol<EndRVDCMSProc>("EndRVDCMS")(job), 0);
  ASSERT_EQ(g_rows.size(), 1u);
  EXPECT_EQ(g_rows[0], (std::vector<uint8_t>{0, 1, 2, 6, 7, 8, 12, 13, 14, 18, 19, 20}));
  // The job is gone.
  EXPECT_EQ(rvdcms(job, line.data(), nullptr, 1, 2), -1);

  std::vector<std::string> log = LogLines();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0],
            "InitRVDCMS job=" + std::to_string(job) +
                " lock=set unlock=set reserved16=null mode=0x100 HTWidth=9 HTScaleX=5000 HTScaleY=5000"
                " word40=5 word44=0 word48=1 descreenLevel=0 format=2 colourMode=2 descreenOn=0 level=0"
                " word60=0 word64=0 reserved68=0 prefix=\"/res/halvor7\"");
  EXPECT_EQ(log[2], "RVDCMS job=" + std::to_string(job) + " lines=1 first=0 output=null rows=1");
  EXPECT_EQ(log[3], "RVDCMS job=" + std::to_string(job) + " lines=1 first=1 output=null rows=0");
}

TEST_F(Library, CurveTableAndAdjustBlockReachTheJob) {
  int32_t gamma[3] = {220, 220, 220}, shadow[3] = {0, 0, 0}, highlight[3] = {255, 255, 255};
  int32_t low[3] = {0, 0, 0}, high[3] = {255, 255, 255};
  uint8_t table[RVD_CURVE_TABLE_SIZE] = {};
  EXPECT_EQ(Symbol<CreateRGBCurveProc>("CreateRGBCurve")(4, gamma, shadow, highlight, low, high, table), 0);
  // The refused selector is logged too, with result=-1, which is why the log has three lines.
  EXPECT_EQ(Symbol<CreateRGBCurveProc>("CreateRGBCurve")(9, gamma, shadow, highlight, low, high, table), -1);
  ADJUSTSTR adjust{};
  adjust.Word0 = 5;
  adjust.Gamma = 220;
  adjust.InputProfile = "/res/halvor7N.icm";
  adjust.OutputProfile = "/res/sRGB Color Space Profile.icm";
  // No job 77 was ever started, so the call returns -1. The block is logged all the same, and that
  // shows whether its fields arrive at the right offsets.
  EXPECT_EQ(Symbol<StartAdjustCurveJobProc>("StartAdjustCurveJob")(77, table, &adjust), -1);
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0],
            "CreateRGBCurve selector=4 gamma=220,220,220 shadow=0,0,0 highlight=255,255,255 low=0,0,0"
            " high=255,255,255 result=0");
  EXPECT_EQ(log[1],
            "CreateRGBCurve selector=9 gamma=220,220,220 shadow=0,0,0 highlight=255,255,255 low=0,0,0"
            " high=255,255,255 result=-1");
  EXPECT_EQ(log[2],
            "StartAdjustCurveJob job=77 word0=5 reserved4=0 word24=0 gamma=220 adjust1=0,0,0,0"
            " adjust2=0,0,0,0 adjust3=0,0,0,0 density=0,0,0,0 input=\"/res/halvor7N.icm\""
            " output=\"/res/sRGB Color Space Profile.icm\"");
}

TEST_F(Library, InjectedFaults) {
  RVDCOLOR record{};
  record.LockBuffer = Lock;
  record.UnlockBuffer = Unlock;
  record.HTWidth = 5;
  record.HTScaleX = record.HTScaleY = 10000;
  // The library is already loaded here, so these steps also show that a changed variable takes
  // effect at the next InitRVDCMS.
  Configure("failinit=1");
  EXPECT_LT(Symbol<InitRVDCMSProc>("InitRVDCMS")(&record), 0);
  Configure("throw=InitRVDCMS");
  EXPECT_THROW(Symbol<InitRVDCMSProc>("InitRVDCMS")(&record), std::exception);
  Configure("hold=2");
  int32_t job = Symbol<InitRVDCMSProc>("InitRVDCMS")(&record);
  ASSERT_GE(job, 0);
  uint8_t line[5] = {};
  // With hold=2 the first two lines deliver nothing and the third releases row 0. EndRVDCMS then
  // delivers the two rows still held, which takes the count from 1 to 3.
  for (int i = 0; i < 3; ++i) Symbol<RVDCMSProc>("RVDCMS")(job, line, nullptr, 1, i);
  EXPECT_EQ(g_rows.size(), 1u);
  Symbol<EndRVDCMSProc>("EndRVDCMS")(job);
  EXPECT_EQ(g_rows.size(), 3u);
  std::vector<std::string> log = LogLines();
  // Index 0 belongs to the call refused by failinit.
  EXPECT_EQ(log[1], "InitRVDCMS throws");
  EXPECT_EQ(log.back(), "EndRVDCMS job=" + std::to_string(job) + " rows=2");
}

}  // namespace
