// The look-up's search predicate against ICU's case folding and decomposition.
#include <gtest/gtest.h>

#include "faxdeck/SearchText.h"

using namespace faxdeck;

TEST(LookupSearch, ContainsWithoutRegardToCaseAndDiacritics) {
  struct Case {
    const char* text;
    const char* part;
    bool found;
  } cases[] = {
      {"Ann Archer", "an", true},
      {"Ann Archer", "ANN", true},
      {"Bob Baker", "ann", false},
      {"Émile", "e", true},
      {"émile", "EMI", true},
      {"Cleo Clark", "é", true},
      {"Straße", "STRASSE", true},  // case folding turns ß into ss
      {"Ångström", "angstrom", true},
      {"山田 事務所", "事務", true},
      {"0123-456", "3-4", true},
      {"Dan", "", true},
      {"", "a", false},
      {"Zoë", "zoe", true},
  };
  for (const Case& c : cases) EXPECT_EQ(containsCD(c.text, c.part), c.found) << c.text << " / " << c.part;
  EXPECT_EQ(searchForm("É"), "e");
}
