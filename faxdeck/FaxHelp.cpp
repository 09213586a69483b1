// The plug-in's help: the start page handed to the desktop's opener by argument vector.
#include "faxdeck/FaxHelp.h"

#include <filesystem>

#include "core/opener.h"
#include "faxdeck/FaxTexts.h"

namespace faxdeck {
namespace {

// Turns a book and page name into a file URL inside the plug-in's Resources and starts the
// desktop's opener on it. A callback set by setHelpOpener, kept in a function-local static, takes
// the opener's place.
std::function<bool(const std::vector<std::string>&)>& opener() {
  static std::function<bool(const std::vector<std::string>&)> f;
  return f;
}

}  // namespace

bool AHGotoPage(const std::string& book, const std::string& page, const std::string& anchor) {
  std::shared_ptr<const core::Bundle> bundle = pluginBundle();
  // A book is one plain folder name: a slash or a leading dot is refused, so neither "a/b" nor
  // ".." is looked up.
  if (!bundle || book.empty() || book.find('/') != std::string::npos || book[0] == '.') return false;
  std::string path = bundle->resourcePath() + "/" + book + "/" + (page.empty() ? "index.html" : page);
  std::error_code ec;
  // The error_code form makes a failed look-up answer false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::string target = "file://" + path + (anchor.empty() ? "" : "#" + anchor);
  if (opener()) return opener()({core::openerProgram(), target});
  return core::openWithDefaultApplication(target) == core::OpenResult::Started;
}

void setHelpOpener(std::function<bool(const std::vector<std::string>&)> f) { opener() = std::move(f); }

}  // namespace faxdeck
