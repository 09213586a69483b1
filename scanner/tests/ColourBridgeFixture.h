// A data source bundle holding the colour library stand-in, and the stand-in's call log.
#pragma once

#include "TestSupport.h"
#include "scanner/RvdCms.h"

#include <fstream>
#include <map>
#include <sstream>

namespace lldtest {

// One call of the stand-in's log: its name and its key=value fields (values may be "quoted").
struct LoggedCall {
  std::string name;
  std::map<std::string, std::string> fields;
  const std::string& operator[](const std::string& key) const {
    static const std::string none = "<missing>";
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
  }
};

inline LoggedCall ParseLogLine(const std::string& line) {
  LoggedCall call;
  std::size_t at = line.find(' ');
  call.name = line.substr(0, at);
  while (at != std::string::npos && at < line.size()) {
    std::size_t start = at + 1;
    std::size_t eq = line.find('=', start);
    if (eq == std::string::npos) break;
    std::string key = line.substr(start, eq - start);
    std::string value;
    if (eq + 1 < line.size() && line[eq + 1] == '"') {
      std::size_t close = line.find('"', eq + 2);
      value = line.substr(eq + 2, close - eq - 2);
      at = line.find(' ', close);
    } else {
      at = line.find(' ', eq);
      value = line.substr(eq + 1, at == std::string::npos ? std::string::npos : at - eq - 1);
    }
    call.fields[key] = value;
  }
  return call;
}

class ColourBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    m_resources = m_prefs.root() / "halvor7twn.ds" / "Contents" / "Resources";
    std::filesystem::create_directories(m_resources);
    std::filesystem::create_symlink(std::getenv("HALVOR7CL_LIBRARY"), m_resources / "halvor7cl.dylib");
    m_bundle = core::Bundle::open((m_prefs.root() / "halvor7twn.ds").string());
    m_log = m_prefs.root() / "halvor7cl.log";
    Knobs("");
    ASSERT_TRUE(m_bridge.InitDllInterface(m_bundle.get()));
  }
  void TearDown() override { scanner::g_bPushScan = false; }

  // Sets the stand-in's knobs (the log is always on) and forgets the calls logged so far.
  void Knobs(const std::string& knobs) {
    std::filesystem::remove(m_log);
    m_env.emplace("HALVOR7CL_SIM", "log=" + m_log.string() + ";" + knobs);
  }
  std::vector<LoggedCall> Calls() const {
    std::ifstream in(m_log);
    std::vector<LoggedCall> calls;
    for (std::string line; std::getline(in, line);) calls.push_back(ParseLogLine(line));
    return calls;
  }
  std::vector<std::string> CallNames() const {
    std::vector<std::string> names;
    for (const LoggedCall& c : Calls()) names.push_back(c.name);
    return names;
  }
  std::string Resources() const { return m_resources.string() + "/"; }

  // Every whole row of the bridge's row size now queued.
  std::vector<std::vector<std::uint8_t>> TakeRows(scanner::CRVDCMSDll& bridge, int rowBytes) {
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    while (bridge.GetRVDCMSData(row.data(), rowBytes) == rowBytes) rows.push_back(row);
    return rows;
  }

  PreferencesFolder m_prefs;
  std::filesystem::path m_resources, m_log;
  std::optional<ScopedEnv> m_env;
  std::shared_ptr<core::Bundle> m_bundle;
  scanner::CRVDCMSDll m_bridge;
};

}  // namespace lldtest
