// Opening the tree's interface files through the AppKit and Carbon façades, with sample state that
// shows every control's look: texts with accents and CJK, table rows, values, a user view's drawing.
#include "testsupport/SampleWindows.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "appkit/Controls.h"
#include "appkit/Nib.h"
#include "appkit/TabView.h"
#include "appkit/TableView.h"
#include "appkit/Window.h"
#include "carbon/Carbon.h"
#include "carbon/CarbonBrowser.h"
#include "carbon/CarbonDrawing.h"
#include "carbon/CarbonLayer.h"
#include "core/bundle.h"
#include "core/plist.h"
#include "render/Render.h"
#include "ui/AlertWindow.h"

namespace samples {

namespace fs = std::filesystem;

namespace {

// Plays every role a file may connect an object to: table data source and delegate, window and
// field and tab view delegate; its rows are the sample rows of any table.
class SampleOwner : public appkit::NibOwner,
                    public appkit::NSTableViewDataSource,
                    public appkit::NSTableViewDelegate,
                    public appkit::NSWindowDelegate,
                    public appkit::NSTextFieldDelegate,
                    public appkit::NSTabViewDelegate {
 public:
  // Four rows match the four entries of kRows, and with more than one row fillSample can select
  // the second.
  int numberOfRowsInTableView(appkit::NSTableView&) override { return 4; }
  core::Value tableView(appkit::NSTableView&, appkit::NSTableColumn* column, int row) override {
    static const char* kRows[][3] = {{"Kestrelbox 4410", "Front Office", "usb://Zenta/4410"},
                                     {"Kestrelbox 4410 Fax", "Zoë Ångström", "socket://10.0.0.7"},
                                     {"QV 4410", "山田 事務所", "dnssd://QV 4410._pdl-datastream._tcp"},
                                     {"Kestrelbox 2200", "Lab", "lpd://192.168.1.20/queue"}};
    int col = 0;
    // The column number is the column's position in its table's own list. A null column, or one
    // not yet in a table, reads as column 0.
    if (column && column->superview()) {
      const auto& cols = dynamic_cast<appkit::NSTableView*>(column->superview())->tableColumns();
      col = static_cast<int>(std::find(cols.begin(), cols.end(), column) - cols.begin());
    }
    // Both indices wrap, so a table with more than three columns repeats the texts: column 3 shows
    // the name again, as column 0 does. A column not found in the list has the list's size as its
    // index, which the remainder also brings into range.
    return core::Value(std::string(kRows[row % 4][col % 3]));
  }
};

// Searches dictionaries and arrays depth first and stops at the first match; a plain value holds
// no keys and gives false. interfaceFiles uses it to tell Carbon files by a "ControlID" at any
// depth.
bool hasKey(const core::Value& v, const std::string& key) {
  if (const core::Dict* d = v.dict()) {
    for (const auto& [k, x] : *d)
      if (k == key || hasKey(x, key)) return true;
  } else if (const core::Array* a = v.array()) {
    for (const core::Value& x : *a)
      if (hasKey(x, key)) return true;
  }
  return false;
}

// Classes the file names that the façade does not know stand in as plain views or sample owners.
void registerUnknownClasses(const core::Value& v, bool inViews) {
  if (const core::Dict* d = v.dict()) {
    // An entry with a class but no "Kind" is an object rather than a view, so a SampleOwner stands
    // in for it, which can fill any of the delegate and data source roles.
    if (const core::Value* cls = d->find("Class"); cls && cls->isString() && d->find("Kind") == nullptr) {
      std::string name = cls->stringValue();
      if (!appkit::makeObject(name))
        appkit::registerClass(name, [] { return std::make_unique<SampleOwner>(); });
    } else if (const core::Value* k = d->find("Kind"); cls && k && inViews) {
      std::string name = cls->stringValue(), kind = k->stringValue();
      if (!appkit::makeObject(name)) {
        if (kind == "table")
          appkit::registerClass(name, [] { return std::make_unique<appkit::NSTableView>(); });
        else if (kind == "outline")
          appkit::registerClass(name, [] { return std::make_unique<appkit::NSOutlineView>(); });
        else
          appkit::registerClass(name, [kind] { return std::make_unique<appkit::NSView>(kind); });
      }
    }
    // Once the walk has passed a "Views" key, everything below it counts as a view, however deep.
    // An entry with both "Class" and "Kind" outside such a key is not registered.
    for (const auto& [key, x] : *d) registerUnknownClasses(x, inViews || key == "Views");
  } else if (const core::Array* a = v.array()) {
    for (const core::Value& x : *a) registerUnknownClasses(x, inViews);
  }
}

// Sample state for a view that the program would fill in: texts, values and selections.
void fillSample(ui::View& v) {
  // Texts are set only where the view has none, so what the interface file itself says stays
  // visible. The exception is the "%d%%" label further down.
  const std::string& k = v.kind();
  if ((k == "text" || k == "edit") && v.stringValue().empty()) v.setStringValue("Zoë Ångström");
  if (k == "secure" && v.stringValue().empty()) v.setStringValue("s3cret");
  // The height picks the text: a label 34 high gets the long sentence, which can wrap, while one
  // of 20 or less gets the single word.
  if ((k == "label" || k == "static") && v.stringValue().empty() && v.title().empty())
    v.setStringValue(v.frame().height > 20 ? "Enter the password of “山田” to open the address book."
                                           : "Sending…");
  // The bar stands at two fifths of its own range, so 0 to 100 gives 40 and 10 to 20 gives 14.
  if (k == "progress" && v.doubleValue() == 0)
    v.setDoubleValue(v.minValue() + (v.maxValue() - v.minValue()) * 0.4);
  // This label holds a format string that the program would fill in; "40%" agrees with the bar's
  // value above.
  if (auto* field = dynamic_cast<appkit::NSTextField*>(&v);
      field && k == "label" && field->stringValue() == "%d%%")
    field->setStringValue("40%");
  if (auto* table = dynamic_cast<appkit::NSTableView*>(&v)) {
    // The rows are loaded before the count is asked and a row is selected. Row 1 is the second
    // one, with the accented text, and a table of a single row keeps no sample selection.
    table->reloadData();
    if (table->numberOfRows() > 1) table->selectRow(1);
  }
  for (const auto& c : v.subviews()) fillSample(*c);
}

// A user view's sample drawing: a ruler with Times-Roman figures and a tone curve.
OSStatus drawSample(EventHandlerCallRef, EventRef e, void*) {
  CGContextRef c = nullptr;
  ControlRef self = nullptr;
  // Without a drawing context there is nothing to draw on, and eventNotHandledErr lets the event
  // pass on to another handler.
  if (GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof c, nullptr, &c) !=
      noErr)
    return eventNotHandledErr;
  GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof self, nullptr, &self);
  CGRect b;
  HIViewGetBounds(self, &b);
  CGContextSetRGBFillColor(c, 1, 1, 1, 1);
  CGContextFillRect(c, b);
  CGContextSetRGBStrokeColor(c, 0.2, 0.2, 0.2, 1);
  CGContextSetLineWidth(c, 1);
  // The half-unit inset puts the one-unit line on pixel centres, so it fills one row of pixels
  // instead of being blurred over two. The ruler's ticks use the same offset.
  CGContextStrokeRect(c, CGRectMake(0.5, 0.5, b.size.width - 1, b.size.height - 1));
  CGContextSetGrayFillColor(c, 0.1, 1);
  CGContextSelectFont(c, "Times-Roman", 10, kCGEncodingMacRoman);
  CGContextSetTextMatrix(c, CGAffineTransformMakeScale(1, -1));  // upright in the flipped view
  // One tick every 40 units while it still lies inside the view: a width of 100 gives ticks 0, 1
  // and 2 at 0.5, 40.5 and 80.5, each with its number 3 units to the right of the tick's base
  // position.
  for (int i = 0; i * 40 < b.size.width; ++i) {
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, i * 40 + 0.5, 0);
    CGContextAddLineToPoint(c, i * 40 + 0.5, 8);
    CGContextStrokePath(c);
    std::string n = std::to_string(i);
    CGContextShowTextAtPoint(c, i * 40 + 3, 17, n.c_str(), n.size());
  }
  CGContextSetRGBStrokeColor(c, 0.21, 0.52, 0.89, 1);
  CGContextSetLineWidth(c, 2);
  CGContextBeginPath(c);
  for (int x = 0; x <= static_cast<int>(b.size.width); x += 4) {
    // The curve is t²(3 − 2t), flat at both ends, and y grows downwards. At a height of 100 it
    // starts at 96, passes 58 in the middle and ends at 20, just below the ruler's figures.
    double t = x / b.size.width, y = b.size.height - 4 - (b.size.height - 24) * t * t * (3 - 2 * t);
    // The first point opens the path and the later ones extend it. Steps of 4 stop at the last
    // multiple inside the width, so a width of 102 ends the curve at 100.
    if (x == 0)
      CGContextMoveToPoint(c, x, y);
    else
      CGContextAddLineToPoint(c, x, y);
  }
  CGContextStrokePath(c);
  // The length passed is a count of bytes, not of characters: in UTF-8 these six characters take
  // 11 bytes.
  CGContextShowTextAtPoint(c, b.size.width - 70, b.size.height - 6, "Zoë 山田",
                           std::string("Zoë 山田").size());
  return noErr;
}

