// The exports of halvor7cl.dylib: the colour library call family over the stand-in's rule.
#include "Halvor7Job.h"
#include "SimConfig.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace halvor7cl {
namespace {

// A job between InitRVDCMS and EndRVDCMS. The callbacks are copied out of the caller's record when
// the job opens, and RVDCMS and EndRVDCMS hand finished rows back through these copies.
struct OpenJob {
  Job job;
  RVDLockBufferProc lockBuffer;
  RVDUnlockBufferProc unlockBuffer;
};

// Shared by all exports and keyed by the number InitRVDCMS returned. Map entries do not move when
// others are added or removed, so a pointer from Find holds until its own job is erased. The map
// and the counter are plain data, so calls must not overlap between threads.
std::map<int32_t, OpenJob> g_jobs;
// Counts up from 1 and is not wound back when a job ends, so an old number does not find a newer
// job. Failure is reported as -1, which lies outside this range.
int32_t g_nextJob = 1;

// Appends one line to the call log, when there is one.
void Log(const SimConfig& config, const std::string& line) {
  if (config.logPath.empty()) return;
  // The file is opened and closed for each line, so the path may change between calls. O_APPEND
  // puts every write at the current end. A log that cannot be opened is skipped and does not
  // change the result of the export.
  int fd = ::open(config.logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The newline is joined on first so that the whole line goes out in a single write.
  std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

// The knobs for one export, after logging its call; throws when the knobs say this export throws.
SimConfig Enter(const char* name) {
  // The environment is read again on every call, so a test can change the knobs while the library
  // stays loaded.
  SimConfig config = halvor7cl::CurrentConfig();
  if (std::find(config.throwing.begin(), config.throwing.end(), name) != config.throwing.end()) {
    Log(config, std::string(name) + " throws");
    // Thrown before the export has touched any job. With throw=EndRVDCMS, for example, the job
    // stays open with its held rows, and a later call without the knob can still end it.
    throw std::runtime_error(std::string("halvor7cl: simulated failure in ") + name);
  }
  return config;
}

// The quotes keep an empty string, logged as "", apart from a null pointer, logged as null.
std::string Text(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

std::string Ints(const int32_t* values, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(values[i]);
  return text;
}

// Pointers are logged only as set or null, since their addresses would differ from run to run.
std::string Describe(const RVDCOLOR& r) {
  char text[512];
  std::snprintf(text, sizeof text,
                "lock=%s unlock=%s reserved16=%s mode=0x%" PRIx32 " HTWidth=%" PRId32 " HTScaleX=%" PRId32
                " HTScaleY=%" PRId32 " word40=%" PRId32 " word44=%" PRId32 " word48=%" PRId32
                " descreenLevel=%" PRId32 " format=%u colourMode=%u descreenOn=%u level=%u word60=%" PRId32
                " word64=%" PRId32 " reserved68=%" PRId32,
                r.LockBuffer ? "set" : "null", r.UnlockBuffer ? "set" : "null", r.Reserved16 ? "set" : "null",
                r.ModeFlags, r.HTWidth, r.HTScaleX, r.HTScaleY, r.Word40, r.Word44, r.Word48, r.DescreenLevel,
                r.OutputFormat, r.ColourMode, r.DescreenOn, r.Level, r.Word60, r.Word64, r.Reserved68);
  // Appended outside the fixed buffer, so a long path prefix is not cut off at its 512 bytes.
  return std::string(text) + " prefix=" + Text(r.PathPrefix);
}

std::string Describe(const ADJUSTSTR& a) {
  return "word0=" + std::to_string(a.Word0) + " reserved4=" + std::to_string(a.Reserved4) +
         " word24=" + std::to_string(a.Word24) + " gamma=" + std::to_string(a.Gamma) +
         " adjust1=" + Ints(a.Adjust1, 4) + " adjust2=" + Ints(a.Adjust2, 4) +
         " adjust3=" + Ints(a.Adjust3, 4) + " density=" + std::to_string(a.DensityBlack) + "," +
         std::to_string(a.DensityCyan) + "," + std::to_string(a.DensityMagenta) + "," +
         std::to_string(a.DensityYellow) + " input=" + Text(a.InputProfile) +
         " output=" + Text(a.OutputProfile);
}

// Hands rows back through the job's callbacks; a null line buffer drops the row.
int Deliver(OpenJob& open, const std::vector<std::vector<uint8_t>>& rows) {
  int delivered = 0;
  for (const std::vector<uint8_t>& row : rows) {
    // The buffer must have room for a whole output row, OutputBytes() of the job, because its size
    // is not passed along and cannot be checked here.
    uint8_t* buffer = open.lockBuffer ? open.lockBuffer() : nullptr;
    // Such a row is neither counted nor followed by an unlock call, so the rows= figure in the log
    // counts only rows that reached the caller.
    if (!buffer) continue;
    // A job with HTWidth 1 has an output width of 0 and makes empty rows. They still go through
    // lock and unlock and are counted, but there is nothing to copy.
    if (!row.empty()) std::memcpy(buffer, row.data(), row.size());
    if (open.unlockBuffer) open.unlockBuffer(0, 0, 0, 0);
    ++delivered;
  }
  return delivered;
}

OpenJob* Find(int32_t job) {
  auto it = g_jobs.find(job);
  return it == g_jobs.end() ? nullptr : &it->second;
}

}  // namespace
}  // namespace halvor7cl

// The exports are global C calls; they reach the module through its namespace.
using namespace halvor7cl;

#define HALVOR7CL_EXPORT extern "C" __attribute__((visibility("default")))

HALVOR7CL_EXPORT int32_t StartFilter(void) {
  SimConfig config = Enter("StartFilter");
  Log(config, "StartFilter");
  return 0;
}

// Changes nothing in the job: the values are only logged, and the result tells whether the job
// number is open.
HALVOR7CL_EXPORT int32_t StartFilterJob(int32_t job, int32_t a, int32_t b, int32_t strength, int32_t c,
                                        int32_t d, int32_t e) {
  SimConfig config = Enter("StartFilterJob");
  bool known = Find(job) != nullptr;
  Log(config, "StartFilterJob job=" + std::to_string(job) + " strength=" + std::to_string(strength) +
                  " others=" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                  std::to_string(d) + "," + std::to_string(e));
  return known ? 0 : -1;
}

HALVOR7CL_EXPORT int32_t RVDCMS(int32_t job, uint8_t* input, uint8_t* output, int32_t lines, int32_t first) {
  SimConfig config = Enter("RVDCMS");
  OpenJob* open = Find(job);
  int delivered = 0;
  // Zero lines is a valid call that delivers nothing and returns 0, while a negative count returns
  // -1. Neither one reads the input.
  if (open && input && lines > 0) {
    // Input lines must follow each other without padding, InputBytes() apart. The callbacks run
    // inside this loop, before RVDCMS returns. The first argument is only logged and output is
    // never written.
    for (int32_t i = 0; i < lines; ++i)
      delivered += Deliver(*open, open->job.Process(input + i * open->job.InputBytes()));
  }
  Log(config, "RVDCMS job=" + std::to_string(job) + " lines=" + std::to_string(lines) +
                  " first=" + std::to_string(first) + " output=" + (output ? "set" : "null") +
                  " rows=" + std::to_string(delivered));
  return open && input && lines >= 0 ? 0 : -1;
}

HALVOR7CL_EXPORT int32_t StartRVDCMS(void) {
  SimConfig config = Enter("StartRVDCMS");
  Log(config, "StartRVDCMS");
  return 0;
}

HALVOR7CL_EXPORT int32_t InitRVDCMS(RVDCOLOR* record) {
  SimConfig config = Enter("InitRVDCMS");
  if (!record) {
    Log(config, "InitRVDCMS record=null job=-1");
    return -1;
  }
  // The hold-back is fixed here for the life of the job, so changing the knob later affects only
  // new jobs. A failinit refusal and a record that Create rejects look the same to the caller:
  // both return -1 and use up no number.
  std::optional<Job> job = config.failInit ? std::nullopt : Job::Create(*record, config.holdBack);
  int32_t number = -1;
  if (job) {
    number = g_nextJob++;
    g_jobs.emplace(number, OpenJob{std::move(*job), record->LockBuffer, record->UnlockBuffer});
  }
  // Logged for refused records too, with job=-1, so the log shows what was turned down.
  Log(config, "InitRVDCMS job=" + std::to_string(number) + " " + Describe(*record));
  return number;
}

HALVOR7CL_EXPORT int32_t CreateRVDCMS(int32_t job) {
  SimConfig config = Enter("CreateRVDCMS");
  Log(config, "CreateRVDCMS job=" + std::to_string(job));
  return Find(job) ? 0 : -1;
}

HALVOR7CL_EXPORT int32_t EndRVDCMS(int32_t job) {
  SimConfig config = Enter("EndRVDCMS");
  OpenJob* open = Find(job);
  int delivered = 0;
  if (open) {
    // Held rows must go out before the erase, which destroys the job and its queue. After that,
    // open only tells whether the job was found and must not be dereferenced.
    delivered = Deliver(*open, open->job.Flush());
    g_jobs.erase(job);
  }
  Log(config, "EndRVDCMS job=" + std::to_string(job) + " rows=" + std::to_string(delivered));
  return open ? 0 : -1;
}

// The adjustment is only logged. It is not kept and does not alter any row.
HALVOR7CL_EXPORT int32_t StartColorAdjust(ADJUSTSTR* adjust) {
  SimConfig config = Enter("StartColorAdjust");
  Log(config, "StartColorAdjust " + (adjust ? Describe(*adjust) : std::string("adjust=null")));
  return 0;
}

HALVOR7CL_EXPORT int32_t StartAdjustJob(void) {
  SimConfig config = Enter("StartAdjustJob");
  Log(config, "StartAdjustJob");
  return 0;
}

HALVOR7CL_EXPORT int32_t CreateRGBCurve(int32_t selector, int32_t gamma[3], int32_t shadow[3],
                                        int32_t highlight[3], int32_t outputLow[3], int32_t outputHigh[3],
                                        uint8_t* table) {
  SimConfig config = Enter("CreateRGBCurve");
  // With any pointer null, no array is read, and the log line carries only the selector and the
  // result.
  bool ok = gamma && shadow && highlight && outputLow && outputHigh && table;
  std::string line = "CreateRGBCurve selector=" + std::to_string(selector);
  if (ok) {
    line += " gamma=" + Ints(gamma, 3) + " shadow=" + Ints(shadow, 3) + " highlight=" + Ints(highlight, 3) +
            " low=" + Ints(outputLow, 3) + " high=" + Ints(outputHigh, 3);
    std::array<halvor7cl::ChannelCurve, 3> curves;
    for (int k = 0; k < 3; ++k) curves[k] = {gamma[k], shadow[k], highlight[k], outputLow[k], outputHigh[k]};
    halvor7cl::CurveTable curveTable;
    // The curves are worked out on a copy and written back only on success, so a rejected call
    // leaves the caller's table as it was. The table must be a full CurveTable in size, even for
    // selector 4, which ignores its old content.
    std::memcpy(curveTable.data(), table, curveTable.size());
    ok = halvor7cl::ApplyCurves(selector, curves, curveTable);
    if (ok) std::memcpy(table, curveTable.data(), curveTable.size());
  }
  Log(config, line + " result=" + (ok ? "0" : "-1"));
  return ok ? 0 : -1;
}

HALVOR7CL_EXPORT int32_t StartAdjustCurveJob(int32_t job, uint8_t* table, ADJUSTSTR* adjust) {
  SimConfig config = Enter("StartAdjustCurveJob");
  OpenJob* open = Find(job);
  if (open && table) {
    halvor7cl::CurveTable curveTable;
    std::memcpy(curveTable.data(), table, curveTable.size());
    // The table is copied, so the caller may reuse it afterwards. Rows are built as their line
    // arrives, so ones already held back keep the old curves and only later lines use the new
    // ones.
    open->job.SetCurves(curveTable);
  }
  Log(config, "StartAdjustCurveJob job=" + std::to_string(job) + " " +
                  (adjust ? Describe(*adjust) : std::string("adjust=null")));
  return open && table ? 0 : -1;
}
