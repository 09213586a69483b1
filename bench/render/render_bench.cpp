// The renderer's speed: each window of the interface files painted 100 times at scale 1 and 2 (goal:
// the largest under 4 ms at scale 1), and a keystroke in a text field repainting only the field.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "appkit/Controls.h"
#include "render/Render.h"
#include "testsupport/SampleWindows.h"

namespace {

samples::Gallery& gallery() {
  static samples::Gallery* g = [] {
    auto* made = new samples::Gallery;
    std::string why;
    if (!made->openAll(samples::sourceDir(), &why)) std::fprintf(stderr, "render_bench: %s\n", why.c_str());
    return made;
  }();
  return *g;
}

void paintWindow(benchmark::State& state, ui::Window* w, double scale) {
  double pixels = 0;
  for (auto _ : state) {
    render::Image img = render::renderWindow(*w, scale);
    benchmark::DoNotOptimize(img.surface());
    pixels = static_cast<double>(img.width()) * img.height();
  }
  state.counters["pixels"] = pixels;
}

// One typed character: the field's text changes and only its frame is repainted.
void keystroke(benchmark::State& state, ui::Window* w, ui::View* field, bool onlyTheField) {
  render::RenderOptions o{1, true};
  render::Image img = render::renderWindow(*w, o);
  std::string text = "s3cret";
  int n = 0;
  for (auto _ : state) {
    field->setStringValue(text.substr(0, 1 + n++ % text.size()));
    if (onlyTheField)
      benchmark::DoNotOptimize(render::repaintRect(img, *w, field->frameInWindow(), o));
    else
      img = render::renderWindow(*w, o);
  }
}

void registerAll() {
  for (const samples::OpenWindow& w : gallery().windows()) {
    for (double scale : {1.0, 2.0}) {
      std::string name = "paint/" + w.deliverable + "-" + w.name + (scale == 2 ? "@2x" : "");
      benchmark::RegisterBenchmark(name.c_str(), paintWindow, w.window, scale)
          ->Iterations(100)
          ->Unit(benchmark::kMillisecond);
    }
  }
  if (ui::Window* w = gallery().find("Password", "Password"))
    if (ui::View* field = w->find("passwordTextField")) {
      benchmark::RegisterBenchmark("keystroke/repaint-field", keystroke, w, field, true)
          ->Iterations(100)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("keystroke/repaint-window", keystroke, w, field, false)
          ->Iterations(100)
          ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