// A list's sample rows: favourites with accented and CJK names.
OSStatus sampleCell(ControlRef, DataBrowserItemID item, DataBrowserPropertyID, DataBrowserItemDataRef data,
                    Boolean setValue) {
  static const char* kNames[] = {"Photo 300 dpi", "Zoë's receipts", "山田 名刺", "Ångström line art"};
  // The browser also calls this to store an edited value; the sample list is read-only and
  // refuses.
  if (setValue) return errDataBrowserPropertyNotSupported;
  // Item IDs start at 1, so item 1 takes kNames[0] and item 4 the last name. The property is not
  // looked at, so every column that asks gets the same text.
  return SetDataBrowserItemDataText(data, kNames[(item - 1) % 4]);
}

// The Carbon counterpart of fillSample: it walks the whole view tree, gives lists their rows and
// user views a drawing handler, and fills empty combo and edit fields.
void installSampleDrawing(ui::View& v) {
  if (v.kind() == "databrowser") {
    if (ControlRef c = carbon::ControlRefOf(&v)) {
      DataBrowserCallbacks callbacks;
      InitDataBrowserCallbacks(&callbacks);
      // The callback is in place before the items are added, so that the browser has a source for
      // their names as soon as it knows them.
      callbacks.v1.itemDataCallback = sampleCell;
      SetDataBrowserCallbacks(c, &callbacks);
      const DataBrowserItemID items[] = {1, 2, 3, 4};
      AddDataBrowserItems(c, kDataBrowserNoItem, 4, items, kDataBrowserItemNoProperty);
      // items[2] is item 3, the CJK name; the assign option replaces any earlier selection instead
      // of adding to it.
      SetDataBrowserSelectedItems(c, 1, &items[2], kDataBrowserItemsAssign);
      SetDataBrowserSortProperty(c, FOUR("NAME"));  // the sorted column is highlighted
    }
  }
  if (v.kind() == "combo" && v.stringValue().empty()) v.setStringValue("USB (Kestrelbox 4410)");
  // A plain view gets the drawing only when its parent is the top of the view tree. Plain views
  // nested deeper are left alone, since they may merely group other controls.
  if (v.kind() == "userpane" ||
      (v.kind() == "view" && v.superview() && v.superview()->superview() == nullptr)) {
    static const EventTypeSpec kDraw{kEventClassControl, kEventControlDraw};
    if (ControlRef c = carbon::ControlRefOf(&v))
      InstallEventHandler(GetControlEventTarget(c), drawSample, 1, &kDraw, nullptr, nullptr);
  }
  if ((v.kind() == "edit") && v.stringValue().empty()) v.setStringValue("Zoë Ångström");
  for (const auto& c : v.subviews()) installSampleDrawing(*c);
}

}  // namespace

