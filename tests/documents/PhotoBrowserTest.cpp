/*
 * Tests the photo browser from selected features to the thumbnail grid. The fixture stores five
 * photographs in two project databases, and Load hands a browser the selection from which it
 * builds its trees and its grid statement. Choosing a tree item or pressing a button changes the
 * current nodes, which in turn narrow the photographs in the grid. The PhotoGrid tests need no
 * database: they check page layout, label colours, viewer choice and hit testing on values made up
 * in place.
 */
#include "documents/BrowserProject.h"
#include "documents/PhotoBrowser.h"
#include "documents/PhotoStore.h"
#include "documents/StoreSupport.h"
#include "data/SQLTables.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace browser;

// A is the alpha database, which holds most of the data, and B is beta, used where two databases
// must appear side by side. The counts expected in the tests follow from the links and tags made
// in SetUp, so a change there touches nearly every tree outline below.
class PhotoBrowserTest : public BrowserProjectTest {
protected:
    void SetUp() override {
        BrowserProjectTest::SetUp();
        TTarvikSQLite& a = *A.Db();
        // ph1 on P1 tagged "A\B;C", ph2 on P1 and P2 without a date, ph3 on R1, ph4 on G1 tagged
        // "A", ph5 on Q1 of the other database.
        Photo["ph1"] = AddPhotograph(a, Jpeg("ph1.jpg", 40, 30, 10), A.Ids["P1"], 0, 0);
        Photo["ph2"] = AddPhotograph(a, Jpeg("ph2.jpg", 40, 30, 60), A.Ids["P1"], 0, 0);
        // Adding the same file again returns the existing id and adds only a link, which gives one
        // photograph with two links.
        EXPECT_EQ(AddPhotograph(a, FScratch.Path("ph2.jpg"), A.Ids["P2"], 0, 0), Photo["ph2"]);
        Photo["ph3"] = AddPhotograph(a, Jpeg("ph3.jpg", 40, 30, 110), A.Ids["R1"], 0, 0);
        Photo["ph4"] = AddPhotograph(a, Jpeg("ph4.jpg", 40, 30, 160), A.Ids["G1"], 0, 0);
        Photo["ph5"] = AddPhotograph(*B.Db(), Jpeg("ph5.jpg", 40, 30, 200), B.Ids["Q1"], 0, 0);
        // Tags and times are set by hand for all four photographs of alpha, so the trees do not
        // depend on what AddPhotograph stored. Empty output means the script ran without a
        // message.
        EXPECT_EQ(A.Sql("UPDATE photographs SET Tags='A\\B;C', TimeStamp='2020-03-05 10:00:00' WHERE PhotoId=" +
                        P("ph1") + ";\nUPDATE photographs SET Tags=NULL, TimeStamp=NULL WHERE PhotoId=" + P("ph2") +
                        ";\nUPDATE photographs SET Tags=NULL, TimeStamp='2021-07-01 08:00:00' WHERE PhotoId=" + P("ph3") +
                        ";\nUPDATE photographs SET Tags='A', TimeStamp=NULL WHERE PhotoId=" + P("ph4") + ";\n"),
                  "");
    }
    // at() throws for an unknown name, where operator[] would quietly add an id of 0.
    std::string P(const std::string& name) { return std::to_string(Photo.at(name)); }

