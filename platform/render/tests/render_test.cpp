// The renderer: pinned text, the layout audit of the tree's interface files, windows against golden
// PNGs read back by netpbm, user views through their draw handlers, and repainting only what changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "appkit/Controls.h"
#include "carbon/Carbon.h"
#include "carbon/CarbonImages.h"
#include "core/plist.h"
#include "imageio/ImageIO.h"
#include "render/Audit.h"
#include "render/Render.h"
#include "render/Text.h"
#include "testsupport/SampleWindows.h"
#include "testsupport/TestSupport.h"

namespace {

std::string source() { return samples::sourceDir(); }

// The PNG as netpbm's own decoder reads it.
testsupport::Pnm readBack(const std::string& png) {
  int status = -1;
  std::string out = testsupport::ProgramStdout({"pngtopnm", png}, &status);
  testsupport::Pnm p;
  EXPECT_EQ(status, 0) << "pngtopnm " << png;
  EXPECT_TRUE(testsupport::ParsePnm(out, p)) << png;
  return p;
}

// The share of samples that differ by more than the tolerance.
double differing(const testsupport::Pnm& a, const testsupport::Pnm& b, int tolerance) {
  if (a.width != b.width || a.height != b.height || a.samples.size() != b.samples.size()) return 1;
  size_t off = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) off += std::abs(a.samples[i] - b.samples[i]) > tolerance;
  return static_cast<double>(off) / static_cast<double>(a.samples.size());
}

unsigned rgbAt(const render::Image& img, int x, int y) { return img.pixel(x, y) & 0xffffff; }

}  // namespace

TEST(Text, PinnedFontsSetEveryScript) {
  std::string why;
  ASSERT_TRUE(render::fontsAvailable(&why)) << why;
  render::TextStyle s;
  // Glyphs of their own, not boxes or question marks: each text's width differs from "???".
  double unknown = render::measureText("???", s).width;
  for (const char* t : {"Zoë", "Ång", "山田"}) EXPECT_NE(render::measureText(t, s).width, unknown) << t;
  EXPECT_GT(render::measureText("山田", s).width, 2 * 0.8 * s.size) << "CJK glyphs are full width";
  // The families the windows name map onto the pinned ones.
  EXPECT_EQ(render::pinnedFamily("Times-Roman"), "Liberation Serif");
  EXPECT_EQ(render::pinnedFamily(""), "DejaVu Sans");
  EXPECT_EQ(render::pinnedFamily("Lucida Grande"), "DejaVu Sans");
  // Wrapping at a width makes more lines and keeps within the width.
  s.wraps = true;
  render::TextExtent e = render::measureText("Enter the password to open the address book", s, 120);
  EXPECT_GE(e.lines, 3);
  EXPECT_LE(e.width, 120.5);
}

TEST(LayoutAudit, FindsTheFaultsOfACrowdedFixture) {
  std::optional<core::Value> v =
      core::readPropertyList(source() + "/platform/render/tests/fixtures/Crowded.ui");
  ASSERT_TRUE(v);
  std::vector<std::string> problems =
      render::auditInterface(*v, source() + "/platform/render/tests/fixtures");
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  for (const char* expected : {"button \"btnLong\": \"Print All Selected Pages\" needs",
                               "button \"btnOK\": overlaps its sibling button \"btnLong\"",
                               "image \"logo\": frame 250.0 80.0 64.0 32.0 lies outside its window",
                               "image \"no-such-logo.png\" is not in"})
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\nin:\n" << all;
  EXPECT_EQ(problems.size(), 4u) << all;
}

TEST(LayoutAudit, EveryInterfaceFileOfTheTreePasses) {
  std::vector<samples::InterfaceFile> files = samples::interfaceFiles(source());
  ASSERT_GE(files.size(), 5u);
  for (const samples::InterfaceFile& f : files) {
    std::optional<core::Value> v = core::readPropertyList(f.path);
    ASSERT_TRUE(v) << f.path;
    for (const std::string& p : render::auditInterface(*v, std::filesystem::path(f.path).parent_path()))
      ADD_FAILURE() << f.path << ": " << p;
  }
}

class Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_gallery = new samples::Gallery;
    std::string why;
    ASSERT_TRUE(g_gallery->openAll(source(), &why)) << why;
  }
  static void TearDownTestSuite() {
    delete g_gallery;
    g_gallery = nullptr;
  }
  ui::Window& window(const std::string& file, const std::string& name) {
    ui::Window* w = g_gallery->find(file, name);
    EXPECT_TRUE(w) << file << " " << name;
    return *w;
  }
  static samples::Gallery* g_gallery;
};
samples::Gallery* Windows::g_gallery = nullptr;

// Golden PNGs of a few windows (fonts pinned); SUITE_UPDATE_GOLDEN=1 writes them anew.
TEST_F(Windows, MatchTheirGoldenImages) {
  struct Case {
    const char *file, *name;
    double scale;
  } cases[] = {{"Password", "Password", 1},
               {"PrinterSelector", "PrinterSelector", 1},  // "Zoë Ångström" and "山田" in its rows
               {"main", "Drawing", 1},                     // a Carbon user view through its handler
               {"Progress", "Progress", 2}};
  testsupport::TempFolder tmp("render-golden");
  bool update = std::getenv("SUITE_UPDATE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    std::string name = std::string(c.name) + (c.scale == 2 ? "@2x" : "") + ".png";
    std::string golden = source() + "/platform/render/tests/golden/" + name, out = tmp.file(name), why;
    ASSERT_TRUE(render::renderWindowToPng(window(c.file, c.name), c.scale, out, &why)) << why;
    if (update) std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
    testsupport::Pnm got = readBack(out), want = readBack(golden);
    EXPECT_EQ(got.width, static_cast<size_t>(window(c.file, c.name).frame().width * c.scale)) << name;
    EXPECT_LT(differing(got, want, 24), 0.002) << name << " differs from its golden image";
  }
}

TEST_F(Windows, PaintStateAtKnownPlaces) {
  ui::Window& w = window("Password", "Password");
  render::Image img = render::renderWindow(w, render::RenderOptions{1, false});
  ASSERT_EQ(img.width(), 420);
  ASSERT_EQ(img.height(), 150);
  ui::View* ok = w.find("btnOK");
  ASSERT_TRUE(ok);
  ui::Rect f = ok->frameInWindow();
  // The default button is filled with the accent colour; the window around it is the theme's background.
  EXPECT_EQ(rgbAt(img, static_cast<int>(f.x + 8), static_cast<int>(f.y + f.height / 2)), 0x3584e4u);
  EXPECT_EQ(rgbAt(img, 2, 2), 0xfafafau);
  // Disabled, the default button fades.
  ok->setEnabled(false);
  render::Image off = render::renderWindow(w, render::RenderOptions{1, false});
  ok->setEnabled(true);
  EXPECT_NE(rgbAt(off, static_cast<int>(f.x + 8), static_cast<int>(f.y + f.height / 2)), 0x3584e4u);
  // A secure field shows bullets, never its text: the same ink for "abc" and "xyz".
  auto* secure = dynamic_cast<appkit::NSTextField*>(w.find("passwordTextField"));
  ASSERT_TRUE(secure);
  secure->setStringValue("abc");
  render::Image a = render::renderWindow(w, render::RenderOptions{1, false});
  secure->setStringValue("xyz");
  render::Image b = render::renderWindow(w, render::RenderOptions{1, false});
  ui::Rect s = secure->frameInWindow();
  for (int y = static_cast<int>(s.y); y < s.y + s.height; ++y)
    for (int x = static_cast<int>(s.x); x < s.x + s.width; ++x) ASSERT_EQ(a.pixel(x, y), b.pixel(x, y));
  // Scale 2 doubles every side.
  render::Image big = render::renderWindow(w, 2);
  EXPECT_EQ(big.width(), 840);
  EXPECT_EQ(big.height(), static_cast<int>(2 * (150 + render::kTitleBarHeight)));
}

