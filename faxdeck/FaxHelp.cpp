// The plug-in's help, started with an argument vector, never through a shell.
#include "faxdeck/FaxHelp.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "faxdeck/FaxTexts.h"

extern char** environ;

namespace faxdeck {
namespace {

std::function<bool(const std::vector<std::string>&)>& opener() {
  static std::function<bool(const std::vector<std::string>&)> f;
  return f;
}

bool spawnOpener(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // The opener hands the page over and ends; a thread of its own collects it, so that the print
  // dialog neither waits for it nor keeps a zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace

bool AHGotoPage(const std::string& book, const std::string& page, const std::string& anchor) {
  std::shared_ptr<const core::Bundle> bundle = pluginBundle();
  if (!bundle || book.empty() || book.find('/') != std::string::npos || book[0] == '.') return false;
  std::string path = bundle->resourcePath() + "/" + book + "/" + (page.empty() ? "index.html" : page);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::string target = "file://" + path + (anchor.empty() ? "" : "#" + anchor);
  std::vector<std::string> argv{"xdg-open", target};
  return opener() ? opener()(argv) : spawnOpener(argv);
}

void setHelpOpener(std::function<bool(const std::vector<std::string>&)> f) { opener() = std::move(f); }

}  // namespace faxdeck
