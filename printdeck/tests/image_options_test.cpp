// The Image Options pane on the printer PPD, driven by the robot, its writes recorded in order; and the
// plug-in's pane list.
#include <cups/ppd.h>

#include "PaneFixture.h"
#include "printdeck/PrinterJobPDE4410.h"
#include "printdeck/PrinterPDE4410.h"
#include "printdeck/PrinterPDEPlugIn4410.h"
#include "printing/HelpBook.h"

using namespace printdeck;
using namespace printdeck_test;

namespace {

// Runs the Image Options pane against a recording callback and checks the exact order of what it
// sends. show() restores and displays the pane and drops the writes made so far; a test then
// queues choices on the robot, drains them and takes the writes. One choice can set off a rule
// that sends further options or changes other controls, so tests look at both the writes and the
// controls. Two tests build their own callbacks instead: one for two panes side by side, one for
// the plug-in.
class ImageOptions : public PrintdeckTest {
 protected:
  // The pane made, restored and shown as the dialog does; the writes so far are dropped.
  PrinterPDE4410& show(const std::string& ppd = kPrinterPpd, bool responds = true) {
    callback = callbackFor(ppd);
    // Set before the pane is made, so that restoring and showing already meet the chosen answer.
    callback->setResponds(responds);
    pane = std::make_unique<PrinterPDE4410>(*callback, bundle);
    std::string error;
    // Values are restored before the view enters the window, and willShow comes once it is there,
    // as in the dialog.
    pane->restoreValues(error);
    showInWindow(*pane);
    pane->willShow();
    callback->take();
    return static_cast<PrinterPDE4410&>(*pane);
  }
};

}  // namespace

TEST_F(ImageOptions, ShowsTheSevenOptionsWithTheirLocalizedLabels) {
  PrinterPDE4410& p = show();
  EXPECT_EQ(p.panelName(), "Image Options");
  EXPECT_EQ(p.panelKind(), "com.PrinterPDE");
  EXPECT_TRUE(p.shouldHide());
  EXPECT_EQ(p.PDEView->viewWithTag(1)->stringValue(), "Output Color:");
  EXPECT_EQ(p.PDEView->viewWithTag(5)->stringValue(), "Image adjust mode:");
  EXPECT_EQ(p.GrayGuaranteeButton->title(), "Gray Guarantee");  // the localized text over the PPD's
  EXPECT_EQ(p.colorBalanceButton->title(), "Color Balance...");
  EXPECT_EQ(p.outputcolorButton->titleOfSelectedItem(), "Color");
  EXPECT_EQ(p.TonerSaveButton->numberOfItems(), 4);
  EXPECT_TRUE(p.GrayGuaranteeButton->isEnabled());
  EXPECT_EQ(p.GrayGuaranteeButton->state(), 1);
  // The comparison covers order too: the twelve density keywords stand between Brightness and
  // TonerMode.
  EXPECT_EQ(p.supportedPPDOptionKeys(), (std::vector<std::string>{"ColorModel",
                                                                  "DrvResolution",
                                                                  "ImageType",
                                                                  "ImageAdjustmentMode",
                                                                  "Screen",
                                                                  "Brightness",
                                                                  "ZRColorDensityBlackLow",
                                                                  "ZRColorDensityBlackMid",
                                                                  "ZRColorDensityBlackHigh",
                                                                  "ZRColorDensityCyanLow",
                                                                  "ZRColorDensityCyanMid",
                                                                  "ZRColorDensityCyanHigh",
                                                                  "ZRColorDensityMagentaLow",
                                                                  "ZRColorDensityMagentaMid",
                                                                  "ZRColorDensityMagentaHigh",
                                                                  "ZRColorDensityYellowLow",
                                                                  "ZRColorDensityYellowMid",
                                                                  "ZRColorDensityYellowHigh",
                                                                  "TonerMode",
                                                                  "GrayGuarantee"}));
  // Six lines: none for Image Quality, brightness or the colour balance.
  EXPECT_EQ(p.summaryInfo(), (std::vector<std::pair<std::string, std::string>>{{"Output Color:", "Color"},
                                                                               {"Image Types:", "Normal"},
                                                                               {"Image adjust mode:", "Auto"},
                                                                               {"Toner Saving Mode:", "Off"},
                                                                               {"Screen:", "Auto"},
                                                                               {"GrayGuarantee:", "On"}}));
}