// Members are destroyed from last to first, so the loaded objects go before the owners they may be
// connected to. The Carbon windows and dialogs are bare handles, which need the destructor of
// Gallery to dispose of them.
struct Gallery::Held {
  std::vector<std::unique_ptr<SampleOwner>> owners;
  std::vector<std::unique_ptr<appkit::LoadedObjects>> loaded;
  std::vector<WindowRef> carbonWindows;
  std::vector<std::unique_ptr<ui::AlertWindow>> alerts;
  std::vector<DialogRef> dialogs;
  // Windows holding top-level views: print-dialog panes, open and save panels' accessories.
  std::vector<std::unique_ptr<appkit::NSWindow>> viewWindows;
};

Gallery::Gallery() : m_held(std::make_unique<Held>()) {}

// Only the bare Carbon handles are released by hand; the AppKit windows and alerts follow when
// m_held goes. Pointers taken from windows() or find() are dead after this.
Gallery::~Gallery() {
  for (DialogRef d : m_held->dialogs) DisposeDialog(d);
  for (WindowRef w : m_held->carbonWindows) DisposeWindow(w);
}

std::string sourceDir() {
  const char* s = std::getenv("SUITE_SOURCE_DIR");
  // Only an unset variable gives "."; one set to an empty string is returned as it is.
  return s ? s : ".";
}