TEST_F(Windows, AKeystrokeRepaintsOnlyTheField) {
  ui::Window& w = window("Password", "Password");
  auto* field = dynamic_cast<appkit::NSTextField*>(w.find("passwordTextField"));
  ASSERT_TRUE(field);
  field->setStringValue("s3cre");
  render::RenderOptions o{1, true};
  render::Image img = render::renderWindow(w, o);
  field->setStringValue("s3cret");
  int painted = render::repaintRect(img, w, field->frameInWindow(), o);
  EXPECT_LE(painted, 2) << "only the field (and what lies under it) repaints";
  render::Image full = render::renderWindow(w, o);
  for (int y = 0; y < full.height(); ++y)
    for (int x = 0; x < full.width(); ++x) ASSERT_EQ(img.pixel(x, y), full.pixel(x, y)) << x << "," << y;
}

// CGContextShowTextAtPoint sets text beyond ASCII in real glyphs, not as "?".
TEST(CGText, NonAsciiTextHasItsOwnGlyphs) {
  auto ink = [](const std::string& text) {
    std::vector<UInt8> buf(80 * 24 * 4, 0);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef c =
        CGBitmapContextCreate(buf.data(), 80, 24, 8, 80 * 4, space, kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(space);
    CGContextSetRGBFillColor(c, 0, 0, 0, 1);
    CGContextSelectFont(c, "Times-Roman", 16, kCGEncodingMacRoman);
    CGContextShowTextAtPoint(c, 2, 6, text.data(), text.size());
    CGContextRelease(c);
    return buf;
  };
  std::vector<UInt8> question = ink("??"), none = ink("");
  for (const char* t : {"Zoë", "山田"}) {
    std::vector<UInt8> got = ink(t);
    EXPECT_NE(got, question) << t;
    EXPECT_NE(got, none) << t << " leaves ink";
  }
}

// Named images other than PNG come through imageio; one larger than a cairo surface may be is no
// image, not a write through the null pixels of a failed surface.
TEST(NamedImages, ComeThroughImageioUnlessLargerThanASurface) {
  testsupport::TempFolder folder("render-images");
  for (std::size_t width : {4u, 40000u}) {
    std::vector<std::uint8_t> grey(width, 0x80);
    imageio::ImageRef image =
        imageio::Image::create(width, 1, 8, 8, width, imageio::CreateDeviceGray(), imageio::AlphaInfo::None,
                               imageio::DataProvider::createWithData(std::move(grey)));
    ASSERT_TRUE(image);
    auto file = imageio::ImageDestination::createWithURL(folder.file(std::to_string(width) + ".bmp"),
                                                         imageio::kUTTypeBMP, 1);
    ASSERT_TRUE(file);
    file->addImage(image);
    ASSERT_TRUE(file->finalize());
  }
  render::addImageFolder(folder.path);
  cairo_surface_t* narrow = render::namedImage("4.bmp");
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(narrow), 4);
  EXPECT_EQ(render::namedImage("40000.bmp"), nullptr);
}

// A picture is written whole under its name, readable by others, with no temporary left beside it;
// one that cannot be written says why.
TEST(Png, WrittenThroughATemporaryFileOfItsOwn) {
  testsupport::TempFolder folder("render-png");
  render::Image image(3, 2);
  std::string error;
  ASSERT_TRUE(render::writePng(image, folder.file("a.png"), &error)) << error;
  ASSERT_TRUE(render::writePng(image, folder.file("a.png"), &error)) << error;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.path)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"a.png"});
  EXPECT_EQ(std::filesystem::status(folder.file("a.png")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  EXPECT_EQ(readBack(folder.file("a.png")).width, 3);
  EXPECT_FALSE(render::writePng(image, folder.file("missing/b.png"), &error));
  EXPECT_NE(error.find("missing/b.png"), std::string::npos) << error;
}
