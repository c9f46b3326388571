/*
 * Runs the attribute panel and the logic of the link and search dialogs against a real project
 * database, without opening a window. The fixture stores two photographs for feature P1 with
 * different descriptions, so a write to the wrong row shows. An edit goes into the panel with
 * SetText and then either ends in Cancel, which brings back the stored text, or in Post, which
 * writes it to the row shown. The dialog logic remembers choices from one object to the next, so
 * the order in which the last test creates and accepts its objects matters.
 */
#include "data/SQLTables.h"
#include "documents/AttributePanel.h"
#include "documents/BrowserProject.h"
#include "documents/LinkEmbedChoices.h"
#include "documents/PhotoBrowser.h"
#include "documents/PhotoStore.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "platform/rtl/DateUtils.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

class AttributePanelTest : public BrowserProjectTest {
protected:
    void SetUp() override {
        BrowserProjectTest::SetUp();
        First = AddPhotograph(*A.Db(), Jpeg("a.jpg", 40, 30, 20), A.Ids["P1"], 0, 0);
        Second = AddPhotograph(*A.Db(), Jpeg("b.jpg", 40, 30, 90), A.Ids["P1"], 0, 0);
        // char(10) puts a line break into the first description, which later makes its editor a
        // memo. Empty shell output means that both updates ran without an error message.
        EXPECT_EQ(A.Sql("UPDATE photographs SET Description='north' || char(10) || 'side' WHERE PhotoId=" +
                        std::to_string(First) + ";\nUPDATE photographs SET Description='south' WHERE PhotoId=" +
                        std::to_string(Second) + ";\n"),
                  "");
    }
    // A reference has to be returned even when the label is missing, so the test is marked as
    // failed and the first field stands in. This needs a panel with at least one field.
    const TAttributeField& Field(TAttributePanel& p, const std::string& label) {
        for (const TAttributeField& f : p.Fields)
            if (f.Label == label) return f;
        ADD_FAILURE() << "no field " << label;
        return p.Fields.front();
    }
    // Works because Field returns a reference into p.Fields itself: the distance from the start of
    // the vector is the index, for example 2 for the third field.
    size_t Index(TAttributePanel& p, const std::string& label) { return size_t(&Field(p, label) - p.Fields.data()); }
    int64_t First = 0, Second = 0;
};

TEST_F(AttributePanelTest, EditorsSeparatorsAndCancel) {
    TPhotoAttributes photo(*A.Db(), First);
    photo.Load();
    TAttributePanel& p = photo.Panel;
    // A short description with a line break is a memo without word wrap.
    EXPECT_EQ(Field(p, "Description").Editor, aeMemo);
    EXPECT_FALSE(Field(p, "Description").WordWrap);
    EXPECT_EQ(Field(p, "FileName").Editor, aeEdit);
    EXPECT_TRUE(Field(p, "SHA1").ReadOnly);
    for (const TAttributeField& f : p.Fields) EXPECT_FALSE(f.SeparatorBefore) << f.Label;

    // Fields of a joined table follow a separator.
    auto joined = A.Db()->GetSQLResult("SELECT photographs.*, photographs_link.FeatureId FROM photographs JOIN "
                                       "photographs_link USING (PhotoId) WHERE PhotoId=" + std::to_string(First), -1);
    // This panel is built straight from a result set. Res must be set before Build, and it only
    // borrows the result, so joined has to outlive the use of q.
    TAttributePanel q;
    q.Res = joined.get();
    q.Build();
    // FeatureId is selected after photographs.*, so it is the last field and the one that comes
    // from the other table.
    EXPECT_TRUE(q.Fields.back().SeparatorBefore);
    EXPECT_EQ(q.Fields.back().Label, "FeatureId");

    // Escape: the edit is dropped and the stored value shows again.
    p.SetText(Index(p, "FileName"), "changed.jpg");
    EXPECT_TRUE(p.Modified());
    p.Cancel();
    EXPECT_FALSE(p.Modified());
    EXPECT_EQ(Field(p, "FileName").Text, FScratch.Path("a.jpg"));
    // Reads the row through the shell, independently of the panel, to show that the dropped edit
    // did not reach the database.
    EXPECT_EQ(A.Sql("SELECT FileName FROM photographs WHERE PhotoId=" + std::to_string(First) + ";\n"),
              FScratch.Path("a.jpg") + "\n");
}

