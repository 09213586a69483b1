// Bookvane's main window controller: set-up, title, command enabling, status line and closing.
#include "MainWindowController.h"

#include <sys/stat.h>

#include "Offline.h"
#include "appkit/Alert.h"
#include "core/bundle.h"
#include "core/defaults.h"
#include "core/folders.h"
#include "core/format.h"
#include "core/notifications.h"
#include "link/Printer.h"
#include "model/BookFile.h"
#include "model/LocalPersonalEntry.h"

namespace bookvane {

bool g_bEnabled_ = true;

namespace {

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isGroupCatalog(int type) { return type == 2 || type == 4 || type == 64; }

}  // namespace

MainWindowController::MainWindowController(const std::string& deviceUri, const std::string& printerName)
    : NSWindowController("MainWindow"), m_addressBookManager(std::make_unique<model::AddressBookManager>()) {
  undoManager.setLevelsOfUndo(9);
  outlet("statusTextField", statusTextField);
  outlet("infoView", infoView);
  if (deviceUri.empty()) {
    setOffline(true);
  } else {
    setOffline(false);
    printerURI = deviceUri;
    m_printerName = printerName;
  }
  g_bEnabled_ = true;
}

MainWindowController::~MainWindowController() {
  core::NotificationCenter::defaultCenter().removeObserver(this);
  undoManager.removeAllActions();
}

void MainWindowController::awakeFromNib() {
  if (appkit::NSWindow* w = window()) w->setFrameUsingName("LastFrame");
  core::Value stored = core::UserDefaults::standard()->objectForKey("tableColumnDic");
  tableColumnDic = stored.dict() ? *stored.dict() : core::Dict();
  searchText.clear();
  auto& center = core::NotificationCenter::defaultCenter();
  for (const char* name :
       {core::UndoManager::kDidUndoChangeNotification, core::UndoManager::kDidRedoChangeNotification})
    center.addObserver(this, name, &undoManager, [this](const core::Notification&) { updateCurrentInfo(); });
  reloadAddressBookFromDevice();
  pcFaxFile_ = dmaFromDefualt();
  const std::string path = model::Utils::fullPathName(pcFaxFile_);
  if (isRegularFile(path)) loadPCAddressFromFile(path);
  updateCurrentInfo();
}

std::string MainWindowController::titleText() const {
  std::string title = core::localized("Bookvane", "Localizable");
  if (isOffline()) return title + core::format("(%@)", {core::localized("Offline", "LocalBook")});
  return title + core::format(" - %@ (%@)", {m_printerName, model::Printer::getPrinterPortDesc(printerURI)});
}

void MainWindowController::refreshTitle() {
  if (appkit::NSWindow* w = window()) {
    w->setTitle(titleText());
    w->setViewsNeedDisplay();
  }
}

void MainWindowController::showDeviceDisconnectErrMsg() {
  appkit::runAlertPanel(
      core::localized("Unable to connect to the device.", "Localizable"),
      core::localized("The USB or Network may be disconnected, or the power may be off.", "Localizable"));
}

std::string MainWindowController::dmaFromDefualt() {
  std::string name = core::UserDefaults::standard()->stringForKey("current dma");
  // A stored name that would leave Documents is never followed.
  if (isRegularFile(model::Utils::fullPathName(name))) return name;
  return "default.dma";
}

void MainWindowController::dmaToDefault(const std::string& fileName) {
  core::UserDefaults::standard()->setObject(core::Value(fileName), "current dma");
}

void MainWindowController::loadPCAddressFromFile(const std::string& path) {
  model::LocalBookFile file;
  if (!file.openFile(path, true)) {
    appkit::NSAlert alert;
    alert.setMessageText(core::localized("Cannot read the file.", "Localizable"));
    alert.beginSheetModalForWindow(window(), [](int) {});
    bErrorFile = true;
    return;
  }
  while (model::BookFileObject o = file.readNextEntry())
    if (o.entry) m_addressBookManager->addAddressEntry(o.entry);  // refused entries are dropped
  file.closeFile();
  addressEntries = m_addressBookManager->addressEntriesOfType(m_selectedMask);
  bErrorFile = false;
  updateCurrentInfo();
}

std::string MainWindowController::statusText() const {
  int entries = 0, groups = 0;
  for (const model::EntryRef& e : addressEntries) (isGroupCatalog(e->typeOfCatalog()) ? groups : entries)++;
  // Labels come from string tables: they are only ever arguments, never formats.
  std::string text = core::format("%@: %d", {core::localized("Entry Data", "Localizable"), entries});
  if (m_selectedMask & (2 | 4 | 64))
    text += core::format(", %@: %d", {core::localized("Group Data", "Localizable"), groups});
  if (m_selectedMask == 240)
    text +=
        core::format(", %@: %@", {core::localized("DMA File Name", "LocalBook"),
                                  pcFaxFile_.empty() ? core::localized("New", "Localizable") : pcFaxFile_});
  return text;
}

void MainWindowController::updateCurrentInfo() {
  if (statusTextField) statusTextField->setStringValue(statusText());
  if (appkit::NSWindow* w = isWindowLoaded() ? window() : nullptr)
    w->setDocumentEdited(m_addressBookManager->isNeedToSave());
  setInfoViewWithEntry(nullptr);
}

void MainWindowController::setInfoViewWithEntry(const model::EntryRef& entry) {
  if (!infoView) return;
  model::StringTextView text;
  if (entry) m_addressBookManager->fillInfoView(&text, entry);
  infoView->setStringValue(text.text());
}

bool MainWindowController::validateMenuItem(appkit::NSMenuItem& item) {
  const std::string& a = item.action();
  if (a == "reloadAddressBookFromDevice:") return !printerURI.empty() || !isOffline();
  if (a == "selectAllRecords:") return !addressEntries.empty();
  if (a == "paste:") return false;      // nothing can be pasted until copy and paste exist
  if (a == "sortByTag:") return false;  // no table column yet for any tag
  if (a == "saveAddressBookToDevice:") return !isOffline() && g_bEnabled_;
  if (a == "newRecordByTag:") return !(item.tag() >= 0 && item.tag() <= 4 && isOffline());
  if (a == "emailMessageSetting:" || a == "backup:" || a == "restore:") return !isOffline();
  if (a == "saveAll:" || a == "savePCAddress:" || a == "savePCAddressAs:") return g_bEnabled_;
  return true;
}

bool MainWindowController::windowShouldClose(appkit::NSWindow&) {
  if (isClosing) return false;
  if (isShouldClose) return true;
  isClosing = true;
  auto closes = [this] {
    isClosing = false;
    isShouldClose = true;
    return true;
  };
  auto staysOpen = [this] {
    isClosing = false;
    isShouldClose = false;
    return false;
  };
  if (!m_addressBookManager->isNeedToSave()) return closes();
  int answer = appkit::runAlertPanel(
      core::localized("Address Book has been updated.\nDo you want to save changes?", "Localizable"), "",
      core::localized("Save", "Localizable"), core::localized("Don't Save", "Localizable"),
      core::localized("Cancel", "Localizable"));
  if (answer == 0) return closes();
  if (answer != 1) return staysOpen();
  if (m_addressBookManager->isDeviceNeedToSave() && saveDeviceAddressBook() != 0) return staysOpen();
  // A PC-fax book that was not written (failure, or its name dialog cancelled) keeps the window open.
  if (m_addressBookManager->isPCNeedToSave() && !savePCAddress()) return staysOpen();
  return closes();
}

void MainWindowController::windowWillClose(appkit::NSWindow& w) {
  w.saveFrameUsingName("LastFrame");
  core::UserDefaults::standard()->setObject(core::Value(tableColumnDic), "tableColumnDic");
}

}  // namespace bookvane
