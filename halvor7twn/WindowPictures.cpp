// The scan-settings window's pictures, loaded from the bundle's Resources folder.
#include "halvor7twn/WindowPictures.h"

#include <optional>
#include <string>

#include "carbon/CarbonImages.h"
#include "scanner/BundleHelpers.h"

namespace halvor7twn {

namespace {

// Loads the settings window's pictures from files, finds the views they belong to and changes them
// as the scan settings change. The calls build on each other: LoadBevelButtonImage fills the image
// arrays, Bind looks up the views and puts in the first pictures, and SetHIViewImages then
// replaces those whose setting has changed. The arrays own their images until the next load or the
// destructor. A missing file or view stays null and is passed over.
CGImageRef LoadImage(const std::string& folder, const char* name) {
  CGImageSourceRef source = CGImageSourceCreateWithURL(folder + name, nullptr);
  if (!source) return nullptr;
  CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
  // The source was created here and must be released here; the image lives on without it and
  // belongs to the caller.
  CGImageSourceRelease(source);
  return image;
}

// N is taken from both the array and the name list, so lists of different length do not compile.
// An old image is released before its slot is filled, which lets loading run again without a leak.
template <std::size_t N>
void LoadAll(std::array<CGImageRef, N>& into, const std::string& folder, const char* const (&names)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (into[i]) CGImageRelease(into[i]);
    into[i] = LoadImage(folder, names[i]);
  }
}

template <std::size_t N>
void ReleaseAll(std::array<CGImageRef, N>& images) {
  for (CGImageRef& i : images) {
    if (i) CGImageRelease(i);
    i = nullptr;
  }
}

// The signature is four characters and the closing zero, hence the 5. A view that is not in the
// window gives null.
ControlRef Find(WindowRef w, const char (&signature)[5], SInt32 id) {
  HIViewRef view = nullptr;
  return HIViewFindByID(HIViewGetRoot(w), {FOUR(signature), id}, &view) == noErr ? view : nullptr;
}

}  // namespace

CWindowPictures::~CWindowPictures() {
  ReleaseAll(m_tools);
  ReleaseAll(m_types);
  ReleaseAll(m_sharpness);
  ReleaseAll(m_erase);
  ReleaseAll(m_sources);
  ReleaseAll(m_rotations);
  if (m_resolution) CGImageRelease(m_resolution);
}

void CWindowPictures::LoadBevelButtonImage(const core::Bundle* bundle) {
  std::optional<std::string> folder = scanner::BundleGetResourcePath(bundle);
  // Without a Resources folder the pictures loaded earlier stay as they are.
  if (!folder) return;
  static const char* const kTools[3] = {"FrameToolIcon.png", "ZoomInToolIcon.png", "ZoomOutToolIcon.png"};
  static const char* const kSources[2] = {"FromGlassIcon.png", "FromFeederIcon.png"};
  static const char* const kTypes[3] = {"ImageIcon_1BW.png", "ImageIcon_8Gray.png", "ImageIcon_24RGB.png"};
  static const char* const kSharpness[3] = {"SharpIcon_Normal.png", "SharpIcon_Sharp.png",
                                            "SharpIcon_Sharper.png"};
  // Index order of nRotation: none, a quarter turn clockwise, counterclockwise, a half turn.
  static const char* const kRotations[4] = {"rotate0.png", "rotate90.png", "rotate270.png", "rotate180.png"};
  static const char* const kErase[3] = {"EdgeEraseTopBottom.png", "EdgeEraseLeftRight.png",
                                        "EdgeEraseBinding.png"};
  LoadAll(m_tools, *folder, kTools);
  LoadAll(m_sources, *folder, kSources);
  LoadAll(m_types, *folder, kTypes);
  LoadAll(m_sharpness, *folder, kSharpness);
  LoadAll(m_rotations, *folder, kRotations);
  if (m_resolution) CGImageRelease(m_resolution);
  m_resolution = LoadImage(*folder, "Resolution.png");
  LoadAll(m_erase, *folder, kErase);
}

// A null image leaves the view with the picture it had. Bevel buttons take their image as button
// content, plain image views directly.
void CWindowPictures::Put(ControlRef view, bool bevel, CGImageRef image) {
  if (!view || !image) return;
  if (bevel) {
    ControlButtonContentInfo content;
    content.contentType = kControlContentCGImageRef;
    content.u.imageRef = image;
    SetBevelButtonContentInfo(view, &content);
  } else {
    HIImageViewSetImage(view, image);
  }
}

void CWindowPictures::Bind(WindowRef window) {
  for (SInt32 i = 0; i < 3; ++i) m_toolButtons[i] = Find(window, "MAIN", 8 + i);
  m_sourceView = Find(window, "BASI", 5);
  m_typeView = Find(window, "BASI", 6);
  m_sharpnessView = Find(window, "OPTI", 9);
  m_resolutionView = Find(window, "BASI", 10);
  // The identifiers 10 to 12 match the order of m_erase: top and bottom, left and right, binding.
  for (SInt32 i = 0; i < 3; ++i) m_eraseViews[i] = Find(window, "OPTI", 10 + i);
  m_rotationView = Find(window, "OPTI", 15);
  for (std::size_t i = 0; i < 3; ++i) Put(m_toolButtons[i], true, m_tools[i]);
  Put(m_resolutionView, true, m_resolution);
  for (std::size_t i = 0; i < 3; ++i) Put(m_eraseViews[i], false, m_erase[i]);
  Put(m_sourceView, true, m_sources[0]);
  Put(m_typeView, true, m_types[2]);
  // The glass and colour pictures were put in without being noted here, so the next
  // SetHIViewImages sets all four switching pictures from the record, whatever is on view.
  m_shown = {-1, -1, -1, -1};
}

void CWindowPictures::SetHIViewImages(const scanner::_MainSetting& record) {
  const scanner::_BasicScanning& basic = record.basicScanning;
  const scanner::_ImageOptions& options = record.imageOptions;
  auto show = [&](Switching which, ControlRef view, CGImageRef const* images, int count, int index) {
    // An index outside the list is ignored, and the last picture remains.
    if (index < 0 || index >= count || index == m_shown[which]) return;
    // Noted even when the view or image is null, so a missing picture is not tried again until the
    // index changes or Bind runs.
    m_shown[which] = index;
    Put(view, true, images[index]);
  };
  show(kSource, m_sourceView, m_sources.data(), 2, basic.nScanSource);
  show(kImageType, m_typeView, m_types.data(), 3, basic.nImageType);
  // Black and white scans are not sharpened: their picture stays the normal one.
  show(kSharpness, m_sharpnessView, m_sharpness.data(), 3, basic.nImageType == 0 ? 0 : options.nSharpness);
  show(kRotation, m_rotationView, m_rotations.data(), 4, options.nRotation);
}

}  // namespace halvor7twn
