// The preview's two rulers: inches, centimetres, millimetres or pixels, zoomed and scrolled with the page.
#pragma once

#include <string>
#include <vector>

#include "carbon/CarbonDrawing.h"
#include "scanner/MainSetting.h"

namespace halvor7twn {

// The graduation of one ruler: tick positions, major marks and labels (positions along the ruler).
struct RulerScale {
  std::vector<double> shortTicks, longTicks, majors;
  struct Label {
    double position;
    std::string text;
  };
  std::vector<Label> labels;
};

// Draws the horizontal band along the top and the vertical band along the left of the preview's page.
class CRuler {
 public:
  // Keeps the view, the band (thickness - 1), the page size at zoom 1 and the settings (glass or feeder).
  void Init(HIViewRef view, float thickness, float pageWidth, float pageHeight,
            const scanner::_MainSetting* settings);
  // The unit of the corner label and the resolution of the pixel unit; the caller redraws.
  void ChangeRuler(int unit, int resolution);
  // Draws both rulers for the unit at the zoom and scroll offset.
  void Draw(CGContextRef context, int unit, float scale, float offsetX, float offsetY) const;
  // The graduation of the horizontal (true) or vertical ruler for the unit, zoom and offset.
  RulerScale Scale(bool horizontal, int unit, float scale, float offsetX, float offsetY) const;
  int Unit() const { return m_nUnit; }
  int Resolution() const { return m_nResolution; }

 private:
  bool Feeder() const { return m_pSettings && m_pSettings->basicScanning.nScanSource == 1; }
  void CornerLabel(CGContextRef context, int unit) const;

  HIViewRef m_view = nullptr;
  float m_fBand = 20, m_fPageWidth = 85, m_fPageHeight = 117;
  const scanner::_MainSetting* m_pSettings = nullptr;
  int m_nResolution = 300;
  int m_nUnit = 0;
};

}  // namespace halvor7twn
