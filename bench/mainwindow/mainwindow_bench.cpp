// Times Bookvane's main window on a full book's all-books node (1,147 rows): one search keystroke
// (narrowing, and the rebuild when the text shrinks), one header sort, and one paint of the window
// (the visible rows' cells with their icons, the tree and the toolbar) and one recorded drawing of it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Formatters.h"
#include "MainWindowController.h"
#include "core/bundle.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"
#include "render/Render.h"
#include "testsupport/TestSupport.h"
#include "ui/Engine.h"

namespace {

void fill(model::AddressBookManager& book) {
  for (std::uint16_t id = 1; id <= 99; ++id) {
    auto p = std::make_shared<model::PersonalEntry>();
    p->setIdentifier(id);
    p->setName("Person " + std::to_string(id));
    p->setFaxNumber("0123456" + std::to_string(id));
    book.addAddressEntry(p);
  }
  for (std::uint16_t id = 1; id <= 16; ++id) {
    auto g =
        model::BaseEntry::createEntryByType(id <= 6 ? model::kCatalogFaxGroup : model::kCatalogEmailGroup);
    g->setIdentifier(id);
    g->setName("Group " + std::to_string(id));
    book.addAddressEntry(g);
  }
  for (std::uint16_t id = 1; id <= 32; ++id) {
    auto s = std::make_shared<model::ServerEntry>();
    s->setIdentifier(id);
    s->setName("Server " + std::to_string(id));
    s->setAddress("192.168.0." + std::to_string(id));
    s->setPortNumber(21);
    book.addAddressEntry(s);
  }
  for (std::uint16_t id = 1; id <= 500; ++id) {
    auto l = std::make_shared<model::LocalPersonalEntry>();
    l->setIdentifier(id);
    l->setName("Local " + std::to_string(id));
    l->setFaxNumber("0456" + std::to_string(id));
    book.addAddressEntry(l);
    auto g = model::BaseEntry::createEntryByType(model::kCatalogLocalGroup);
    g->setIdentifier(id);
    g->setName("PC group " + std::to_string(id));
    book.addAddressEntry(g);
  }
}

// The window, opened once on a private home, with the full book on its all-books node.
struct Window {
  Window() : home("bench-home"), env("HOME", home.path) {
    core::Bundle::setMain(core::Bundle::open(BOOKVANE_APP_DIR));
    bookvane::registerBookvaneClasses();
    controller = std::make_unique<bookvane::MainWindowController>("", "");
    controller->window();
    fill(controller->addressBookManager());
    controller->selectCatalogWithMask(255);
    controller->outlineViewSelectionDidChange();
  }
  testsupport::TempFolder home;
  testsupport::ScopedEnv env;
  testsupport::PreferencesFolder prefs;
  std::unique_ptr<bookvane::MainWindowController> controller;
};

Window& window() {
  static Window w;
  return w;
}

// "Local 1" narrows from "Local " (one keystroke); going back rebuilds all rows and filters them.
void BM_SearchKeystroke(benchmark::State& state) {
  Window& w = window();
  bool narrow = true;
  for (auto _ : state) {
    w.controller->searchTextField->setStringValue(narrow ? "Local 1" : "Local ");
    w.controller->searchUsingToolbarSearchField();
    narrow = !narrow;
  }
  w.controller->searchTextField->setStringValue("");
  w.controller->searchUsingToolbarSearchField();
  state.counters["rows"] = static_cast<double>(w.controller->addressEntries.size());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_HeaderSort(benchmark::State& state) {
  Window& w = window();
  appkit::NSTableColumn* name = w.controller->m_tableView->tableColumnWithIdentifier("Name");
  for (auto _ : state) w.controller->tableViewDidClickTableColumn(*w.controller->m_tableView, *name);
  state.counters["rows"] = static_cast<double>(w.controller->addressEntries.size());
}
BENCHMARK(BM_HeaderSort)->Unit(benchmark::kMillisecond);

// A whole frame at scale 1, scrolled into the middle of the rows.
void BM_PaintWindow(benchmark::State& state) {
  Window& w = window();
  w.controller->m_tableView->scrollRowToVisible(600);
  for (auto _ : state) benchmark::DoNotOptimize(render::renderWindow(*w.controller->window(), 1).valid());
  state.counters["rows"] = static_cast<double>(w.controller->addressEntries.size());
}
BENCHMARK(BM_PaintWindow)->Unit(benchmark::kMillisecond);

// The drawing recorder's pass over the window: every row's cells, as tests and back ends read them.
void BM_RecordWindow(benchmark::State& state) {
  Window& w = window();
  for (auto _ : state) w.controller->window()->display();
  state.counters["rows"] = static_cast<double>(w.controller->addressEntries.size());
}
BENCHMARK(BM_RecordWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
