// The photographs of the entry screen: counts and first thumbnails of a feature and of a
// component (links written with the sqlite3 shell), the grid of the photograph page,
// its drawing restarted by a new request, and the viewer a photograph's size asks for.
#include "info/EntryPhotos.h"
#include "info/EntryScreen.h"
#include "info/InfoPanelProject.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(EntryPhotoGrid, FivePhotographsMakeTwoColumnsOfThreeRows) {
    TEntryThumbGrid grid;
    grid.Layout(324, 5);
    EXPECT_EQ(grid.PhotoWidth, 160);
    EXPECT_EQ(grid.PhotoHeight, 120);
    EXPECT_EQ(grid.PhotoRows, 3);
    EXPECT_EQ(grid.BitmapHeight(), 3 * 121 + 1);
    const auto last = grid.CellRect(4);
    EXPECT_EQ((std::vector{last.Left, last.Top, last.Width, last.Height}), (std::vector{1, 243, 160, 120}));
    const struct {
        int32_t X, Y, Cell;
    } clicks[] = {{1, 1, 0}, {161, 1, 0} /* the line between */, {162, 1, 1}, {1, 122, 2}, {200, 300, -1} /* the white sixth cell */,
                  {0, 5, -1}, {400, 5, -1}, {5, 400, -1}};
    for (const auto& c : clicks) EXPECT_EQ(grid.CellAt(c.X, c.Y), c.Cell) << c.X << "," << c.Y;
}

TEST(EntryPhotoGrid, ARequestWhileDrawingStartsOver) {
    TEntryThumbDrawing drawing;
    std::vector<int32_t> drawn;
    const auto draw = [&](int32_t i) { drawn.push_back(i); };
    drawing.Request(3);
    EXPECT_TRUE(drawing.Step(draw));
    EXPECT_TRUE(drawing.Step(draw));
    drawing.Request(3);  // a resize meanwhile
    while (drawing.Step(draw)) {
    }
    EXPECT_EQ(drawn, (std::vector<int32_t>{0, 1, 0, 1, 2}));
    EXPECT_FALSE(drawing.Running());
    EXPECT_FALSE(drawing.Step(draw));
}

TEST(EntryPhotoGrid, WidePhotographsOpenThePanoramaViewer) {
    EXPECT_EQ(EntryPhotoViewerFor(4000, 1000), TEntryPhotoViewer::Panorama);
    EXPECT_EQ(EntryPhotoViewerFor(1990, 1000), TEntryPhotoViewer::Picture);
    EXPECT_EQ(EntryPhotoViewerFor(1991, 1000), TEntryPhotoViewer::Panorama);
    EXPECT_EQ(EntryPhotoViewerFor(1000, 0), TEntryPhotoViewer::None);
}

