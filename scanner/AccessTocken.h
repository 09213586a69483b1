// The device access token and the data source token: System V semaphores keyed on Preferences files.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace scanner {

// Name of the device access token's file in the Preferences folder, shared with halvor7ICA.
inline constexpr const char* kDeviceAccessTockenName = "QV 4410";
// Name of the second token a data source hosted by Image Capture's TWAIN bridge takes.
inline constexpr const char* kTWAINBridgeTockenName = "TWAINBridge";
// Attempts a busy device token gets before the take gives up (one under "ImageCaptureApp").
inline constexpr int kAccessTockenAttempts = 10;

// Takes the device access token keyed on the file at `path`: the semaphore ID, or -1.
int GetAccessTocken(const std::string& path);
// As above, calling `pauseAfterBusy` after every busy attempt in place of the one-second wait.
int GetAccessTocken(const std::string& path, const std::function<void()>& pauseAfterBusy);
// Gives the device access token back; -1, or a token that is not taken, changes nothing.
void ReleaseAccessTocken(int semid);

// Path of a token file in the Preferences folder, or nothing when there is no such folder.
std::optional<std::string> TockenFilePath(const std::string& name);

// Holds the device access token for one scope.
class CAccessTockenHold {
 public:
  CAccessTockenHold() = default;
  explicit CAccessTockenHold(int semid) : m_semid(semid) {}
  CAccessTockenHold(CAccessTockenHold&& other) noexcept : m_semid(other.release()) {}
  CAccessTockenHold& operator=(CAccessTockenHold&& other) noexcept;
  CAccessTockenHold(const CAccessTockenHold&) = delete;
  CAccessTockenHold& operator=(const CAccessTockenHold&) = delete;
  ~CAccessTockenHold() { ReleaseAccessTocken(m_semid); }

  // Whether the token is held.
  bool held() const { return m_semid >= 0; }
  // The semaphore ID, -1 when not held.
  int semid() const { return m_semid; }
  // Hands the ID to the caller, who then releases it.
  int release() {
    int id = m_semid;
    m_semid = -1;
    return id;
  }

 private:
  int m_semid = -1;
};

// Location ID that every data source uses for its token.
inline constexpr unsigned kDataSourceLocation = 2;

// Path of the data source token file "DS-<location>-Access", or nothing without a Preferences folder.
std::optional<std::string> GetDSTokenFile(unsigned locationId);
// The data source token's semaphore ID for the file at `path` (created with count 0), or -1.
int getDSSemid_(const std::string& path);
// Raises the data source count of the location by one: 0, or -1.
int getDSToken(unsigned locationId);
// Lowers it by one, never below 0: 0, or -1 (also when the count is already 0).
int putDSToken(unsigned locationId);

}  // namespace scanner