TEST_F(ImageOptions, ColourModeRuleGreysTheBoxAndSendsImageTypeOff) {
  PrinterPDE4410& p = show();
  // choose() queues the step and drain() carries it out. The chosen option is written first, and
  // the one sent by the rule follows.
  robot.choose("outputcolorButton", "Grayscale").drain();
  EXPECT_EQ(callback->take(), (Writes{{"ColorModel", "Gray"}, {"ImageType", "Off"}}));
  EXPECT_FALSE(p.GrayGuaranteeButton->isEnabled());
  // The box loses its tick without a write of its own: GrayGuarantee is missing from the list
  // above.
  EXPECT_EQ(p.GrayGuaranteeButton->state(), 0);
  EXPECT_EQ(appkit::textColor(*p.colorModeText), appkit::disabledControlTextColor());
  EXPECT_EQ(sharedState().CBColorMode, 1);
  EXPECT_EQ(p.imagetypeButton->titleOfSelectedItem(), "Normal");  // the rule leaves the pop-up alone

  // Going back to colour enables the box but leaves it unticked and sends "False" to match, which
  // is why the click further down sends "True".
  robot.choose("outputcolorButton", "Color").drain();
  EXPECT_EQ(callback->take(), (Writes{{"ColorModel", "RGB"}, {"GrayGuarantee", "False"}}));
  EXPECT_TRUE(p.GrayGuaranteeButton->isEnabled());
  EXPECT_EQ(appkit::textColor(*p.colorModeText), appkit::controlTextColor());
  robot.click("GrayGuaranteeButton").drain();
  EXPECT_EQ(callback->take(), (Writes{{"GrayGuarantee", "True"}}));
}

TEST_F(ImageOptions, ImageTypeRuleTakesTheTonerPopUpToItsFourthItem) {
  PrinterPDE4410& p = show();
  robot.choose("imagetypeButton", "Graphics").drain();
  EXPECT_EQ(callback->take(), (Writes{{"ImageType", "Graphics"}, {"TonerMode", "3"}}));
  EXPECT_EQ(p.TonerSaveButton->indexOfSelectedItem(), 3);
  // With the first three items disabled, the fourth is the only one left to choose while Graphics
  // is selected.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(p.TonerSaveButton->popUpMenu().itemAt(i)->isEnabled()) << i;
  EXPECT_TRUE(p.GrayGuaranteeButton->isEnabled());  // the box follows toner "3" at the toner rule only
  // Leaving Graphics enables the items again but does not bring back the earlier toner choice: "3"
  // stays selected and is sent once more.
  robot.choose("imagetypeButton", "Normal").drain();
  EXPECT_EQ(callback->take(), (Writes{{"ImageType", "Normal"}, {"TonerMode", "3"}}));
  EXPECT_TRUE(p.TonerSaveButton->popUpMenu().itemAt(0)->isEnabled());
  // A toner choice sends the current ImageType ahead of TonerMode, even though the image type did
  // not change.
  robot.choose("TonerSaveButton", "Off").drain();
  EXPECT_EQ(callback->take(), (Writes{{"ImageType", "Normal"}, {"TonerMode", "0"}}));
  EXPECT_TRUE(p.GrayGuaranteeButton->isEnabled());  // toner "0" with RGB
  // Toner "1" disables and clears the box although the colour mode is still RGB, so the box
  // depends on both options.
  robot.choose("TonerSaveButton", "Light").drain();
  EXPECT_FALSE(p.GrayGuaranteeButton->isEnabled());
  EXPECT_EQ(p.GrayGuaranteeButton->state(), 0);
  EXPECT_EQ(callback->take(), (Writes{{"ImageType", "Normal"}, {"TonerMode", "1"}}));  // no "False" sent
}