TEST(EntryPhotoGrid, TheThumbnailStandsAtTheBottomOfThePanel) {
    // Panel 200 wide, fields ending at 100: the picture is 150 high.
    const struct {
        TPhotoMode Mode;
        bool Picture, Items;
        int32_t Top, Height, Grow;
        bool Visible;
    } cases[] = {
        {pmScroll, true, true, 104, 150, 150, true},    // under the fields, which make room
        {pmScroll, false, true, 0, 0, 0, false},        // nothing without a picture
        {pmSingle, true, true, -46, 150, 0, true},      // over the bottom of the fields
        {pmSingle, false, true, 104, 0, 0, true},       // none high on a page with items
        {pmSingle, false, false, -46, 150, 0, true},    // the empty picture on a page without
        {pmThumbs, true, true, 0, 0, 0, false},
        {pmFull, true, true, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const TEntryThumbPlace place = EntryThumbPlace(c.Mode, 200, 100, c.Picture, c.Items);
        EXPECT_EQ((std::vector{place.Top, place.Height, place.Grow}), (std::vector{c.Top, c.Height, c.Grow}))
            << c.Mode << " " << c.Picture << " " << c.Items;
        EXPECT_EQ(place.Visible, c.Visible) << c.Mode;
        if (c.Visible) {
            EXPECT_EQ(place.Width, 200);
        }
    }
}

class EntryPhotosTest : public TInfoPanelProjectTest {};

TEST_F(EntryPhotosTest, CountsAndFirstThumbnailOfAFeatureAndAComponent) {
    const std::string f = Id("P1");
    Db()->AttachJPG();
    Db()->Execute("INSERT INTO thumbnails (PhotoId, Thumbnail) VALUES (7, X'FFD8AA'), (5, X'FFD8BB'), (9, X'FFD8CC')");
    Sql("INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (" + f + ", 0, 0, 7), (" + f +
        ", NULL, 0, 5), (" + f + ", 40, 0, 9);");
    // The fixture links one photograph (without a thumbnail) to P1 and P2 already.
    EXPECT_EQ(EntryPhotoCount(*Db(), FIds.at("P1"), 0), 3);
    EXPECT_EQ(EntryPhotoCount(*Db(), FIds.at("P1"), 40), 1);
    EXPECT_EQ(EntryPhotoCount(*Db(), FIds.at("P1"), -1), 0);
    EXPECT_EQ(EntryPhotoCount(*Db(), FIds.at("P2"), 0), 1);
    EXPECT_EQ(EntryPhotoCount(*Db(), FIds.at("P3"), 0), 0);
    // NULL components sort first, then by photograph.
    const TEntryThumbnail first = EntryFirstThumbnail(*Db(), FIds.at("P1"), 0);
    EXPECT_EQ(first.PhotoId, 5);
    EXPECT_EQ(first.Jpeg, (std::vector<uint8_t>{0xFF, 0xD8, 0xBB}));
    EXPECT_EQ(EntryFirstThumbnail(*Db(), FIds.at("P1"), 40).PhotoId, 9);
    EXPECT_EQ(EntryFirstThumbnail(*Db(), FIds.at("P2"), 0).PhotoId, 0);
}

// Five photographs of P3 itself and two of its component 40, written with the sqlite3 shell.
class EntryPhotoPageTest : public TInfoPanelProjectTest {
protected:
    void SetUp() override {
        TInfoPanelProjectTest::SetUp();
        const std::string f = Id("P3");
        Sql("INSERT INTO photographs (PhotoId, Description, FileName) VALUES (101, 'a', 'a.jpg'), (102, 'b', 'b.jpg'), "
            "(103, 'c', 'c.jpg'), (104, 'd', 'd.jpg'), (105, 'e', 'e.jpg'), (106, 'f', 'f.jpg'), (107, 'g', 'g.jpg');\n"
            "INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (" + f + ", 0, 0, 103), (" + f +
            ", 0, 0, 101), (" + f + ", 0, 0, 102), (" + f + ", 0, 0, 104), (" + f + ", 0, 0, 105), (" + f + ", 40, 0, 106), (" +
            f + ", 40, 0, 107);");
        Db()->InvalidateTables();
    }
};

TEST_F(EntryPhotoPageTest, BrowsingGoesByRecordAndStopsAtEitherEnd) {
    const int64_t f = FIds.at("P3");
    const struct {
        int64_t Component, Current;
        bool Forward;
        int64_t Next;
        const char* File;
    } cases[] = {
        {40, 106, true, 107, "g.jpg"}, {40, 107, true, 0, ""},  // the last of the component stays
        {40, 107, false, 106, "f.jpg"}, {40, 106, false, 0, ""},
        {0, 101, true, 103, "c.jpg"},   // the feature's own first, in link order
        {0, 105, true, 106, "f.jpg"},   // then its components'
        {0, 101, false, 0, ""},         {-1, 101, true, 0, ""},  // a record not stored has none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Component) + ":" + std::to_string(c.Current) + (c.Forward ? " forward" : " back"));
        const TEntryAdjacentPhoto next = EntryAdjacentPhoto(*Db(), f, c.Component, c.Current, c.Forward);
        EXPECT_EQ(next.PhotoId, c.Next);
        EXPECT_EQ(next.FileName, c.File);
    }
}

TEST_F(EntryPhotoPageTest, ThePhotographPageShowsOnePhotographAtATime) {
    auto* cls = dynamic_cast<TTarvikClass*>(FPipes->TarvikClass());
    TEntryScreen screen;
    screen.Show(*Db(), cls, 1, FIds.at("P3"), FProject);
    screen.OpenPhotographs();
    ASSERT_EQ(screen.Depth(), 2);
    EXPECT_EQ(screen.Navigation()[1], "Photographs (1/5)");
    TEntryPage& page = screen.Current();
    EXPECT_EQ(page.CurrentPhotoId(), 101);
    size_t description = page.Fields().size();
    for (size_t i = 0; i < page.Fields().size(); ++i)
        if (page.Fields()[i].Column && page.Fields()[i].Column->Name == "Description") description = i;
    ASSERT_LT(description, page.Fields().size());
    EXPECT_EQ(page.Fields()[description].NewValue, "a");
    screen.SaveButton();  // "Save" goes on to the next photograph
    EXPECT_EQ(screen.Navigation()[1], "Photographs (2/5)");
    page.Fields()[description].NewValue = "bridge";
    screen.SaveButton();
    EXPECT_EQ(Sql("SELECT Description FROM photographs WHERE PhotoId=102;"), "bridge\n");
    EXPECT_EQ(page.CurrentPhotoId(), 103);
    screen.CancelButton();  // back one
    EXPECT_EQ(page.CurrentPhotoId(), 102);
    EXPECT_EQ(page.Fields()[description].NewValue, "bridge");
    screen.CancelButton();
    screen.CancelButton();  // at the first: the page is left
    EXPECT_EQ(screen.Depth(), 1);
}

}  // namespace
}  // namespace tarvik
