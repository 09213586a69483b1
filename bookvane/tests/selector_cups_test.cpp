// The printer selector against a private cupsd: its rows are what lpstat and lpoptions report.
#include "BookvaneFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/Peers.h"

namespace {

// A loopback port that nobody listens on now.
int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// cupsd with its configuration and state in a temporary folder, on a loopback port of its own.
class Cupsd {
 public:
  Cupsd() : port(freePort()) {
    const std::string d = dir.path();
    for (const char* sub : {"/spool", "/cache", "/state", "/log", "/tmp"}) mkdir((d + sub).c_str(), 0700);
    peers::writeFile(d + "/cupsd.conf",
                     "Listen 127.0.0.1:" + std::to_string(port) +
                         "\nLogLevel warn\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                         "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n"
                         "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
    peers::writeFile(d + "/cups-files.conf", "ServerRoot " + d + "\nRequestRoot " + d + "/spool\nCacheDir " +
                                                 d + "/cache\nStateDir " + d + "/state\nTempDir " + d +
                                                 "/tmp\nErrorLog " + d + "/log/error_log\nAccessLog " + d +
                                                 "/log/access_log\nPageLog " + d + "/log/page_log\n");
    pid = peers::spawn({"cupsd", "-f", "-c", d + "/cupsd.conf", "-s", d + "/cups-files.conf"});
    for (int i = 0; i < 400 && pid > 0; ++i) {
      if (peers::run({"lpstat", "-r"}, env()).out.find("is running") != std::string::npos) {
        running = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~Cupsd() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      waitpid(pid, &status, 0);
    }
  }
  std::string server() const { return "127.0.0.1:" + std::to_string(port); }
  std::vector<std::string> env() const { return {"CUPS_SERVER=" + server()}; }

  peers::TempDir dir;
  int port;
  pid_t pid = -1;
  bool running = false;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Our fax PPD with its model names replaced.
std::string ppdNamed(const std::string& folder, const std::string& file, const std::string& model) {
  std::string ppd = readFile(std::string(SUITE_SOURCE_DIR) + "/resources/faxweave/Kestrelbox4410Fax.ppd");
  const std::string from = "Zenta Kestrelbox 4410 Fax";
  for (size_t at; (at = ppd.find(from)) != std::string::npos;) ppd.replace(at, from.size(), model);
  std::string path = folder + "/" + file;
  peers::writeFile(path, ppd);
  return path;
}

using SelectorWithCups = BookvaneTest;

TEST_F(SelectorWithCups, RowsAreTheSupportedQueuesAsCupsReportsThem) {
  Cupsd cups;
  ASSERT_TRUE(cups.running) << "cupsd did not start";
  const std::string d = cups.dir.path();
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
  for (const Queue& q : made)
    ASSERT_EQ(peers::run({"lpadmin", "-p", q.name, "-E", "-v", q.uri, "-P", q.ppd}, cups.env()).status, 0)
        << q.name;

  // What the printing system's own tools say about each queue.
  std::map<std::string, std::string> uriOf, modelOf;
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

  setenv("CUPS_SERVER", cups.server().c_str(), 1);
  printing::CupsPrintQueues queues;
  PrinterSelectorController selector(queues);
  robot.then("rows", [&] {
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
