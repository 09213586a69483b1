// Knobs of the scanning colour library stand-in, read from one environment variable at every call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvor7cl {

// Name of the environment variable: "key=value;key=value".
inline constexpr const char* kConfigVariable = "HALVOR7CL_SIM";

// What the stand-in does besides its rule.
struct SimConfig {
  int holdBack = 0;                   // hold=N: rows come N input lines late (the rest at EndRVDCMS)
  bool failInit = false;              // failinit=1: InitRVDCMS refuses every job
  std::vector<std::string> throwing;  // throw=Name,...: these exports throw
  std::string logPath;                // log=PATH: one line per call, with the records received
};

// Parses the knobs; false with `error` naming the item that is malformed or unknown.
bool ParseSimConfig(std::string_view text, SimConfig& config, std::string& error);

// The knobs of the environment now; a malformed text gives the defaults.
SimConfig CurrentConfig();

}  // namespace halvor7cl