    void TearDown() override {
        // The map was built on A's project, so it goes before the base class takes the project
        // down.
        Map.reset();
        BrowserProjectTest::TearDown();
    }
    // The class follows from the first letter of the label: P is Pipes, R is Paved and the rest,
    // here G1, is Gravel.
    static std::string ClassOf(const std::string& label) {
        return label[0] == 'P' ? "Pipes" : label[0] == 'R' ? "Paved" : "Gravel";
    }
    // A browser over a map of alpha with the labelled features selected. With beta, the
    // selection of a map showing both databases (Q1 added) is handed over directly.
    void Load(TPhotoBrowser& b, const std::vector<std::string>& labels, bool withBeta = false) {
        // This path has no map and does not call Update, so the current connection and nodes are
        // set by hand. They start at the first connection's AllFeatures, which means no class is
        // chosen yet.
        if (withBeta) {
            TStringList ids;
            for (const std::string& l : labels) Pick(ids, A, ClassOf(l), l);
            Pick(ids, B, "Pipes", "Q1");
            b.CollectSelection(ids);
            b.CurConnection = b.SelectedFeatures.Connections.front().get();
            b.CurLayerNode = b.CurConnection->AllFeatures.get();
            b.CurNode = b.CurLayerNode;
            return;
        }
        // The fixture owns the map and the browser gets a plain pointer. Calling Load again
        // destroys the earlier map, so a browser still in use must not depend on it.
        Map = std::make_unique<TDrawTarget>(A.Project);
        for (const std::string& l : labels) Map->Selections().Add(A.Classes.at(ClassOf(l)), A.Ids.at(l));
        b.Map = Map.get();
        b.Update();
    }
    // Labels include their count, as in "B [1]", so a wrong count also ends here. The failure
    // prints the whole tree, and the caller gets null.
    TTreeItem* Item(TPhotoBrowser& b, const std::string& label) {
        for (TTreeItem* i : b.Tree.Flat())
            if (i->Label == label) return i;
        ADD_FAILURE() << "no item " << label << " in\n" << b.Tree.Outline();
        return nullptr;
    }
    std::vector<int64_t> GridIds(TPhotoBrowser& b) {
        std::vector<int64_t> ids;
        for (const TThumbLayout& e : b.ThumbLayout) ids.push_back(e.PhotoId);
        return ids;
    }

    std::map<std::string, int64_t> Photo;
    std::unique_ptr<TDrawTarget> Map;
};

TEST_F(PhotoBrowserTest, FeatureClassTreeGroupsByDatabaseAndCollapsesChains) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Labels;
        bool WithBeta;
        std::string Outline;
    };
    // In the first case Pipes has three links (ph1 and ph2 on P1, ph2 on P2) and Roads two, which
    // makes 5 from four photographs. In the last case the numbers above the classes do not count
    // photographs: alpha shows 1 although its class holds 2.
    const TCase cases[] = {
        // One database: its classes are the top level; Roads > Main collapses to the classes
        // that differ. ph2 counts once for each of its two links.
        {"one database", {"P1", "P2", "R1", "G1"}, false,
         "*Selected features [5]\n  Pipes [3]\n  Roads [2]\n    Paved [1]\n    Gravel [1]\n"},
        {"a chain of single classes", {"R1", "G1"}, false, "*Main [2]\n  Paved [1]\n  Gravel [1]\n"},
        {"two databases", {"P1"}, true,
         "*Selected features [2]\n  alpha [1]\n    Pipes [2]\n  beta [1]\n    Pipes [1]\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPhotoBrowser b;
        Load(b, c.Labels, c.WithBeta);
        b.LoadFCTree();
        EXPECT_EQ(b.Tree.Outline(), c.Outline);
    }
}

TEST_F(PhotoBrowserTest, TagAndDateTreesPlaceEachPhotograph) {
    TPhotoBrowser b;
    Load(b, {"P1", "P2", "R1", "G1"});
    // A semicolon separates tags and a backslash separates levels, so "A\B;C" puts ph1 under A, B
    // and C. A shows 2 because it counts ph4 and also ph1 from the level below. The untagged ph2
    // and ph3 appear in "All" alone.
    b.LoadTagTree();
    // Rows come ordered by Tags: ph4 ("A") makes A before ph1 ("A\B;C") adds B below it and C.
    EXPECT_EQ(b.Tree.Outline(), "*All [4]\n  A [2]\n    B [1]\n  C [1]\n");
    TTreeItem* tagB = Item(b, "B [1]");
    ASSERT_NE(tagB, nullptr);
    EXPECT_EQ(static_cast<TTagNode*>(tagB->Node)->Path(), "A\\B");
    EXPECT_EQ(tagB->Node->Items.GetPhotoIds(), P("ph1"));

    // A chosen tag narrows the date tree too, so the tag node is cleared to get all four
    // photographs.
    b.CurTagNode = nullptr;
    b.LoadDateTree();
    // ph2 and ph4 have no date: under "All" only.
    EXPECT_EQ(b.Tree.Outline(), "*All [4]\n  2020 [1]\n    March [1]\n  2021 [1]\n    July [1]\n");
}

