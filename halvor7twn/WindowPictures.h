// The scan-settings window's pictures: the tool buttons' images and the pictures that follow the record.
#pragma once

#include <array>
#include <vector>

#include "carbon/Carbon.h"
#include "core/bundle.h"
#include "scanner/MainSetting.h"

namespace halvor7twn {

// Loads the window's pictures from the bundle, puts them into their views and keeps the four
// switching ones (source, image type, sharpness, rotation) in step with the record.
class CWindowPictures {
 public:
  // The switching pictures, in the order of Shown().
  enum Switching { kSource, kImageType, kSharpness, kRotation };

  CWindowPictures() = default;
  ~CWindowPictures();
  CWindowPictures(const CWindowPictures&) = delete;
  CWindowPictures& operator=(const CWindowPictures&) = delete;

  // Loads every picture from the bundle's Resources folder; a missing file stays null.
  void LoadBevelButtonImage(const core::Bundle* bundle);
  // Finds the window's tool buttons and picture views, puts the tool images into the buttons and
  // shows the fixed pictures (resolution, edge erase) and the glass and colour pictures.
  void Bind(WindowRef window);
  // Shows each switching picture the record now asks for, when it is not the one shown.
  void SetHIViewImages(const scanner::_MainSetting& record);
  // The index of the image a switching picture shows, or -1 before the first.
  int Shown(Switching which) const { return m_shown[which]; }

 private:
  void Put(ControlRef view, bool bevel, CGImageRef image);
  std::array<CGImageRef, 3> m_tools{}, m_types{}, m_sharpness{}, m_erase{};
  std::array<CGImageRef, 2> m_sources{};
  std::array<CGImageRef, 4> m_rotations{};
  CGImageRef m_resolution = nullptr;
  std::array<ControlRef, 3> m_toolButtons{}, m_eraseViews{};
  ControlRef m_sourceView = nullptr, m_typeView = nullptr, m_sharpnessView = nullptr,
             m_resolutionView = nullptr, m_rotationView = nullptr;
  std::array<int, 4> m_shown{-1, -1, -1, -1};
};

}  // namespace halvor7twn
