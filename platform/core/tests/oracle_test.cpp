// Cross-checks of property lists and UTF-8 validity against Python's plistlib and strict codec.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/folders.h"
#include "core/plist.h"
#include "core/text.h"
#include "testsupport/TestSupport.h"

using namespace core;
using testsupport::TempFolder;

namespace {

// Runs python3 with a script and arguments; answers its standard output.
std::string python(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = -1;
  std::string out = testsupport::ProgramStdout(argv, &status);
  // EXPECT records a failure and carries on, so the caller still gets whatever the script printed.
  // The status starts at -1, so a run that never sets it fails here too.
  EXPECT_EQ(status, 0) << "python3 failed";
  return out;
}

}  // namespace

// Key order is part of what is checked: "Sort Item" is set before "Accents" and "zeta" before
// "alpha", so a writer that sorted its keys would fail.
TEST(PlistOracle, PythonReadsWhatWeWriteInOrder) {
  TempFolder tmp("core-test");
  Dict inner;
  inner.set("zeta", 1);
  inner.set("alpha", -2);
  Dict root;
  root.set("Sort Item", "Name");
  // C3 A9 is the UTF-8 form of U+00E9, the chr(233) of the script, and the characters <, & and >
  // have to be escaped in XML to come back intact.
  root.set("Accents", "\xC3\xA9t\xC3\xA9 <&>");
  root.set("Count", 9);
  root.set("Ratio", 0.1);
  root.set("On", true);
  // 1299334020 seconds after 1970 is 2011-03-05 14:07:00 UTC, the time expected in the output
  // below.
  root.set("When", Date{1299334020});
  root.set("Bytes", Data{0, 0xFF, 0x10});
  root.set("List", Array{Value("a"), Value(2)});
  root.set("Inner", inner);
  std::string path = tmp.file("ours.plist");
  ASSERT_TRUE(writePropertyList(path, root));
  // The accented text is compared inside Python and only True or False is printed, so the result
  // does not depend on the encoding of its standard output.
  std::string out = python(
      "import plistlib,sys\n"
      "d=plistlib.load(open(sys.argv[1],'rb'))\n"
      "print(list(d.keys()))\n"
      "print(list(d['Inner'].items()))\n"
      "print(d['Accents']==chr(233)+'t'+chr(233)+' <&>', d['Count'], d['Ratio'], d['On'], "
      "d['When'].isoformat(), d['Bytes'].hex(), d['List'])\n",
      {path});
  EXPECT_EQ(out,
            "['Sort Item', 'Accents', 'Count', 'Ratio', 'On', 'When', 'Bytes', 'List', 'Inner']\n"
            "[('zeta', 1), ('alpha', -2)]\n"
            "True 9 0.1 True 2011-03-05T14:07:00 00ff10 ['a', 2]\n");
}

// sort_keys=False matters in the script: plistlib sorts keys by default, and the file would then
// no longer carry the order that is checked here.
TEST(PlistOracle, WeReadWhatPythonWritesInFileOrder) {
  TempFolder tmp("core-test");
  std::string path = tmp.file("theirs.plist");
  // The script prints nothing, so the answer is dropped; the exit status checked in python() is
  // what shows that the file was written.
  python(
      "import plistlib,sys,datetime\n"
      "d={'tableColumnDic':{'Name':120,'ID':40,'Phone Number':200},'LastFrame':'{{10, 20}, {640, 480}}',"
      "'Neg':-7,'Pi':3.25,'No':False,'When':datetime.datetime(2011,3,5,14,7,0),'Raw':bytes([1,2,3]),"
      "'Empty':'','Nested':[[1],{'b':'x','a':'y'}]}\n"
      "plistlib.dump(d,open(sys.argv[1],'wb'),sort_keys=False)\n",
      {path});
  auto v = readPropertyList(path);
  // An ASSERT rather than an EXPECT, because the lines below dereference both the value and its
  // dictionary.
  ASSERT_TRUE(v && v->dict());
  std::vector<std::string> keys;
  for (auto& [k, _] : *v->dict()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"tableColumnDic", "LastFrame", "Neg", "Pi", "No", "When", "Raw",
                                            "Empty", "Nested"}));
  const Dict* cols = v->get("tableColumnDic")->dict();
  ASSERT_TRUE(cols);
  EXPECT_EQ(cols->items()[0].first, "Name");
  EXPECT_EQ(cols->items()[2].first, "Phone Number");
  EXPECT_EQ(cols->find("ID")->intValue(), 40);
  EXPECT_EQ(v->get("LastFrame")->stringValue(), "{{10, 20}, {640, 480}}");
  EXPECT_EQ(v->get("Neg")->intValue(), -7);
  // 3.25 has an exact binary form, so plain equality is enough after the trip through decimal
  // text.
  EXPECT_EQ(v->get("Pi")->doubleValue(), 3.25);
  EXPECT_EQ(*v->get("No"), Value(false));
  // plistlib writes a datetime without a zone as UTC, so the seconds do not depend on the zone of
  // the machine.
  EXPECT_EQ(v->get("When")->date()->secondsSince1970, 1299334020.0);
  EXPECT_EQ(*v->get("Raw")->data(), (Data{1, 2, 3}));
  EXPECT_EQ(*v->get("Empty"), Value(""));
  const Array* nested = v->get("Nested")->array();
  ASSERT_TRUE(nested && nested->size() == 2);
  // "b" was written before "a", so this shows that order also holds for a dictionary inside an
  // array.
  EXPECT_EQ((*nested)[1].dict()->items()[0].first, "b");
}

// The vectors file is read twice, by Python and by the loop below, and answers are matched by
// position. Both sides must therefore skip the same lines: those starting with # are left out,
// while a blank line counts on both sides as an empty and valid text.
TEST(Utf8Oracle, StrictValidityMatchesPython) {
  std::string vectors = std::string(getenv("SUITE_SOURCE_DIR")) + "/platform/core/tests/utf8_vectors.txt";
  std::string out = python(
      "import sys\n"
      "for line in open(sys.argv[1]):\n"
      "  line=line.strip()\n"
      "  if line.startswith('#'): continue\n"
      "  try:\n"
      "    bytes.fromhex(line).decode('utf-8','strict'); print(1)\n"
      "  except UnicodeDecodeError: print(0)\n",
      {vectors});
  std::ifstream in(vectors);
  std::istringstream answers(out);
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    std::string bytes;
    // Two hex digits make one byte, so "C3A9" gives C3 and A9; the bound i + 1 keeps every substr
    // on a full pair.
    for (size_t i = 0; i + 1 < line.size(); i += 2)
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    // When Python gave fewer answers than there are lines, -1 stays in place and matches neither 0
    // nor 1.
    int expected = -1;
    answers >> expected;
    EXPECT_EQ(isValidUtf8(bytes) ? 1 : 0, expected) << line;
    ++checked;
  }
  // Without this a vectors file that could not be opened, or held only remarks, would pass with
  // nothing compared.
  EXPECT_GT(checked, 20);
}
