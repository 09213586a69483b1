// The device access token and the data source token between real processes.
#include "TestSupport.h"
#include "scanner/AccessTocken.h"
#include "scanner/BundleHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>

using namespace scanner;

using namespace lldtest;

namespace {

// Exercises two semaphore-based tokens with forked processes, since holding, waiting and giving
// back on exit only show between real ones. The device token's semaphore is 1 when free and 0 when
// held; the data source's counts its users up from 0. Children report through their exit status,
// and pipes fix the order of steps instead of sleeps. A pipe must exist before the Child that uses
// it, because the fork copies its descriptors. Each fixture owns a private preferences folder,
// where the token files lie.
class DeviceTocken : public ::testing::Test {
 protected:
  void TearDown() override { SetHostBundleIdentifier(std::nullopt); }

  // Dereferences without a check, so it needs a usable preferences folder; the test without one
  // calls TockenFilePath directly.
  std::string TockenPath() const { return *TockenFilePath(kDeviceAccessTockenName); }

  PreferencesFolder m_prefs;
};

// The permission column that `ipcs -s` shows for a set, empty when it lists none with that ID.
std::string IpcsPermissions(int semid) {
  std::optional<std::string> listing = RunProgram({"ipcs", "-s"});
  if (!listing) return "ipcs failed";
  std::istringstream lines(*listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key, id, owner, perms;
    // Headings and blank lines drop out here, as their second field is missing or is not the ID.
    if (fields >> key >> id >> owner >> perms && id == std::to_string(semid)) return perms;
  }
  return {};
}

TEST_F(DeviceTocken, FileLiesInThePreferencesFolder) {
  EXPECT_EQ(TockenPath(), (m_prefs.preferences() / "QV 4410").string());
  int id = GetAccessTocken(TockenPath());
  ASSERT_GE(id, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(m_prefs.preferences() / "QV 4410"));
  ReleaseAccessTocken(id);
}

struct BusyCase {
  std::optional<std::string> host;
  int pauses;  // busy attempts that were followed by a wait
};

class BusyTocken : public DeviceTocken, public ::testing::WithParamInterface<BusyCase> {};

// The child's exit status is its number of pauses, with 200 reserved for wrongly getting the
// token. The callback only counts, so no time is spent waiting.
TEST_P(BusyTocken, SecondProcessGivesUp) {
  int held = GetAccessTocken(TockenPath());
  ASSERT_GE(held, 0);
  Child child([&] {
    SetHostBundleIdentifier(GetParam().host);
    int pauses = 0;
    int id = GetAccessTocken(TockenPath(), [&] { ++pauses; });
    return id == -1 ? pauses : 200;
  });
  EXPECT_EQ(child.wait(), GetParam().pauses);
  ReleaseAccessTocken(held);
}

// A pause count equal to the attempts means that even the last busy attempt is followed by a wait.
// The last two hosts give up at once, and the upper-case spelling shows that case is ignored.
INSTANTIATE_TEST_SUITE_P(Hosts, BusyTocken,
                         ::testing::Values(BusyCase{std::nullopt, kAccessTockenAttempts},
                                           BusyCase{"com.adobe.Photoshop", kAccessTockenAttempts},
                                           BusyCase{"com.apple.ImageCaptureApp", 0},
                                           BusyCase{"COM.APPLE.IMAGECAPTUREAPP", 0}));

TEST_F(DeviceTocken, ReleaseDuringTheWaitHandsItOver) {
  int held = GetAccessTocken(TockenPath());
  ASSERT_GE(held, 0);
  Pipe waiting, released;
  Child child([&] {
    int pauses = 0;
    int id = GetAccessTocken(TockenPath(), [&] {
      if (++pauses == 1) {
        waiting.send('w');
        released.receive();
      }
    });
    // The set is never removed, so the next holder has the same ID.
    return id == held && pauses == 1 ? 0 : 1;
  });
  // The release must come after the child's first busy attempt; released earlier, the token would
  // be taken with 0 pauses instead of 1.
  ASSERT_EQ(waiting.receive(), 'w');
  ReleaseAccessTocken(held);
  released.send('r');
  EXPECT_EQ(child.wait(), 0);
  // The child ended holding it: its undo gave it back.
  EXPECT_EQ(SemValue(held), 1);
}

// SIGKILL lets the child run no cleanup, so only the kernel's undo can return the token.
TEST_F(DeviceTocken, KilledHolderGivesItBack) {
  Pipe taken;
  Child child([&] {
    if (GetAccessTocken(TockenPath()) < 0) return 1;
    taken.send('t');
    ::pause();
    return 0;
  });
  ASSERT_EQ(taken.receive(), 't');
  int pauses = 0;
  EXPECT_EQ(GetAccessTocken(TockenPath(),
                            [&] {
                              ++pauses;
                              ::usleep(1000);
                            }),
            -1);
  child.kill(SIGKILL);
  // Reaping the child before the next attempt ensures that it has ended and its undo has been
  // applied. The expected status is 128 + 9 = 137.
  EXPECT_EQ(child.wait(), 128 + SIGKILL);
  pauses = 0;
  int id = GetAccessTocken(TockenPath(), [&] { ++pauses; });
  EXPECT_GE(id, 0);
  EXPECT_EQ(pauses, 0);
  ReleaseAccessTocken(id);
}

TEST_F(DeviceTocken, SetIsPrivateAndOutlivesTheRelease) {
  int id = GetAccessTocken(TockenPath());
  ASSERT_GE(id, 0);
  EXPECT_EQ(IpcsPermissions(id), "600");
  semid_ds info{};
  ASSERT_EQ(::semctl(id, 0, IPC_STAT, &info), 0);
  EXPECT_EQ(info.sem_perm.mode & 0777, 0600u);
  ReleaseAccessTocken(id);
  // A removed set would read as -1, so 1 proves both that it still exists and that it is free.
  EXPECT_EQ(SemValue(id), 1);
  EXPECT_EQ(IpcsPermissions(id), "600");
}

TEST_F(DeviceTocken, ReleaseNeverFreesTwice) {
  ReleaseAccessTocken(-1);
  int id = GetAccessTocken(TockenPath());
  ASSERT_GE(id, 0);
  EXPECT_EQ(SemValue(id), 0);
  ReleaseAccessTocken(id);
  // A plain increment would raise the value to 2 here and let two takers in.
  ReleaseAccessTocken(id);
  EXPECT_EQ(SemValue(id), 1);
  // So one taker, not two, gets it now.
  CAccessTockenHold first(GetAccessTocken(TockenPath()));
  EXPECT_TRUE(first.held());
  // The child leaves through _exit, so its copy of the hold is never destroyed and cannot release
  // the parent's token.
  Child child([&] { return GetAccessTocken(TockenPath(), [] {}) == -1 ? 0 : 1; });
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(DeviceTocken, HoldReleasesAtTheEndOfItsScope) {
  int id = -1;
  {
    CAccessTockenHold hold(GetAccessTocken(TockenPath()));
    ASSERT_TRUE(hold.held());
    id = hold.semid();
    // Ownership moves with the object: the emptied source must not release, and the token stays
    // taken until the new owner is destroyed.
    CAccessTockenHold moved(std::move(hold));
    EXPECT_FALSE(hold.held());
    EXPECT_EQ(SemValue(id), 0);
  }
  EXPECT_EQ(SemValue(id), 1);
}

TEST_F(DeviceTocken, OnlyBusyIsRetried) {
  int held = GetAccessTocken(TockenPath());
  ASSERT_GE(held, 0);
  // The set disappears during the wait: the next attempt fails for a reason other than busy.
  int pauses = 0;
  int id = GetAccessTocken(TockenPath(), [&] {
    ++pauses;
    ::semctl(held, 0, IPC_RMID);
  });
  EXPECT_EQ(id, -1);
  // Were every failure treated as busy, the callback would run again and the count would pass 1.
  // No release follows, as the set is gone.
  EXPECT_EQ(pauses, 1);
}

TEST_F(DeviceTocken, RefusesFilesThatAreNotPlainFiles) {
  ASSERT_TRUE(GetPreferencesPath());
  std::filesystem::path prefs = m_prefs.preferences();
  // The link's target is an existing plain file, so the refusal is due to the link itself and not
  // to a dangling path.
  std::filesystem::path target = m_prefs.root() / "elsewhere";
  { std::ofstream(target.string()) << ""; }
  std::filesystem::create_symlink(target, prefs / "link");
  // Opening a FIFO without a peer can block, so returning at all is part of what is checked.
  ASSERT_EQ(::mkfifo((prefs / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(prefs / "folder");
  for (const char* name : {"link", "fifo", "folder", "missing/QV 4410"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(GetAccessTocken((prefs / name).string(), [] {}), -1);
  }
}

TEST_F(DeviceTocken, NoPreferencesFolderMeansNoTocken) {
  // No fallback to a folder that other users share.
  ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
  std::filesystem::path file = m_prefs.root() / "plain-file";
  { std::ofstream(file.string()) << ""; }
  // With HOME naming a regular file, no folder can exist or be created beneath it.
  ScopedEnv badHome("HOME", file.string());
  EXPECT_FALSE(TockenFilePath(kDeviceAccessTockenName));
  EXPECT_FALSE(GetDSTokenFile(kDataSourceLocation));
  EXPECT_EQ(getDSToken(kDataSourceLocation), -1);
}

class DataSourceTocken : public ::testing::Test {
 protected:
  PreferencesFolder m_prefs;
};

// The count runs 0, 1 for the parent, 2 for the child, 1 after the parent's put, and 0 once the
// child exits and its undo takes back its own share.
TEST_F(DataSourceTocken, CountsAcrossTwoProcesses) {
  std::optional<std::string> path = GetDSTokenFile(kDataSourceLocation);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (m_prefs.preferences() / "DS-2-Access").string());
  int id = getDSSemid_(*path);
  ASSERT_GE(id, 0);
  EXPECT_EQ(SemValue(id), 0);

  ASSERT_EQ(getDSToken(kDataSourceLocation), 0);
  Pipe raised, quit;
  Child other([&] {
    if (getDSToken(kDataSourceLocation) != 0) return 1;
    raised.send('r');
    quit.receive();
    return 0;  // ends without lowering the count
  });
  // Waiting for this byte ensures that the child has raised the count before it is read.
  ASSERT_EQ(raised.receive(), 'r');
  EXPECT_EQ(SemValue(id), 2);
  EXPECT_EQ(putDSToken(kDataSourceLocation), 0);
  EXPECT_EQ(SemValue(id), 1);
  quit.send('q');
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(SemValue(id), 0);
  // A close with the count at 0 fails and leaves it at 0.
  EXPECT_EQ(putDSToken(kDataSourceLocation), -1);
  EXPECT_EQ(SemValue(id), 0);

  semid_ds info{};
  ASSERT_EQ(::semctl(id, 0, IPC_STAT, &info), 0);
  EXPECT_EQ(info.sem_perm.mode & 0777, 0600u);
}

TEST_F(DataSourceTocken, LocationIsLowerCaseHex) {
  // The number has no prefix or padding: 0xAB gives ab, and the location used above gives a single
  // 2.
  EXPECT_EQ(*GetDSTokenFile(0xAB), (m_prefs.preferences() / "DS-ab-Access").string());
}

}  // namespace
