// The print-dialog helpers: the formatter's checks in one table, PPD choices of the fax PPD in a
// pop-up, the system-version tests and the trace lines.
#include <gtest/gtest.h>

#include <cups/ppd.h>

#include <cstdlib>

#include "faxdeck/PDEHelpers.h"

using namespace faxdeck;

namespace {

enum Mode { None, Digits, Fax, Name };

// All three flags are set from the one mode, so at most one is on; None turns them all off and
// leaves just the length limit.
CustomTextFieldFormatter formatter(Mode mode, int max) {
  CustomTextFieldFormatter f;
  f.setMaximumLength(max);
  f.setNumberOnly(mode == Digits);
  f.setPhoneNumber(mode == Fax);
  f.setNameAlpha(mode == Name);
  return f;
}

// An edit of `original` with the caret at its end: typing `typed` there, or deleting its last character.
bool edit(const CustomTextFieldFormatter& f, const std::string& original, const std::string& typed,
          bool deleteLast = false) {
  std::string proposed = original + typed;
  // Ranges are start and length in bytes. Typing "-" after "03" replaces nothing at {2, 0} and
  // leaves the caret at {3, 0}.
  appkit::Range before{original.size(), 0}, after{proposed.size(), 0};
  if (deleteLast) {
    proposed = original.substr(0, original.size() - 1);
    // Deletion selects the last byte: "1234" gives the range {3, 1} and the proposal "123". The
    // original must therefore be non-empty and end in a one-byte character.
    before = {original.size() - 1, 1};
    after = {proposed.size(), 0};
  }
  return f.isPartialStringValid(&proposed, &after, original, before, nullptr);
}

// Passes only if the conversion succeeds and hands the text back unchanged; out is read only after
// success.
bool final(const CustomTextFieldFormatter& f, const std::string& text) {
  core::Value out;
  return f.getObjectValue(&out, text, nullptr) && out.stringValue() == text;
}

}  // namespace

TEST(CustomTextFieldFormatter, EditAndFinalChecksByMode) {
  // The limit counts UTF-8 bytes, not characters: sixteen two-byte letters fill 32 just as 32
  // ASCII letters do, and a seventeenth is refused. Cutting at 30 bytes below leaves fifteen whole
  // letters.
  const std::string ascii32(32, 'a'), twoByte16 = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "é";
    return s;
  }();
  struct Case {
    const char* what;
    Mode mode;
    int max;
    std::string original, typed;
    // The two verdicts are independent. A fifth digit is refused while typing, yet "12345" passes
    // the final check, which does not apply the maximum length.
    bool deleteLast, editOk, finalOk;
  } cases[] = {
      {"fifth digit at 4", Digits, 4, "1234", "5", false, false, true},
      {"delete at 4", Digits, 4, "1234", "", true, true, true},
      {"full-width digit", Digits, 4, "", "１", false, true, false},  // any script's digit, ASCII at the end
      {"letter as digit", Digits, 4, "", "a", false, false, false},
      {"32 ASCII", None, 32, ascii32.substr(0, 31), "a", false, true, true},
      {"33 ASCII", None, 32, ascii32, "a", false, false, true},
      {"16 two-byte", None, 32, twoByte16.substr(0, 30), "é", false, true, true},
      {"17 two-byte", None, 32, twoByte16, "é", false, false, true},
      {"fax dash", Fax, 50, "03", "-", false, true, true},
      {"fax letter", Fax, 50, "03", "a", false, false, false},
      {"name accent", Name, 30, "Zo", "é", false, false, false},
      {"name ascii", Name, 30, "Dora", " Dunn", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CustomTextFieldFormatter f = formatter(c.mode, c.max);
    EXPECT_EQ(edit(f, c.original, c.typed, c.deleteLast), c.editOk);
    // Built even when the edit was refused, so the final check also sees text that typing could
    // not have produced.
    std::string result = c.deleteLast ? c.original.substr(0, c.original.size() - 1) : c.original + c.typed;
    EXPECT_EQ(final(f, result), c.finalOk);
  }
  EXPECT_TRUE(final(formatter(Name, 30), ""));
  EXPECT_TRUE(final(formatter(Digits, 4), ""));
}