TEST_F(ImageOptions, AConstraintShowsInTheOtherPopUpAfterTheNextWrite) {
  PrinterPDE4410& p = show();
  robot.choose("imagetypeButton", "Photo").drain();
  callback->take();
  robot.choose("outputcolorButton", "Grayscale").drain();
  // CUPS moved ImageType off Photo to resolve the conflict; the pane shows the marked choice.
  auto marked = callback->host().markedChoice("ImageType");
  // The optional is dereferenced below, so the test stops here if nothing is marked.
  ASSERT_TRUE(marked);
  EXPECT_NE(*marked, "Photo");
  // Any further write makes the pane read the marked choices again; the resolution is used because
  // it has no part in the conflict.
  robot.choose("imagequalityButton", "1200 dpi").drain();
  // Compared by keyword, because the pop-up's titles are localized and need not match the PPD's
  // choice names.
  EXPECT_EQ(selectedKeyword(p.imagetypeButton), *marked);
}

TEST_F(ImageOptions, DefaultResetsFourOptionsAndKeepsTheOthers) {
  PrinterPDE4410& p = show();
  // Two of these options are reset by Default, colour and screen; the resolution and the adjust
  // mode are changed to show that they survive it.
  robot.choose("outputcolorButton", "Grayscale")
      .choose("screenButton", "Fine")
      .choose("imagequalityButton", "1200 dpi")
      .choose("imageadjustButton", "Vivid")
      .drain();
  callback->take();
  // ColorModel goes out twice, first with the reset options and again just before GrayGuarantee;
  // the exact list fixes both writes and their order.
  robot.click("defaultButton").drain();
  // ImageType goes as marked: "Off" since the grey rule sent it.
  EXPECT_EQ(callback->take(), (Writes{{"ColorModel", "RGB"},
                                      {"Screen", "Auto"},
                                      {"ImageType", "Off"},
                                      {"TonerMode", "0"},
                                      {"ColorModel", "RGB"},
                                      {"GrayGuarantee", "True"}}));
  EXPECT_EQ(p.imagequalityButton->titleOfSelectedItem(), "1200 dpi");
  EXPECT_EQ(p.imageadjustButton->titleOfSelectedItem(), "Vivid");
  EXPECT_EQ(p.GrayGuaranteeButton->state(), 1);  // the PPD's default is its first choice
}

TEST_F(ImageOptions, WithoutAPpdEveryControlIsDisabledAndNothingIsListed) {
  // The empty path gives a callback without a PPD that still accepts changes, so the silence below
  // comes from the absent options and not from the host.
  PrinterPDE4410& p = show("");
  for (appkit::NSControl* c : std::initializer_list<appkit::NSControl*>{
           p.outputcolorButton, p.imagequalityButton, p.imagetypeButton, p.imageadjustButton,
           p.TonerSaveButton, p.screenButton, p.GrayGuaranteeButton})
    EXPECT_FALSE(c->isEnabled()) << c->identifier();
  EXPECT_TRUE(p.summaryInfo().empty());
  EXPECT_TRUE(p.supportedPPDOptionKeys().empty());
  // Default has no option to reset here and must send nothing, not even an empty choice.
  robot.click("defaultButton").drain();
  EXPECT_TRUE(callback->take().empty());
}

TEST_F(ImageOptions, AHostWithoutWillChangeGetsNothing) {
  PrinterPDE4410& p = show(kPrinterPpd, false);
  robot.choose("outputcolorButton", "Grayscale")
      .choose("imagetypeButton", "Photo")
      .click("defaultButton")
      .drain();
  // The recorder notes a write whatever respondsToWillChange() answers, so an empty list shows
  // that the pane asked before sending.
  EXPECT_TRUE(callback->take().empty());
  EXPECT_EQ(p.imagetypeButton->titleOfSelectedItem(), "Photo");  // kept as chosen
}

