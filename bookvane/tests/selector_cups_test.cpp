// The printer selector against a private cupsd: its rows are what lpstat and lpoptions report.
#include "BookvaneFixture.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "testsupport/Peers.h"
#include "testsupport/PrivateCupsd.h"
#include "testsupport/TestSupport.h"

using namespace bookvane;

namespace {

// Our fax PPD with its model names replaced.
std::string ppdNamed(const std::string& folder, const std::string& file, const std::string& model) {
  // The name is swapped in the PPD's text wherever it occurs, so the queue made from the copy
  // reports the given model while the rest of the PPD stays the same.
  std::string ppd =
      testsupport::ReadFile(std::string(SUITE_SOURCE_DIR) + "/resources/faxweave/Kestrelbox4410Fax.ppd");
  const std::string from = "Zenta Kestrelbox 4410 Fax";
  // The search starts again from the top after each replacement, so it ends only if the new name
  // does not contain the old one. The lower-case name meets this because find regards case.
  for (size_t at; (at = ppd.find(from)) != std::string::npos;) ppd.replace(at, from.size(), model);
  std::string path = folder + "/" + file;
  peers::writeFile(path, ppd);
  return path;
}

using SelectorWithCups = BookvaneTest;

TEST_F(SelectorWithCups, RowsAreTheSupportedQueuesAsCupsReportsThem) {
  testsupport::PrivateCupsd cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string d = cups.folder();
  struct Queue {
    const char* name;
    std::string ppd;
    const char* uri;
  } made[] = {
      {"Lumen_900", ppdNamed(d, "lumen.ppd", "Zenta Lumen 900"), "socket://127.0.0.1:9101"},
      {"Kestrel_Fax", std::string(SUITE_SOURCE_DIR) + "/resources/faxweave/Kestrelbox4410Fax.ppd",
       "socket://127.0.0.1:9100"},
      {"kestrel_lower", ppdNamed(d, "lower.ppd", "zenta kestrelbox 4410 fax"), "socket://127.0.0.1:9102"},
  };
  for (const Queue& q : made) ASSERT_EQ(cups.addQueue(q.name, q.uri, q.ppd), 0) << q.name;

  // What the printing system's own tools say about each queue.
  std::map<std::string, std::string> uriOf, modelOf;
  // The tools get the private server's address through cups.env(), so they do not ask the
  // machine's own cupsd.
  std::string lpstat = peers::run({"lpstat", "-v"}, cups.env()).out;
  std::istringstream lines(lpstat);
  for (std::string line; std::getline(lines, line);) {
    // "device for NAME: URI"
    size_t colon = line.find(": ");
    if (line.rfind("device for ", 0) == 0 && colon != std::string::npos)
      uriOf[line.substr(11, colon - 11)] = line.substr(colon + 2);
  }
  for (const Queue& q : made) {
    std::string options = peers::run({"lpoptions", "-p", q.name}, cups.env()).out;
    const std::string key = "printer-make-and-model='";
    size_t at = options.find(key);
    ASSERT_NE(at, std::string::npos) << options;
    at += key.size();
    modelOf[q.name] = options.substr(at, options.find('\'', at) - at);
  }
  ASSERT_EQ(uriOf.size(), 3u) << lpstat;

  // The selector asks CUPS from within this process, so the address has to be in the process's own
  // environment here.
  setenv("CUPS_SERVER", cups.server().c_str(), 1);
  printing::CupsPrintQueues queues;
  PrinterSelectorController selector(queues);
  robot.then("rows", [&] {
    // Of the three queues only Kestrel_Fax remains: Lumen_900 is another model and kestrel_lower
    // differs from the supported name in case.
    ASSERT_EQ(selector.printerInfoArray().size(), 1u);
    const core::Dict& row = selector.printerInfoArray()[0];
    EXPECT_EQ(row.find("Printer Name")->stringValue(), "Kestrel_Fax");
    EXPECT_EQ(row.find("Connected To")->stringValue(), uriOf["Kestrel_Fax"]);
    EXPECT_EQ(row.find("Model Name")->stringValue(), modelOf["Kestrel_Fax"]);
  });
  robot.click("btnClose");
  EXPECT_EQ(selector.selectPrinter(false), 0);
  unsetenv("CUPS_SERVER");
}

}  // namespace