TEST(CustomTextFieldFormatter, FaxModeEnablesItsLinkedButtonWhileTheFieldHoldsText) {
  appkit::NSButton button(appkit::NSButton::Type::Push);
  CustomTextFieldFormatter f = formatter(Fax, 50);
  // The formatter switches this button during later edits, so the button has to outlive them.
  f.setTF(3, &button);
  EXPECT_TRUE(edit(f, "", "1"));
  EXPECT_TRUE(button.isEnabled());
  EXPECT_TRUE(edit(f, "1", "", true));
  EXPECT_FALSE(button.isEnabled());
  // The proposed text "x" is not empty, so enabling the button before the letter is rejected would
  // show here.
  EXPECT_FALSE(edit(f, "", "x"));  // a refused edit leaves the button as it was
  EXPECT_FALSE(button.isEnabled());
  EXPECT_TRUE(edit(f, "", "1"));
  EXPECT_TRUE(button.isEnabled());
}

TEST(PDEHelpers, ChoicesOfTheFaxPpdFillAPopUpByPosition) {
  const std::string path =
      std::string(std::getenv("SUITE_SOURCE_DIR")) + "/resources/faxweave/Kestrelbox4410Fax.ppd";
  ppd_file_t* ppd = ppdOpenFile(path.c_str());
  ASSERT_TRUE(ppd);
  // Opening a PPD marks no choices, so the defaults are marked before any list is built.
  ppdMarkDefaults(ppd);
  EXPECT_FALSE(ArrayFromPPDOption(ppdFindOption(ppd, "SenderName")));  // the fax PPD has none
  std::optional<PDEChoiceList> cover = ArrayFromPPDOption(ppdFindOption(ppd, "CoverPage"));
  ASSERT_TRUE(cover);
  // Stops the test here on a wrong count, since the indexing below needs all three entries.
  ASSERT_EQ(cover->size(), 3u);
  EXPECT_EQ((*cover)[0]->ppdTitle(), "ON");
  EXPECT_EQ((*cover)[1]->userTitle(), "Device Setting");
  EXPECT_EQ(CreateOptionTitle(ppdFindOption(ppd, "CoverPage")), "Cover Sheet");
  // The description counts from one: index 1 reads as choice 2 of 3.
  EXPECT_NE((*cover)[1]->description().find("ppdTitle:\"DEVICE\" marked:NO choice:2 of 3>"),
            std::string::npos)
      << (*cover)[1]->description();
  // Look-ups return a pointer into the list itself, matched by PPD keyword rather than by the
  // title shown. An unknown keyword gives null, not the default.
  EXPECT_EQ(FindChoiceForString(std::nullopt, *cover), (*cover)[2].get());  // the default, OFF
  EXPECT_EQ(FindChoiceForString("DEVICE", *cover), (*cover)[1].get());
  EXPECT_EQ(FindChoiceForString("NONE", *cover), nullptr);

  appkit::NSPopUpButton popup;
  // This leftover item proves that filling clears the pop-up first: three items remain, not four.
  popup.addItemWithTitle("stale");
  InitPopUpFromArray(popup, *cover);
  ASSERT_EQ(popup.numberOfItems(), 3);
  popup.selectItemAtIndex(1);
  EXPECT_EQ(popup.titleOfSelectedItem(), "Device Setting");
  EXPECT_EQ(popup.selectedItem()->representedObject(), (*cover)[1].get());
  EXPECT_EQ(popup.selectedItem()->keyEquivalent(), "");
  // The items point at the list's choices, so the pop-up is emptied before the list is released,
  // and the PPD is closed last.
  InitPopUpFromArray(popup, {});
  EXPECT_EQ(popup.numberOfItems(), 0);
  cover.reset();
  ppdClose(ppd);
}

TEST(PDEHelpers, SystemVersionBundlePathAndTraceLines) {
  EXPECT_TRUE(RunningOn105OrLater());
  EXPECT_TRUE(RunningOn106OrLater());
  EXPECT_TRUE(RunningOn107OrLater());
  EXPECT_TRUE(RunningOn107OrLater());  // kept
  // The path belongs to no object, so it stays set after this test ends.
  setBPath("/x/faxdeck.plugin");
  EXPECT_EQ(getBPath(), "/x/faxdeck.plugin");
  // A caller's data in an argument stays data: "%@" inside it is not expanded again.
  EXPECT_EQ(PDETraceLine("LOG", nullptr, "queue %@ (%d)", {"100%@ %d", 2}), "LOG queue 100%@ %d (2)");
}
