// The device access token and the data source token on System V semaphores.
#include "scanner/AccessTocken.h"

#include "scanner/BundleHelpers.h"
#include "scanner/HostQuirks.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace scanner {

namespace {

constexpr int kProjectId = 'a';
// The sets are private to the user: a set others could change would let them take the scanner.
constexpr int kSetMode = 0600;

union SemArg {
  int val;
  semid_ds* buf;
  unsigned short* array;
};

// Creates the token file when missing; false when it is missing and cannot be made, or is no file.
bool TouchTockenFile(const std::string& path) {
  // O_NONBLOCK: a FIFO planted under the name must not hang the open.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    DS_LogText("token file %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  struct stat st {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

// The set of one semaphore keyed on the token file, set to `initial` by whoever creates it; -1.
int JoinSet(const std::string& path, int initial) {
  if (!TouchTockenFile(path)) return -1;
  key_t key = ::ftok(path.c_str(), kProjectId);
  if (key == -1) return -1;
  // Two rounds: a set removed between our create and join attempts is created afresh.
  for (int round = 0; round < 2; ++round) {
    int id = ::semget(key, 1, IPC_CREAT | IPC_EXCL | kSetMode);
    if (id >= 0) {
      SemArg arg{};
      arg.val = initial;
      if (::semctl(id, 0, SETVAL, arg) == -1) return -1;
      return id;
    }
    if (errno != EEXIST) return -1;
    // Joined without IPC_CREAT: a set made here would never be given its initial value.
    id = ::semget(key, 1, 0);
    if (id >= 0) return id;
    if (errno != ENOENT) return -1;
  }
  return -1;
}

int AdjustDSCount(unsigned locationId, short delta) {
  std::optional<std::string> path = GetDSTokenFile(locationId);
  if (!path) return -1;
  int id = getDSSemid_(*path);
  if (id < 0) return -1;
  sembuf op{0, delta, IPC_NOWAIT | SEM_UNDO};
  return ::semop(id, &op, 1);
}

}  // namespace

int GetAccessTocken(const std::string& path) {
  return GetAccessTocken(path, [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
}

int GetAccessTocken(const std::string& path, const std::function<void()>& pauseAfterBusy) {
  int id = JoinSet(path, 1);
  if (id < 0) return -1;
  bool oneAttempt = CurrentHostQuirks().noDeviceTokenWait;
  for (int attempt = 0; attempt < kAccessTockenAttempts; ++attempt) {
    // SEM_UNDO gives the token back when the holder ends without releasing it.
    sembuf take{0, -1, IPC_NOWAIT | SEM_UNDO};
    if (::semop(id, &take, 1) == 0) return id;
    if (errno != EAGAIN) {
      DS_LogText("device token %d: %s", id, std::strerror(errno));
      return -1;
    }
    if (oneAttempt) return -1;
    pauseAfterBusy();
  }
  return -1;
}

void ReleaseAccessTocken(int semid) {
  if (semid < 0) return;
  // Only a taken token (value 0) is given back, atomically, so a second release cannot make the
  // value 2 and let two processes in; the set stays, so no taker ever meets a removed set.
  sembuf give[2] = {{0, 0, IPC_NOWAIT}, {0, 1, IPC_NOWAIT | SEM_UNDO}};
  ::semop(semid, give, 2);
}

std::optional<std::string> TockenFilePath(const std::string& name) {
  std::optional<std::string> folder = GetPreferencesPath();
  if (!folder) return std::nullopt;
  return *folder + name;
}

CAccessTockenHold& CAccessTockenHold::operator=(CAccessTockenHold&& other) noexcept {
  if (this != &other) {
    ReleaseAccessTocken(m_semid);
    m_semid = other.release();
  }
  return *this;
}

std::optional<std::string> GetDSTokenFile(unsigned locationId) {
  char name[32];
  std::snprintf(name, sizeof name, "DS-%x-Access", locationId);
  return TockenFilePath(name);
}

int getDSSemid_(const std::string& path) { return JoinSet(path, 0); }

int getDSToken(unsigned locationId) { return AdjustDSCount(locationId, 1); }

int putDSToken(unsigned locationId) { return AdjustDSCount(locationId, -1); }

}  // namespace scanner