TEST_F(PhotoBrowserTest, GridStatementFollowsTheNodeAndIsNotRunTwice) {
    TPhotoBrowser b;
    Load(b, {"P1", "P2"});
    const std::string p1 = Id(A, "P1"), p2 = Id(A, "P2");
    // The statement lists ids in ascending order, whatever order the features were selected in.
    const std::string photos = std::min(P("ph1"), P("ph2")) + "," + std::max(P("ph1"), P("ph2"));
    const std::string head =
        "SELECT DISTINCT photographs.PhotoId, photographs.Timestamp, Thumbnail FROM photographs INNER JOIN "
        "photographs_link ON photographs.PhotoId=photographs_link.PhotoId INNER JOIN thumbnails ON "
        "photographs.PhotoId=thumbnails.PhotoId WHERE photographs.PhotoId IN (";
    const std::string tail =
        "ORDER BY photographs_link.FeatureId, photographs_link.ComponentId, photographs_link.ActionId, "
        "strftime('%Y', photographs.Timestamp) DESC, photographs.PhotoId";
    const std::string keys = std::min(p1, p2) + "," + std::max(p1, p2);
    // The text is compared exactly, double spaces included, so a change of spacing in the
    // statement builder shows up here.
    EXPECT_EQ(b.ItemsStatement(), head + photos + ") AND photographs_link.FeatureId IN (" + keys + ") " + tail);

    // With the component button down but no component chosen, the statement asks for a link to
    // some component, as ComponentId>0. Once a node is chosen, its own keys take the place of that
    // condition.
    b.ButtonDown[fbComponentClasses] = true;
    EXPECT_EQ(b.ItemsStatement(),
              head + photos + ") AND photographs_link.FeatureId IN (" + keys + ")  AND photographs_link.ComponentId>0 " + tail);
    TComponentNode valve(b.CurConnection->AllComponents.get());
    // The keys go in with the higher one first and must come out sorted.
    valve.AddKey("900002");
    valve.AddKey("900001");
    b.CurComponentNode = &valve;
    EXPECT_EQ(b.ItemsStatement(), head + photos + ") AND photographs_link.FeatureId IN (" + keys +
                                      ")  AND photographs_link.ComponentId IN (900001,900002) " + tail);
    // valve is a local of this test and not owned by the browser, so the pointer is cleared before
    // the browser goes on to load items.
    b.CurComponentNode = nullptr;
    b.ButtonDown[fbComponentClasses] = false;

    // The single run comes from Update inside Load; the calls of ItemsStatement above only build
    // text.
    EXPECT_EQ(b.StatementsRun, 1);
    b.LoadItems();
    EXPECT_EQ(b.StatementsRun, 1) << "an unchanged statement is not run again";
    // A photograph linked to both features is one cell, under its first link (the lower id).
    EXPECT_EQ(GridIds(b).size(), 2u);
    // ph2 hangs on both P1 and P2, yet the two ids found above show that it fills one cell.
    for (const TThumbLayout& e : b.ThumbLayout)
        if (e.PhotoId == Photo["ph2"]) {
            EXPECT_EQ(e.FeatureId, std::min(p1, p2));
            EXPECT_EQ(e.FCName, "Pipes");
        }

    // A tag node narrows the photographs; a key that is no id never reaches SQL.
    b.LoadTagTree();
    // Choosing C leaves only ph1, so the statement differs and runs a second time.
    b.TreeSelect(Item(b, "C [1]"));
    EXPECT_EQ(b.StatementsRun, 2) << "the tag tree's \"All\" holds the same photographs";
    EXPECT_EQ(GridIds(b), std::vector<int64_t>{Photo["ph1"]});
    b.CurLayerNode->AddKey("1) OR (1=1");
    // The bad key is accepted by AddKey and fails when the statement is built, because the key has
    // to convert to a number.
    EXPECT_THROW(b.ItemsStatement(), EConvertError);
}