std::vector<InterfaceFile> interfaceFiles(const std::string& root) {
  std::vector<InterfaceFile> out;
  std::error_code ec;
  // The error code keeps the walk from throwing: a root that cannot be opened gives an empty list,
  // and an error on the way ends the walk with the files found so far.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    std::string rel = fs::relative(p, root).string();
    // Build trees, outputs and the audit's own faulty fixtures are not the tree's windows.
    std::string leaf = p.filename().string();
    // "build" and "out" are skipped only directly under the root, because the whole relative path
    // is compared, but "fixtures" and names with a leading dot are skipped at any depth. Recursion
    // must be turned off before the iterator moves on, or the folder would be entered.
    if (it->is_directory() &&
        (rel == "build" || rel == "out" || leaf == "fixtures" || leaf.rfind(".", 0) == 0)) {
      it.disable_recursion_pending();
      continue;
    }
    if (p.extension() != ".ui") continue;
    InterfaceFile f;
    f.path = p.string();
    f.name = p.stem().string();
    if (rel.rfind("resources/", 0) == 0) {
      // The 10 is the length of "resources/". For "resources/Bookvane/Main.ui" the next slash is
      // at 18, so 8 characters are taken: "Bookvane".
      f.deliverable = rel.substr(10, rel.find('/', 10) - 10);
    } else {
      // A test folder is named by the module holding it: "platform/carbon/tests" is "carbon-tests",
      // "halvor7twn/ui/tests" is "halvor7twn-ui-tests".
      std::string dir = fs::path(rel).parent_path().string();
      if (dir.rfind("platform/", 0) == 0) dir = dir.substr(9);
      std::replace(dir.begin(), dir.end(), '/', '-');
      f.deliverable = dir;
    }
    std::optional<core::Value> v = core::readPropertyList(f.path);
    // A file that cannot be read is still listed, as a non-Carbon one, so that open reports the
    // failure with its message instead of the file silently dropping out.
    f.carbon = v && hasKey(*v, "ControlID");
    out.push_back(std::move(f));
  }
  // A directory walk has no fixed order; sorting by path makes the order of the opened windows
  // repeatable.
  std::sort(out.begin(), out.end(),
            [](const InterfaceFile& a, const InterfaceFile& b) { return a.path < b.path; });
  return out;
}