TEST_F(AttributePanelTest, EditsAfterSteppingLandOnThePhotographShown) {
    TDrawTarget map(A.Project);
    // Both photographs belong to P1, so selecting it gives the browser two thumbnails to step
    // between.
    map.Selections().Add(A.Classes.at("Pipes"), A.Ids.at("P1"));
    browser::TPhotoBrowser b;
    b.Map = &map;
    b.Update();
    ASSERT_EQ(b.ThumbLayout.size(), 2u);
    b.ClickedThumb = b.ThumbLayout[0].PhotoId;
    std::string picture;
    ASSERT_TRUE(b.ReadClickedPhoto(picture));
    TPhotoAttributes viewer(*A.Db(), b.ClickedThumb);
    viewer.Load();
    int64_t shown = 0;
    ASSERT_TRUE(b.StepPhoto(true, shown, picture));
    // StepPhoto moves only the browser; without this call the viewer would still be on the first
    // photograph and Post would write there.
    viewer.ShowPhoto(shown);
    // Enter: the typed description is stored for the photograph now shown.
    viewer.Panel.SetText(Index(viewer.Panel, "Description"), "moved on");
    viewer.Post();
    // The first photograph takes two lines of output because its description holds a line break;
    // it must be unchanged.
    EXPECT_EQ(A.Sql("SELECT PhotoId, Description FROM photographs ORDER BY PhotoId;\n"),
              std::to_string(First) + "|north\nside\n" + std::to_string(Second) + "|moved on\n");
    EXPECT_EQ(shown, b.ThumbLayout[1].PhotoId);
    EXPECT_EQ(Field(viewer.Panel, "Description").Text, "moved on");

    // A date typed as the panel shows dates is stored as that date.
    const TDateTime when = EncodeDateTime(2023, 4, 5, 6, 7, 0, 0);
    viewer.Panel.SetText(Index(viewer.Panel, "TimeStamp"), DateTimeToDisplayText(when));
    viewer.Post();
    EXPECT_EQ(Field(viewer.Panel, "TimeStamp").Text, DateTimeToDisplayText(when));
    viewer.Panel.SetText(Index(viewer.Panel, "TimeStamp"), "soon");
    // SetText takes any text; the conversion, and so the exception, comes with Post.
    EXPECT_THROW(viewer.Post(), EConvertError);
}

TEST_F(AttributePanelTest, LinkDialogChoicesAndSearch) {
    const std::string root = FScratch.Path("docs");
    std::filesystem::create_directories(root + "/sub");
    FScratch.Write("docs/a.pdf", "a");
    FScratch.Write("docs/b.txt", "b");
    FScratch.Write("docs/sub/c.pdf", "c");

    TLinkEmbedDocsLogic first;
    // Compared with the remembered value, not a fixed one, because an earlier test in the same
    // process may have changed it.
    EXPECT_EQ(first.StoreOpt, TLinkEmbedDocsLogic::RememberedStoreOpt());
    EXPECT_FALSE(first.Accept(soLinkToLocation)) << "an empty list keeps the dialog open";
    // The third argument turns on subfolders and the fourth sets TagSub. This search finds only
    // a.pdf; the next finds a.pdf, b.txt and sub/c.pdf, so a.pdf is listed twice: duplicates are
    // kept. TagSub ends up as the last search gave it.
    first.Searched(root, "*.pdf", false, true);
    first.Searched(root, "*.*", true, false);
    EXPECT_EQ(first.FilesList, (std::vector<std::string>{root + "/a.pdf", root + "/a.pdf", root + "/b.txt",
                                                          root + "/sub/c.pdf"}))
        << "a second search appends";
    EXPECT_EQ(first.BasePath, root + "/");
    EXPECT_FALSE(first.TagSub);
    first.StoreOpt = soLinkToFolder;
    // With the folder option, browsing replaces the four files found so far instead of appending.
    first.Browsed({root + "/sub"});
    EXPECT_EQ(first.FilesList, std::vector<std::string>{root + "/sub"});
    ASSERT_TRUE(first.Accept(soLinkToFolder));

    TLinkEmbedDocsLogic second;
    EXPECT_EQ(second.StoreOpt, soLinkToFolder) << "the choice used last";
    EXPECT_FALSE(TLinkEmbedDocsLogic::SearchEnabled(soLinkToFolder));
    EXPECT_FALSE(TLinkEmbedDocsLogic::BrowseEnabled(soLinkToStored));
    // Each pick is a card text with a document id. The name is the text up to the first line
    // break, so "Plan\r\nSmith..." gives "Plan"; names and ids keep the same order.
    second.Picked({{"Plan\r\nSmith\r\n1/2/2024", 7}, {"notes.txt", 9}});
    EXPECT_EQ(second.FilesList, (std::vector<std::string>{"Plan", "notes.txt"}));
    EXPECT_EQ(second.DbSelection, (std::vector<int64_t>{7, 9}));
    second.Accept(soStoreInDatabase);

    TDocSearchLogic search;
    search.Path = root;
    search.Recurse = false;
    // Accept is what hands Path and Recurse on to the next object.
    search.Accept();
    TDocSearchLogic again;
    EXPECT_EQ(again.Path, root);
    EXPECT_FALSE(again.Recurse);
    EXPECT_EQ(again.Filter, "*.*");
    // A missing folder is an error, not an empty result.
    EXPECT_THROW(FindDocumentFiles(root + "/missing", "*.*", false), EOSError);
}

}  // namespace
}  // namespace tarvik
