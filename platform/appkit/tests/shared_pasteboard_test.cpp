// The shared general pasteboard between processes of one user: data another process set is read while
// it runs and gone when it has quit; the folder and files are private; a linked folder is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "appkit/SharedPasteboard.h"
#include "testsupport/TestSupport.h"

using namespace appkit;

namespace {

class SharedPasteboardTest : public ::testing::Test {
 protected:
  SharedPasteboardTest() : m_runtime("pasteboard-runtime"), m_env("XDG_RUNTIME_DIR", m_runtime.path) {}
  static unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
  testsupport::TempFolder m_runtime;
  testsupport::ScopedEnv m_env;
};

// A child process copies and waits; the parent reads its data; after the child quits the data is gone.
TEST_F(SharedPasteboardTest, AnotherProcessesDataLivesWhileItRuns) {
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c = SharedPasteboard::setData("T", std::string("a\0b\n", 4)) ? 'y' : 'n';
    (void)!write(toParent[1], &c, 1);
    (void)!read(toChild[0], &c, 1);  // stays the owner until told to quit
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(SharedPasteboard::dataForType("T"), std::string("a\0b\n", 4));
  EXPECT_EQ(SharedPasteboard::ownerOfType("T"), static_cast<long>(child));
  SharedPasteboard::clearIfOwner("T");  // not ours: stays
  EXPECT_TRUE(SharedPasteboard::dataForType("T"));
  const std::string dir = SharedPasteboard::folder();
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir + "/T.data"), 0600u);
  ASSERT_EQ(write(toChild[1], "q", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(SharedPasteboard::dataForType("T")) << "a gone owner's data reads as none";

  // Our own declaration replaces it; clearing it leaves empty data.
  ASSERT_TRUE(SharedPasteboard::setData("T", "mine"));
  EXPECT_EQ(SharedPasteboard::dataForType("T"), "mine");
  SharedPasteboard::clearIfOwner("T");
  EXPECT_EQ(SharedPasteboard::dataForType("T"), "");
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

// A folder in the pasteboard's place that is a symlink, or open to others, is not used.
TEST_F(SharedPasteboardTest, AFolderNotPrivateIsRefused) {
  testsupport::TempFolder elsewhere("pasteboard-elsewhere");
  std::filesystem::create_directory_symlink(elsewhere.path, m_runtime.file("suite-pasteboard"));
  std::string error;
  EXPECT_EQ(SharedPasteboard::folder(&error), "");
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(SharedPasteboard::setData("T", "x"));
  std::filesystem::remove(m_runtime.file("suite-pasteboard"));
  ASSERT_EQ(mkdir(m_runtime.file("suite-pasteboard").c_str(), 0755), 0);
  chmod(m_runtime.file("suite-pasteboard").c_str(), 0755);
  EXPECT_EQ(SharedPasteboard::folder(), "");
  EXPECT_FALSE(SharedPasteboard::dataForType("T"));
}

}  // namespace