// Reads the file once as a property list, then builds it through one of two façades according to
// file.carbon. Windows built before a failure stay in the gallery and are closed with it.
bool Gallery::open(const InterfaceFile& file, std::string* error) {
  std::string why;
  std::optional<core::Value> v = core::readPropertyList(file.path, &why);
  if (!v || !v->dict()) {
    if (error) *error = file.path + ": " + why;
    return false;
  }
  render::addImageFolder(fs::path(file.path).parent_path().string());
  std::vector<std::string> names;
  // These names drive the Carbon branch, which builds windows one by one by name; the AppKit
  // branch takes its windows from the loader. A window without a name is listed as an empty
  // string.
  if (const core::Value* ws = v->dict()->find("Windows"); ws && ws->array())
    for (const core::Value& w : *ws->array())
      if (w.dict()) names.push_back(w.dict()->find("Name") ? w.dict()->find("Name")->stringValue() : "");
  if (file.carbon) {
    std::shared_ptr<core::Bundle> bundle = core::Bundle::open(fs::path(file.path).parent_path().string());
    IBNibRef nib = nullptr;
    if (!bundle || CreateNibReferenceWithCFBundle(*bundle, file.name, &nib) != noErr) {
      if (error) *error = file.path + ": the Carbon layer cannot read it";
      return false;
    }
    for (const std::string& n : names) {
      WindowRef w = nullptr;
      if (CreateWindowFromNib(nib, n, &w) != noErr) {
        DisposeNibReference(nib);
        if (error) *error = file.path + ": window \"" + n + "\" cannot be built";
        return false;
      }
      // The handle is recorded as soon as it exists, so the destructor disposes of the window
      // whatever happens to the ones after it.
      m_held->carbonWindows.push_back(w);
      ui::Window* uw = carbon::ViewOf(HIViewGetRoot(w))->window();
      installSampleDrawing(uw->contentView());
      m_windows.push_back({file.deliverable, file.name, n, uw});
      // The data source's main window once more for each of its other tabs.
      if (file.deliverable == "halvor7twn" && n == "MainScanSettingDlg") {
        const char* tabs[] = {"ImageQuality", "ImageOptions"};
        // Tab values count from 1 and the window above already shows the first, so tab 2 takes
        // tabs[0] and is listed as "MainScanSettingDlg-ImageQuality". A copy that cannot be built
        // is left out without failing the file.
        for (SInt32 tab = 2; tab <= 3; ++tab) {
          WindowRef t = nullptr;
          if (CreateWindowFromNib(nib, n, &t) != noErr) continue;
          m_held->carbonWindows.push_back(t);
          ControlID tabID{FOUR("TABC"), 128};
          ControlRef control = nullptr;
          if (GetControlByID(t, &tabID, &control) == noErr) carbon::ChooseTab(control, tab);
          ui::Window* tw = carbon::ViewOf(HIViewGetRoot(t))->window();
          installSampleDrawing(tw->contentView());
          m_windows.push_back({file.deliverable, file.name, n + "-" + tabs[tab - 2], tw});
        }
      }
    }
    DisposeNibReference(nib);
    return true;
  }
  // This must come before loading, when the loader needs a factory for each class that the file
  // names.
  registerUnknownClasses(*v, false);
  auto owner = std::make_unique<SampleOwner>();
  auto loaded = std::make_unique<appkit::LoadedObjects>();
  if (!appkit::loadNibFromValue(*v, file.name, *owner, *loaded, &why)) {
    if (error) *error = file.path + ": " + why;
    return false;
  }
  // The listed pointers stay valid when `loaded` moves into m_held below, because only the owning
  // pointers move, not the windows.
  for (auto& w : loaded->windows) {
    fillSample(w->contentView());
    // The first field of the Tab order has the focus, with its caret, as when the window opens.
    w->selectNextKeyView(false);
    m_windows.push_back({file.deliverable, file.name, w->name(), w.get()});
  }
  // A top-level view (a print-dialog pane, a panel's accessory) shows in a window of its size, named by its
  // outlet when it has one.
  for (auto& v : loaded->views) {
    if (!v) continue;
    const std::string name = v->identifier().empty() ? file.name : v->identifier();
    auto holder = std::make_unique<appkit::NSWindow>();
    holder->setName(name);
    holder->setTitle(name);
    holder->setFrame({0, 0, v->frame().width, v->frame().height});
    fillSample(*v);
    // The view now belongs to its holder and `v` is null, so its name, size and sample state are
    // all dealt with before this step.
    holder->contentView().addSubview(std::move(v));
    m_windows.push_back({file.deliverable, file.name, name, holder.get()});
    m_held->viewWindows.push_back(std::move(holder));
  }
  loaded->views.clear();
  m_held->owners.push_back(std::move(owner));
  m_held->loaded.push_back(std::move(loaded));
  return true;
}

