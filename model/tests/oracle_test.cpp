// Cross-check of the records' text rule (invalid UTF-8 reads as empty) against Python's strict codec.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/folders.h"
#include "model/BaseEntry.h"

extern char** environ;

TEST(TextRuleOracle, RiffFmtStringsDecodeAsPythonDoes) {
  std::string vectors =
      std::string(std::getenv("SUITE_SOURCE_DIR")) + "/platform/core/tests/utf8_vectors.txt";
  char tmpl[] = "/tmp/model-oracle-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string out = tmpl;
  // Python prints each vector's strict decoding as hex, or "-" when it is not UTF-8.
  std::string script =
      "import sys\n"
      "for line in open(sys.argv[1]):\n"
      "  line=line.strip()\n"
      "  if line.startswith('#'): continue\n"
      "  try: print(bytes.fromhex(line).decode('utf-8','strict').encode('utf-8').hex() or '=')\n"
      "  except UnicodeDecodeError: print('-')\n";
  std::vector<std::string> argv = {"python3", "-c", script, vectors};
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_TRUNC, 0600);
  pid_t pid;
  ASSERT_EQ(posix_spawnp(&pid, "python3", &fa, nullptr, cargv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string answers;
  ASSERT_TRUE(core::readFile(out, answers));
  unlink(out.c_str());

  std::ifstream in(vectors);
  std::istringstream expected(answers);
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    std::vector<std::uint8_t> record;  // the vector as one RiffFmt string
    size_t n = line.size() / 2;
    record.push_back(static_cast<std::uint8_t>((n + 1) & 0xFF));
    record.push_back(static_cast<std::uint8_t>((n + 1) >> 8));
    for (size_t i = 0; i < n; ++i)
      record.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(2 * i, 2), nullptr, 16)));
    record.push_back(0);
    std::optional<std::string> text;
    int consumed = BaseEntry::decodeString(&text, record.data(), static_cast<int>(record.size()));
    std::string want;
    expected >> want;
    EXPECT_EQ(consumed, static_cast<int>(record.size())) << line;  // the length is consumed either way
    std::string gotHex;
    char buf[3];
    for (unsigned char c : *text) {
      snprintf(buf, sizeof buf, "%02x", c);
      gotHex += buf;
    }
    if (want == "-")
      EXPECT_EQ(*text, "") << line;
    else
      EXPECT_EQ(gotHex.empty() ? "=" : gotHex, want) << line;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}