TEST_F(PhotoBrowserTest, FilterButtonsShowTreesAndClearFilters) {
    TPhotoBrowser b;
    Load(b, {"P1", "P2", "R1", "G1"});
    // The digits in Down follow the button order classes, components, tags, dates: "0011" means
    // tags and dates are both down. CurButton is the one whose tree is shown, or -1 when none is.
    struct TStep {
        const char* What;
        int Button;          // clicked, or -1 to choose the tree item Select
        const char* Select;  // label chosen in the tree
        int CurButton;
        const char* Down;  // down state of the four buttons
        bool TreeShown;
        const char* FirstItem;  // first tree item after the step ("" for none)
    };
    // All steps act on one browser, so each row starts from the state the row before left behind.
    // With tag C chosen the date tree holds only ph1, hence "All [1]"; releasing the dates drops
    // the chosen year and brings back the tag tree with all 4.
    const TStep steps[] = {
        {"tags pressed", fbTags, "", fbTags, "0010", true, "All [4]"},
        {"a tag chosen", -1, "C [1]", fbTags, "0010", true, "All [4]"},
        {"dates pressed: the tag still filters", fbDates, "", fbDates, "0011", true, "All [1]"},
        {"a year chosen", -1, "2020 [1]", fbDates, "0011", true, "All [1]"},
        {"dates released: back to the tags", fbDates, "", fbTags, "0010", true, "All [4]"},
        {"tags released: no tree", fbTags, "", -1, "0000", false, ""},
        {"classes pressed", fbFeatureClasses, "", fbFeatureClasses, "1000", true, "Selected features [5]"},
        {"a class chosen", -1, "Pipes [3]", fbFeatureClasses, "1000", true, "Selected features [5]"},
        {"components pressed: the class still filters", fbComponentClasses, "", fbComponentClasses, "1100", true, ""},
        {"components released", fbComponentClasses, "", fbFeatureClasses, "1000", true, "Selected features [5]"},
        {"classes released", fbFeatureClasses, "", -1, "0000", false, ""},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.What);
        if (s.Button >= 0)
            b.ButtonClick(s.Button);
        else
            b.TreeSelect(Item(b, s.Select));
        EXPECT_EQ(b.CurButton, s.CurButton);
        std::string down;
        for (bool d : b.ButtonDown) down += d ? '1' : '0';
        EXPECT_EQ(down, s.Down);
        EXPECT_EQ(b.TreeShown, s.TreeShown);
        EXPECT_EQ(b.Tree.First() ? b.Tree.First()->Label : std::string(), s.FirstItem);
    }
    // Releasing the buttons cleared their filters.
    EXPECT_EQ(b.CurTagNode, nullptr);
    EXPECT_EQ(b.CurDateNode, nullptr);
    // With no class chosen the layer node goes back to AllFeatures and not to null, unlike the tag
    // and date nodes.
    EXPECT_EQ(b.CurLayerNode, b.CurConnection->AllFeatures.get());
    EXPECT_EQ(GridIds(b).size(), 4u);
}

