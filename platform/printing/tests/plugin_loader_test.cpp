// Loading of plug-in bundles: the good bundle, and each way a bundle can be unusable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/bundle.h"
#include "printing/PlugInLoader.h"
#include "printing/PrintJobCallback.h"
#include "testsupport/Peers.h"

namespace fs = std::filesystem;
using namespace printing;

namespace {

std::string pluginFolder() {
  const char* folder = std::getenv("SUITE_PRINTING_PLUGINS");
  // An unset variable becomes an empty string, since a std::string must not be built from null.
  // The first assertion of the loading test then stops it.
  return folder ? folder : "";
}

// A bundle in `folder` whose Info.plist names `exe` and `principal`, its executable copied from `from`.
void makeBundle(const std::string& folder, const std::string& name, const std::string& from,
                const std::string& exe, const std::string& principal) {
  // Creates missing parents too, and accepts folders that exist already.
  fs::create_directories(folder + "/" + name + "/Contents/MacOS");
  // With `exe` as "../probe" the copy lands in Contents, beside MacOS. The library really exists
  // there, so the loader's refusal is due to the name and not to a missing file.
  fs::copy_file(from, folder + "/" + name + "/Contents/MacOS/" + exe, fs::copy_options::overwrite_existing);
  // The temporary stream closes at the end of the statement, so the list is on disk when the
  // function returns. The names go in unescaped and must hold no XML markup.
  std::ofstream(folder + "/" + name + "/Contents/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      << "<key>CFBundleExecutable</key><string>" << exe << "</string>"
      << "<key>NSPrincipalClass</key><string>" << principal << "</string></dict></plist>\n";
}

}  // namespace

TEST(PlugInLoader, LoadsTheGoodBundleAndRefusesEachBadOne) {
  ASSERT_FALSE(pluginFolder().empty());
  const std::string probe = pluginFolder() + "/probe.plugin/Contents/MacOS/probe";
  peers::TempDir dir;
  fs::create_directories(dir.path() + "/noinfo.plugin/Contents/MacOS");
  makeBundle(dir.path(), "unknown.plugin", probe, "probe", "NoSuchClass");
  makeBundle(dir.path(), "noexe.plugin", probe, "probe", "ProbePDEPlugIn");
  // The property list stays valid and still names the executable, so this case gets past the list
  // and fails at loading the library.
  fs::remove(dir.path() + "/noexe.plugin/Contents/MacOS/probe");
  // A library outside the folder that a name with ".." would reach: it must never be opened.
  makeBundle(dir.path() + "/..", "outside-" + fs::path(dir.path()).filename().string() + ".plugin", probe,
             "probe", "ProbePDEPlugIn");
  // For a temporary folder /tmp/abc this is ../outside-abc.plugin, which resolves to
  // /tmp/outside-abc.plugin. Using the folder's own name keeps runs apart, and the bundle there is
  // complete, so only its name can be the reason for refusal.
  const std::string outside = "../outside-" + fs::path(dir.path()).filename().string() + ".plugin";
  // Information property lists that name no usable executable or class, or are no property list.
  makeBundle(dir.path(), "noclass.plugin", probe, "probe", "");
  makeBundle(dir.path(), "badexe.plugin", probe, "../probe", "ProbePDEPlugIn");
  makeBundle(dir.path(), "garbled.plugin", probe, "probe", "ProbePDEPlugIn");
  // Opening the stream truncates the good list that makeBundle has just written, leaving one that
  // breaks off inside a key.
  std::ofstream(dir.path() + "/garbled.plugin/Contents/Info.plist") << "<plist><dict><key>CFBundle";
  // Here Info.plist exists but is a folder, so a mere test for existence would not be enough to
  // refuse the bundle.
  fs::create_directories(dir.path() + "/infodir.plugin/Contents/Info.plist");

  struct Case {
    // An empty errorHolds marks a bundle that must load. Otherwise it is a fragment the error has
    // to contain, which ties each refusal to its own cause.
    std::string folder, name, errorHolds;
  } cases[] = {
      {pluginFolder(), "probe.plugin", ""},
      {dir.path(), "noinfo.plugin", "no Contents/Info.plist"},
      {dir.path(), "unknown.plugin", "has no class \"NoSuchClass\""},
      {pluginFolder(), "nofactory.plugin", "exports no PDEPlugInFactory"},
      {dir.path(), "noexe.plugin", "cannot load"},
      {dir.path(), outside, "not a bare name"},
      {dir.path(), "sub/probe.plugin", "not a bare name"},
      {dir.path(), ".probe.plugin", "not a bare name"},
      {dir.path(), "", "not a bare name"},
      {dir.path(), "noclass.plugin", "names no NSPrincipalClass"},
      {dir.path(), "badexe.plugin", "names no usable CFBundleExecutable"},
      {dir.path(), "garbled.plugin", "names no usable CFBundleExecutable"},  // read as empty
      {dir.path(), "infodir.plugin", "no Contents/Info.plist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each case, so loaded() cannot report a plug-in from the case before.
    LoadedPlugIn plugIn;
    Status status = loadPlugIn(c.folder, c.name, plugIn);
    if (c.errorHolds.empty()) {
      EXPECT_TRUE(status.ok()) << status.error;
      EXPECT_TRUE(plugIn.loaded());
      ASSERT_TRUE(plugIn.bundle());
      EXPECT_EQ(plugIn.bundle()->bundleIdentifier(), "com.example.probe");
    } else {
      EXPECT_FALSE(plugIn.loaded());
      EXPECT_NE(status.error.find(c.errorHolds), std::string::npos) << status.error;
    }
  }
  // This bundle lies beside the temporary folder, not in it, so it is removed separately.
  fs::remove_all(dir.path() + "/" + outside);
}

TEST(PlugInLoader, PanesComeOnlyForThePrintDialogsType) {
  LoadedPlugIn plugIn;
  ASSERT_TRUE(loadPlugIn(pluginFolder(), "probe.plugin", plugIn).ok());
  std::unique_ptr<PrintJobCallback> callback;
  ASSERT_TRUE(PrintJobCallback::openWithPPD({"q", "", ""}, "", {}, callback).ok());
  // The callback was opened with an empty PPD path, so the probe makes both panes without a PPD.
  EXPECT_EQ(plugIn.plugIn().PDEPanelsForType(kGeneralPageSetupDialogTypeIDStr, *callback).size(), 2u);
  // A type the plug-in does not serve gives an empty list.
  EXPECT_TRUE(plugIn.plugIn().PDEPanelsForType("another type", *callback).empty());
}