void Gallery::openAlerts() {
  // Bookvane's alerts with their English texts, through the AppKit façade's engine template.
  struct Sample {
    const char *name, *icon, *message, *informative;
    std::vector<std::string> buttons;
  } bookvane[] = {
      {"alert-invalid-characters",
       "caution",
       "Invalid characters in Name.",
       "Zoë Ångström’s entry may hold letters, digits, spaces and “-” only.",
       {"OK"}},
      {"alert-incorrect-settings",
       "caution",
       "Incorrect settings.",
       "Please check the settings for following items.\nPersonal Address : 山田 太郎",
       {"OK"}},
      {"alert-confirm", "note", "Do you want to delete the selected entries?", "", {"Yes", "Cancel"}},
      {"sheet-retrieval-successful", "note", "Retrieval successful", "", {"OK"}},
      {"alert-overwrite", "caution", "The device will be overwritten. Are you sure?", "", {"Yes", "Cancel"}},
  };
  // Each alert is stored first and then listed by its address; the vector may grow, but the alerts
  // stay where they are on the heap.
  for (const Sample& s : bookvane) {
    ui::AlertContent a{s.message, s.informative, s.buttons};
    a.icon = s.icon;
    m_held->alerts.push_back(std::make_unique<ui::AlertWindow>(a, nullptr));
    m_windows.push_back({"Bookvane", "alerts", s.name, m_held->alerts.back().get()});
  }
  // halvor7ICA's button-scan alert for a device that is off, as its AppKit panel shows it.
  ui::AlertContent powerOff{"Scanner",
                            "The scanner cannot be reached. Check that it is on and connected, and check the "
                            "device connection setting.",
                            {"OK"}};
  m_held->alerts.push_back(std::make_unique<ui::AlertWindow>(powerOff, nullptr));
  m_windows.push_back({"halvor7ICA", "alerts", "alert-power-off", m_held->alerts.back().get()});
  // The data source's caution alert, through the Carbon façade's standard alert.
  AlertStdCFStringAlertParamRec params;
  // The defaults fill the whole record, so `movable` has to be set after this call or it would be
  // overwritten.
  GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
  params.movable = true;
  DialogRef dialog = nullptr;
  if (CreateStandardAlert(kAlertCautionAlert, "The scanner is not connected.",
                          "Check that the Kestrelbox 4410 is on and connected, then scan again.", &params,
                          &dialog) == noErr) {
    m_held->dialogs.push_back(dialog);
    m_windows.push_back({"halvor7twn", "alerts", "caution",
                         carbon::ViewOf(HIViewGetRoot(GetDialogWindow(dialog)))->window()});
  }
}

// Stops at the first file that fails, leaving the earlier windows open and the alerts unopened.
bool Gallery::openAll(const std::string& root, std::string* error) {
  for (const InterfaceFile& f : interfaceFiles(root))
    if (!open(f, error)) return false;
  openAlerts();
  return true;
}

// The deliverable is not compared, so when two share a file and window name, the one opened first
// is returned. An alert is found with "alerts" as the file, for example "alerts" and
// "alert-confirm".
ui::Window* Gallery::find(const std::string& file, const std::string& name) const {
  for (const OpenWindow& w : m_windows)
    if (w.file == file && w.name == name) return w.window;
  return nullptr;
}

}  // namespace samples