TEST(PhotoGrid, CellsHeadingsAndSizes) {
    // Fixed text sizes of 7 pixels a character and 14 in height make the layout independent of
    // installed fonts.
    const TTextMeasure measure = [](const std::string& text, bool, int32_t& w, int32_t& h) {
        w = int32_t(text.size()) * 7;
        h = 14;
    };
    // Each thumbnail claims 400 x 300, which scales by 0.8 to 320 x 240.
    const TThumbSize size = [](size_t, int32_t& w, int32_t& h) {
        w = 400;
        h = 300;
        return true;
    };
    const auto entry = [](const char* fc, const char* id) {
        TThumbLayout e;
        e.FCName = fc;
        e.FeatureId = id;
        return e;
    };
    // Two columns of 320 x 260; the heading of feature 2 never starts beside feature 1.
    std::vector<TThumbLayout> entries = {entry("Pipes", "1"), entry("Pipes", "2"), entry("Pipes", "2")};
    TThumbPagePlan plan = PlanThumbnailPage(entries, true, 700, 900, 1, measure, size);
    // With gaps of 1, two columns need 1 + 2 * 321 = 643 pixels of the 700; a third would need
    // 964.
    ASSERT_EQ(plan.Layout.Columns, 2);
    ASSERT_EQ(plan.Cells.size(), 3u);
    EXPECT_EQ(plan.Cells[0].FeatureHeading, "Pipes 1");
    // A heading takes 16 pixels, the text height of 14 plus 2, below the top gap of 1.
    EXPECT_EQ(plan.Cells[0].Cell.Top, 1 + 16);
    EXPECT_EQ(plan.Cells[1].Cell.Left, 1) << "the row ended before the new heading";
    EXPECT_EQ(plan.Cells[1].FeatureHeading, "Pipes 2");
    EXPECT_EQ(plan.Cells[1].Cell.Top, plan.Cells[0].Cell.Bottom + 1 + 16);
    // The third entry belongs to the same feature as the second, so it stands beside it at 1 + 320
    // + 1 and repeats no heading.
    EXPECT_EQ(plan.Cells[2].Cell.Left, 322);
    EXPECT_EQ(plan.Cells[2].FeatureHeading, "");
    // The 240 pixel picture is centred in the 260 pixel cell, which leaves 10 above and 10 below.
    EXPECT_EQ(plan.Cells[1].Picture, (TRect{1, plan.Cells[1].Cell.Top + 10, 321, plan.Cells[1].Cell.Top + 250}));

    // Under 321 pixels: one column as wide as the box less the gaps, three quarters as high.
    plan = PlanThumbnailPage(entries, true, 300, 900, 1, measure, size);
    EXPECT_EQ(plan.Layout.Columns, 1);
    // 300 less a gap on either side is 298, and three quarters of that, 223.5, is cut to 223.
    EXPECT_EQ(plan.Cells[0].Cell.Width(), 298);
    EXPECT_EQ(plan.Cells[0].Cell.Height(), 223);

    // A component heading that does not fit beside the feature heading goes below it.
    entries = {entry("Pipes", "1")};
    // Forty characters measure 280 pixels and "Pipes 1" measures 49. Together they exceed the cell
    // width of 320, so the component heading gets a line of its own and pushes the cell down by
    // another 16.
    entries[0].CCName = std::string(40, 'V');
    entries[0].ComponentId = "9";
    plan = PlanThumbnailPage(entries, true, 700, 900, 1, measure, size);
    EXPECT_EQ(plan.Cells[0].ComponentRect.Top, 1 + 16);
    EXPECT_EQ(plan.Cells[0].Cell.Top, 1 + 16 + 14 + 2);
}

