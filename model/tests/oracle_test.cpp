// Cross-check of the records' text rule (invalid UTF-8 reads as empty) against Python's strict codec.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "model/BaseEntry.h"
#include "testsupport/TestSupport.h"

using namespace model;

TEST(TextRuleOracle, RiffFmtStringsDecodeAsPythonDoes) {
  std::string vectors =
      std::string(std::getenv("SUITE_SOURCE_DIR")) + "/platform/core/tests/utf8_vectors.txt";
  // Python prints each vector's strict decoding as hex, or "-" when it is not UTF-8.
  std::string script =
      "import sys\n"
      "for line in open(sys.argv[1]):\n"
      "  line=line.strip()\n"
      "  if line.startswith('#'): continue\n"
      "  try: print(bytes.fromhex(line).decode('utf-8','strict').encode('utf-8').hex() or '=')\n"
      "  except UnicodeDecodeError: print('-')\n";
  int status = -1;
  const std::string answers = testsupport::ProgramStdout({"python3", "-c", script, vectors}, &status);
  ASSERT_EQ(status, 0) << "python3 failed";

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
