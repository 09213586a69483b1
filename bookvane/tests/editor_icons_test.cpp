// The editors' lists show each row's catalog icon, 16 by 16 points, in their ImageAndTextCell column:
// the entry editors' group tables, the group editors' member tables and both lists of the chooser.
#include "Cells.h"
#include "EditorsFixture.h"
#include "GroupEditController.h"
#include "LocalGroupEditController.h"
#include "LocalPersonalEditController.h"
#include "MemberRelationshipEditController.h"
#include "PersonalEditController.h"

using namespace bookvane;

namespace {

class EditorIconsTest : public EditorsTest {
 protected:
  // The image name of each row's cell in the table's column (empty: none), checking the 16-point size.
  static std::vector<std::string> icons(appkit::NSTableView& table, const std::string& column) {
    std::vector<std::string> out;
    appkit::NSTableColumn* c = table.tableColumnWithIdentifier(column);
    if (!c) return {"no column " + column};
    for (int row = 0; row < table.numberOfRows(); ++row) {
      auto* cell = dynamic_cast<ImageAndTextCell*>(&table.preparedCell(*c, row));
      if (!cell) return {"no image cell in " + column};
      if (cell->image()) {
        EXPECT_EQ(cell->image()->size, (appkit::NSSize{16, 16})) << column << row;
      }
      EXPECT_EQ(cell->font().size, 13) << column << row << ": the size of the list's other cells";
      out.push_back(cell->image() ? cell->image()->name : "");
    }
    return out;
  }
  // Opens an editor on an entry, reads its table's icons and cancels.
  template <typename Editor>
  std::vector<std::string> editorIcons(const model::EntryRef& entry, int catalog, const std::string& column) {
    Editor editor;
    std::vector<std::string> shown;
    robot.then("icons", [&] { shown = icons(*editor.tableView_, column); }).click("btnCancel");
    EXPECT_FALSE(editor.edit(entry, catalog, book, &undo));
    return shown;
  }
};

TEST_F(EditorIconsTest, EachEditorsListShowsItsRowsCatalogIcons) {
  auto ann = personal(1, "Ann", "100", "ann@example.com");
  group(model::kCatalogFaxGroup, 1, "Fax", {1});
  auto mail = group(model::kCatalogEmailGroup, 7, "Mail", {1});
  EXPECT_EQ(editorIcons<PersonalEditController>(ann, model::kCatalogPersonal, "Type"),
            (std::vector<std::string>{"Faxgroup.ico", "Mailgroup.ico"}));
  EXPECT_EQ(editorIcons<GroupEditController>(mail, model::kCatalogEmailGroup, "Name"),
            std::vector<std::string>{"usercard16x16.ico"});

  auto pc = local(1, "Pat", "200");
  auto pcGroup = localGroup(1, "Friends", {1});
  EXPECT_EQ(editorIcons<LocalPersonalEditController>(pc, model::kCatalogLocalPersonal, "Type"),
            std::vector<std::string>{"Faxgroup.ico"});
  EXPECT_EQ(editorIcons<LocalGroupEditController>(pcGroup, model::kCatalogLocalGroup, "Name"),
            std::vector<std::string>{"usercard16x16.ico"});

  // The chooser: groups in "Membership", entries in "Member", on both sides.
  MemberRelationshipEditController groups("Membership");
  robot.then("groups", [&] {
    EXPECT_EQ(icons(*groups.tableViewForSelectableList, "Type"), std::vector<std::string>{"Mailgroup.ico"});
    EXPECT_EQ(icons(*groups.tableViewForSeletedList, "Type"), std::vector<std::string>{"Faxgroup.ico"});
  });
  robot.click("btnClose");
  EXPECT_FALSE(groups.editMemberRelationshipWithSelectedArray(book.addressEntriesOfType(2), 6, "t", book));
  personal(2, "Bo", "300");
  MemberRelationshipEditController members("Member");
  robot.then("members", [&] {
    EXPECT_EQ(icons(*members.tableViewForSelectableList, "Name"),
              std::vector<std::string>{"usercard16x16.ico"});
    EXPECT_EQ(icons(*members.tableViewForSeletedList, "Name"), std::vector<std::string>{"usercard16x16.ico"});
  });
  robot.click("btnClose");
  EXPECT_FALSE(members.editMemberRelationshipWithSelectedArray({ann}, 257, "t", book));
}

}  // namespace
