// The preview's re-render after a marker drag (well under 16 ms keeps drags live) and its whole scan.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "carbon/CarbonImages.h"
#include "core/bundle.h"
#include "halvor7twn/CImageQualityView.h"
#include "halvor7twn/PreviewScan.h"

using namespace halvor7twn;

namespace {

// The environment variable wins when set; otherwise the folder fixed at build time is used.
std::string BuildDir() {
  const char* dir = std::getenv("SUITE_BUILD_DIR");
  return dir ? dir : SUITE_BUILD_DIR_DEFAULT;
}

// The bridges loaded from the built bundle, and one preview of the glass.
struct Loaded {
  // Declared before the slot, so the bundle is released after it.
  std::shared_ptr<core::Bundle> bundle;
  PreviewSlot slot;
  bool ok = false;
  // why names the step that failed and is what the benchmarks report when ok is false; root is the
  // private folder to delete at the end.
  std::string why, root;
  ~Loaded() {
    // With an error code, remove_all reports failure without throwing, which matters in a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  Loaded() {
    // A private Preferences folder: the device token's files live there.
    root = "/tmp/previewbench.XXXXXX";
    // mkdtemp replaces the X's inside root itself, so root holds the real name only from here on.
    // The variable is set before the libraries are loaded, so they find the private folder from
    // the start.
    if (::mkdtemp(root.data())) ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    ::setenv("DXLLD_SIM", "", 1);
    // From here each step runs only if the one before it worked, and ok becomes true only when the
    // final scan succeeds.
    bundle = core::Bundle::open(BuildDir() + "/bundles/halvor7twn.ds");
    if (!bundle)
      why = "no bundle in " + BuildDir() + "/bundles";
    else if (!scanner::g_RvdCms.InitDllInterface(bundle.get()))
      why = "no colour library";
    else if (!scanner::g_LLD.InitInterface(bundle->resourcePath() + "/DXLLD.dylib"))
      why = "no driver library";
    else if (!(ok = Scan(slot)))
      why = "the preview scan failed";
  }
  // Static and with the slot passed in, so the constructor can fill the shared slot and the scan
  // benchmark its own.
  static bool Scan(PreviewSlot& slot) {
    auto device = MakeBridgePreviewDevice();
    PreviewHooks hooks;
    hooks.setAdjustParameter = [](scanner::ADJUSTPARAMETER& p) {
      scanner::SetAdjustParameter(p, scanner::gDefaultMainSettings);
    };
    char address[256] = {};
    // 637 pixels: the stand-in's glass ends at 8.5 in + 1 native pixel, and 638 at 75 dpi are 2553 of 300.
    _ScanParameter p = PreviewScanParameter();
    p.Width = 637;
    return RunPreviewScan(*device, p, false, address, slot, hooks);
  }
};
// Loading happens once, on the first call. A failure is kept too, so both benchmarks then skip
// with the same reason.
Loaded& Shared() {
  static Loaded loaded;
  return loaded;
}

// Plays the dialog's part for the view: it supplies settings and grey counts and ignores values
// sent back. The view gets pointers and references into this object, so it must outlive the view.
struct Owner : ImageQualityOwner {
  scanner::_MainSetting settings = scanner::gDefaultMainSettings;
  std::array<std::uint32_t, 256> counts{};
  void SetImageQualityValue(int, float, bool) override {}
  const std::uint32_t* GetGraysValues() const override { return counts.data(); }
  const scanner::_MainSetting& Settings() const override { return settings; }
};

void BM_ReRenderAfterMarkerDrag(benchmark::State& state) {
  Loaded& l = Shared();
  if (!l.ok) {
    state.SkipWithError(l.why.c_str());
    return;
  }
  Owner owner;
  owner.settings.imageQuality.toneCurve[0].fShadow = 20;
  CImageQualityView view;
  view.Layout(&owner, "", nullptr, CGRectMake(0, 0, 283, 286));
  std::vector<std::uint8_t> pixels(283 * 286 * 4);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  float gamma = 1.0f;
  for (auto _ : state) {
    // Gamma climbs by 0.05 from 1.0 until it passes 2.5, then drops to 0.8, so no iteration
    // repeats the value of the one before.
    gamma = gamma > 2.5f ? 0.8f : gamma + 0.05f;  // one drag step of the gamma marker
    owner.settings.imageQuality.toneCurve[0].fGamma = gamma;
    // The colour adjustment works in place, so each step starts again from the untouched scan;
    // otherwise the corrections would add up from one iteration to the next.
    std::memcpy(l.slot.image.get(), l.slot.source.get(), l.slot.imageSize);
    scanner::ADJUSTPARAMETER p{};
    scanner::SetAdjustParameter(p, owner.settings);
    // Size and format come after SetAdjustParameter, so the slot's values are the ones that stand.
    p.nWidth = static_cast<std::int32_t>(l.slot.width);
    p.nHeight = static_cast<std::int32_t>(l.slot.height);
    p.nOutputFormat = 2;
    scanner::g_RvdCms.ImageColorAdjust(l.slot.image.get(), &p);
    // No release callback is given: the pixels stay the slot's, which has to outlive the provider
    // and the image.
    CGDataProviderRef data =
        CGDataProviderCreateWithData(nullptr, l.slot.image.get(), l.slot.imageSize, nullptr);
    CGImageRef image = CGImageCreate(l.slot.width, l.slot.height, 8, 24, l.slot.bytesPerRow, rgb,
                                     kCGImageAlphaNone, data, nullptr, false, 0);
    // The image holds its own reference to the provider, so this only gives up the local one.
    CGDataProviderRelease(data);
    // Counted after the adjustment and stored before Draw, so the owner offers the view the
    // histogram of this step.
    owner.counts = PreviewHistogram(l.slot, 2, 0);
    CGContextRef c =
        CGBitmapContextCreate(pixels.data(), 283, 286, 8, 283 * 4, rgb, kCGImageAlphaPremultipliedLast);
    view.Draw(c);
    CGContextRelease(c);
    CGImageRelease(image);
    benchmark::DoNotOptimize(owner.counts.data());
  }
  CGColorSpaceRelease(rgb);
}
BENCHMARK(BM_ReRenderAfterMarkerDrag)->Unit(benchmark::kMillisecond);

void BM_WholePreviewScan(benchmark::State& state) {
  if (!Shared().ok) {
    state.SkipWithError(Shared().why.c_str());
    return;
  }
  for (auto _ : state) {
    // A new slot in each iteration, so no scan builds on the result of another and the shared
    // preview stays as it was.
    PreviewSlot slot;
    if (!Loaded::Scan(slot)) state.SkipWithError("the preview failed");
  }
}
// The count is fixed at three, because a whole scan is too long to leave the number of repeats to
// the library.
BENCHMARK(BM_WholePreviewScan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