TEST_F(ImageOptions, ShouldPrintResendsTheLevelsToThePrinterOnly) {
  PrinterPDE4410& p = show();
  // ColorBlanceRes is unset in the fresh shared state, and without a result there is nothing to
  // resend; printing goes ahead all the same.
  EXPECT_TRUE(p.shouldPrint());
  EXPECT_TRUE(callback->take().empty());  // no OK yet
  // Setting the result directly has the effect of an earlier OK without opening the window.
  // Indices 0, 4 and 11 differ from zero so that a shifted order would show.
  sharedState().ColorBlanceRes = std::vector<int>{3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, -3};
  // For a preview the levels are held back, yet shouldPrint() still answers true.
  callback->printSession().setDestinationType(printing::kPMDestinationPreview);
  EXPECT_TRUE(p.shouldPrint());
  EXPECT_TRUE(callback->take().empty());
  callback->printSession().setDestinationType(printing::kPMDestinationPrinter);
  EXPECT_TRUE(p.shouldPrint());
  Writes writes = callback->take();
  // Checked with ASSERT because the lines below index up to 11.
  ASSERT_EQ(writes.size(), 12u);
  EXPECT_EQ(writes[0], (std::pair<std::string, std::string>{"ZRColorDensityBlackLow", "3"}));
  EXPECT_EQ(writes[4], (std::pair<std::string, std::string>{"ZRColorDensityCyanMid", "2"}));
  EXPECT_EQ(writes[11], (std::pair<std::string, std::string>{"ZRColorDensityYellowHigh", "-3"}));
  EXPECT_EQ(callback->host().markedChoice("ZRColorDensityYellowHigh"), "-3");
}

TEST_F(ImageOptions, EachPaneKeepsThePpdOfItsOwnCallback) {
  // Declared before the pane that refers to it, so it is destroyed after that pane.
  auto first = callbackFor(kPrinterPpd);
  PrinterPDE4410 one(*first, bundle);
  {
    // The inner scope ends the second pane and then its callback while the first pane lives on.
    auto second = callbackFor(kPrinterPpd);
    PrinterPDE4410 two(*second, bundle);
    EXPECT_EQ(two.ppd(), second->ppdFile());
  }  // the second dialog's PPD is closed
  // Were the PPD shared between panes, the first would now hold the closed file of the second.
  EXPECT_EQ(one.ppd(), first->ppdFile());
  std::string error;
  one.restoreValues(error);  // reads the marked choices of its own, still open, PPD
  EXPECT_EQ(one.summaryInfo().size(), 6u);
}

// A plain TEST without the fixture: no window or robot is needed, so it opens the bundle and the
// callback itself.
TEST(PrinterPDEPlugIn4410, GivesTheImageOptionsPaneForThePrintDialogOnly) {
  auto bundle = core::Bundle::open(kSource + "/resources/printdeck");
  auto callback = callbackFor(kPrinterPpd);
  PrinterPDEPlugIn4410 plugIn;
  EXPECT_TRUE(plugIn.initWithBundle(bundle));
  ASSERT_FALSE(printing::registeredHelpBooks().empty());
  // back() looks at the book registered last, so entries left by earlier registrations do not
  // disturb the check.
  EXPECT_EQ(printing::registeredHelpBooks().back().bundlePath, bundle->bundlePath());
  EXPECT_EQ(printing::registeredHelpBooks().back().name, "printdeck Help");
  // The list is filled for this identifier, the print dialog's type; the "x" below shows that
  // another type gets an empty list and not an error.
  auto panes = plugIn.PDEPanelsForType("BDB091F4-E57F-11D3-B5CC-0050E4603277", *callback);
  ASSERT_EQ(panes.size(), 1u);
  EXPECT_TRUE(dynamic_cast<PrinterPDE4410*>(panes[0].get()));
  EXPECT_TRUE(plugIn.PDEPanelsForType("x", *callback).empty());
  // The job pane can be had by class name, although the list for the print dialog holds the Image
  // Options pane alone.
  EXPECT_TRUE(dynamic_cast<PrinterJobPDE4410*>(plugIn.paneOfClass("PrinterJobPDE4410", *callback).get()));
  EXPECT_FALSE(plugIn.paneOfClass("NSObject", *callback));
  // The first list is still alive here, so different addresses prove two separate panes and not
  // memory used again.
  auto again = plugIn.PDEPanelsForType("BDB091F4-E57F-11D3-B5CC-0050E4603277", *callback);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0].get(), panes[0].get());
}