TEST(PhotoGrid, DateLabelsViewersAndDrops) {
    // Builds a patch of brightness values: some dark spots of 20, some light ones of 230 and 30
    // samples of one background value.
    const auto samples = [](int dark, int light, int32_t fill) {
        std::vector<int32_t> l(size_t(dark), 20);
        l.insert(l.end(), size_t(light), 230);
        l.insert(l.end(), 30, fill);
        return l;
    };
    struct TCase {
        const char* Name;
        std::vector<int32_t> Luminances;
        bool Opaque, White;
    };
    // Nine dark and nine light samples among 48 call for the opaque label. Eight light ones beside
    // 20 dark do not, and the text stays white on the dark ground.
    const TCase cases[] = {
        {"busy", samples(9, 9, 170), true, false},
        {"dark plain", samples(0, 0, 40), false, true},
        {"light plain", samples(0, 0, 200), false, false},
        {"few light spots on dark", samples(20, 8, 40), false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDateLabelStyle s = DateLabelStyle(c.Luminances);
        EXPECT_EQ(s.OpaqueWhite, c.Opaque);
        // The text colour is compared only where the label is not opaque, so the White entry of
        // the busy row has no effect.
        if (!c.Opaque) {
            EXPECT_EQ(s.WhiteText, c.White);
        }
    }
    EXPECT_EQ(PixelLuminance(255, 255, 255), 255);
    // Blue weighs little in brightness: 255 times about 0.072 gives 18.
    EXPECT_EQ(PixelLuminance(0, 0, 255), 18);

    // The panorama limit is a ratio of width to height, and 199 x 100 falls just short of 2. A
    // height of 0 has no ratio and gets no viewer.
    EXPECT_EQ(PhotoViewerFor(250, 100), pvkPanorama);
    EXPECT_EQ(PhotoViewerFor(199, 100), pvkAttributes);
    EXPECT_EQ(PhotoViewerFor(100, 0), pvkNone);

    // The extension is matched without regard to case, the result is sorted, and the PNG and the
    // 600 character name are left out.
    EXPECT_EQ(DroppedPhotoFiles({"/t/z.png", "/t/b.JPEG", "/t/a.jpg", "/t/" + std::string(600, 'x') + ".jpg"}),
              (std::vector<std::string>{"/t/a.jpg", "/t/b.JPEG"}));

    TPhotoBrowser b;
    b.ThumbLayout.resize(2);
    b.ThumbLayout[0].PhotoId = 7;
    b.ThumbLayout[0].ThumbRect = {1, 1, 321, 241};
    b.ThumbLayout[1].PhotoId = 8;
    b.ThumbLayout[1].ThumbRect = {322, 1, 642, 241};
    // The right edge of a rectangle does not belong to it: x = 321 ends the first cell and the
    // second starts at 322, so 321 hits neither. A miss returns 0 and also hides the photo
    // commands again.
    EXPECT_EQ(b.ClickAt(330, 10), 8);
    EXPECT_TRUE(b.PhotoCommandsShown());
    EXPECT_EQ(b.ClickAt(321, 10), 0) << "between the cells";
    EXPECT_FALSE(b.PhotoCommandsShown());
}

TEST_F(PhotoBrowserTest, DroppedJpegsAreLinkedAndSteppingStartsAtTheViewedPhoto) {
    TPhotoBrowser b;
    Load(b, {"P1"});
    ASSERT_EQ(GridIds(b).size(), 2u);
    const std::string png = FScratch.Write("plan.png", "\x89PNG\r\n\x1a\n");
    // Copied under an upper case extension, so the drop also has to recognise that spelling.
    std::filesystem::copy_file(Jpeg("x.jpg", 20, 20, 240), FScratch.Path("site.JPEG"));
    b.DropFiles({png, FScratch.Path("site.JPEG")});
    // Just the JPEG is linked to P1, the selected feature; ordering by PhotoId puts it after the
    // two stored in SetUp.
    EXPECT_EQ(A.Sql("SELECT group_concat(FileName) FROM (SELECT FileName FROM photographs JOIN photographs_link "
                    "USING (PhotoId) WHERE FeatureId=" + Id(A, "P1") + " ORDER BY PhotoId);\n"),
              FScratch.Path("ph1.jpg") + "," + FScratch.Path("ph2.jpg") + "," + FScratch.Path("site.JPEG") + "\n");
    ASSERT_EQ(b.ThumbLayout.size(), 3u);

    // Viewing the second photograph, then stepping on, reaches the third.
    b.ClickedThumb = b.ThumbLayout[1].PhotoId;
    std::string photo;
    // Reading the clicked photograph sets the place from which stepping starts. That is why shown
    // may begin at 0: StepPhoto fills it in and does not take its start from it.
    ASSERT_TRUE(b.ReadClickedPhoto(photo));
    int64_t shown = 0;
    ASSERT_TRUE(b.StepPhoto(true, shown, photo));
    EXPECT_EQ(shown, b.ThumbLayout[2].PhotoId);
    EXPECT_FALSE(b.StepPhoto(true, shown, photo)) << "the last one stays";
    // The failed step above did not move the position, so one step back from the third photograph
    // gives the second.
    ASSERT_TRUE(b.StepPhoto(false, shown, photo));
    EXPECT_EQ(shown, b.ThumbLayout[1].PhotoId);

    // Rotating swaps the thumbnail's sides in the grid and in the store.
    b.ClickedThumb = Photo["ph1"];
    ASSERT_TRUE(b.RotateClicked(1));
    for (const TThumbLayout& e : b.ThumbLayout)
        if (e.PhotoId == Photo["ph1"]) {
            int32_t w = 0, h = 0;
            ReadJPEGSize(reinterpret_cast<const uint8_t*>(e.NewThumbnail.data()), e.NewThumbnail.size(), w, h);
            // ph1 was stored as 40 x 30, so after one quarter turn its thumbnail must be higher
            // than wide.
            EXPECT_LT(w, h);
        }
}

}  // namespace
}  // namespace tarvik
