/*
 * Exercises the viewer windows and the storage beneath them: thumbnail grid geometry, rotation and
 * deletion of stored photographs, and the picture, sketch, sound and object windows. The geometry
 * tests call plain functions, while the database tests build on a fixture that opens a fresh
 * SQLite project in a scratch folder and stores JPEGs of known size. A second fixture queries
 * those photographs into a result set and hands it to a grid form, so photographs have to be
 * stored before the form is loaded. Clicks are given as pixel positions in a 1000 x 600 form,
 * which makes three columns. Handlers for questions and prompts are global, so tests that set them
 * also take them away again.
 */
#include "data/SQLTables.h"
#include "documents/LinkedDelete.h"
#include "documents/PhotoStore.h"
#include "documents/ThumbnailGrid.h"
#include "documents/forms/MediaPlayer.h"
#include "documents/forms/OleContainer.h"
#include "documents/forms/PicView.h"
#include "documents/forms/ViewSketch.h"
#include "documents/forms/ViewThumbnails.h"
#include "info/Sketch.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikSQLite.h"
#include "raster/JPEGCodec.h"
#include "support/OffscreenWindows.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QMediaPlayer>
#include <QToolButton>

#include <fstream>

namespace tarvik {
namespace {

// The rows cover both sides of the width at which cells stop shrinking. At 321 pixels a thumbnail
// has its full 320 x 260; at 320 it becomes the width less 2, with three quarters of that as
// height: 318 x 238. Full cells repeat every 321 x 261 pixels, so 1000 pixels hold three columns.
TEST(ThumbnailGridLayout, CellsColumnsRowsAndTheScrollBar) {
    const struct {
        int32_t Width, Height;
        int64_t Rows;
        // A sketch takes one cell more than the thumbnails: 10 rows with a sketch are 11 cells,
        // four grid rows in three columns, and 0 rows with a sketch still make one grid row.
        bool Sketch;
        int32_t ThumbW, ThumbH, Columns, GridRows, Visible;
        // The visible count includes a row cut off at the bottom, so 600 pixels show 3 rows of
        // 261. The bar is therefore wanted already when the grid has as many rows as are visible:
        // nine thumbnails fill three rows, and the third does not fit whole.
        bool Scroll;
    } cases[] = {
        {200, 600, 4, false, 198, 148, 1, 4, 5, false},
        {1000, 600, 10, true, 320, 260, 3, 4, 3, true},
        {321, 600, 2, false, 320, 260, 1, 2, 3, false},
        {320, 600, 2, false, 318, 238, 1, 2, 3, false},
        {1000, 600, 9, false, 320, 260, 3, 3, 3, true},
        {1000, 600, 0, true, 320, 260, 3, 1, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " " + std::to_string(c.Rows));
        const TThumbnailGridLayout g = LayoutThumbnailGrid(c.Width, c.Height, true, c.Rows, c.Sketch);
        EXPECT_EQ(g.ThumbWidth, c.ThumbW);
        EXPECT_EQ(g.ThumbHeight, c.ThumbH);
        EXPECT_EQ(g.Columns, c.Columns);
        EXPECT_EQ(g.Rows, c.GridRows);
        EXPECT_EQ(g.VisibleRows, c.Visible);
        EXPECT_EQ(g.ScrollVisible, c.Scroll);
    }
    // With the third argument false the grid gets no rows, although five are passed.
    EXPECT_EQ(LayoutThumbnailGrid(1000, 600, false, 5, false).Rows, 0);

    // Ten thumbnails after a sketch: the sketch fills cell 0, the tenth thumbnail cell 10.
    EXPECT_EQ(ThumbnailCellContent(0, true, 10).Kind, tcSketch);
    // With a sketch in front, the data row is the cell number less one; without it, cell and row
    // are equal.
    EXPECT_EQ(ThumbnailCellContent(10, true, 10).Row, 9);
    EXPECT_EQ(ThumbnailCellContent(11, true, 10).Kind, tcEmpty);
    EXPECT_EQ(ThumbnailCellContent(0, false, 10).Row, 0);

    // Ten cells in three columns. The scroll position counts grid rows, so at scroll 1 the top
    // left pixel belongs to cell 3. The click at (650, 270) falls in column 650 / 321 = 2 and row
    // 270 / 261 = 1, which is cell 1 * 3 + 2 = 5. The columns end at 963, so x = 990 hits nothing
    // and gives -1, as does a negative x.
    const TThumbnailGridLayout g = LayoutThumbnailGrid(1000, 600, true, 10, false);
    const struct {
        int32_t Scroll, X, Y;
        int64_t Cell;
    } clicks[] = {{0, 5, 5, 0}, {0, 330, 5, 1}, {0, 650, 270, 5}, {1, 5, 5, 3}, {0, 990, 5, -1}, {0, -1, 5, -1}};
    for (const auto& c : clicks) EXPECT_EQ(ThumbnailCellAt(g, c.Scroll, c.X, c.Y), c.Cell) << c.X << "," << c.Y;
    // The arguments are row and then column: left is 1 + 2 * 321 = 643 and top is 1 + 261 = 262.
    EXPECT_EQ(ThumbnailCellRect(g, 1, 2), (TRect{643, 262, 963, 522}));
}

TEST(ThumbnailGridLayout, PicturesFitTheirCellsAndWidePicturesArePanoramas) {
    const TRect cell{1, 1, 321, 261};
    // The smaller of the two ratios decides and the rest is split evenly. 400 x 300 in 320 x 260
    // is scaled by 0.8 to 320 x 240, leaving 10 pixels above and below. 300 x 400 is scaled by
    // 0.65 to 195 x 260, with 62 of the 125 spare pixels at the left.
    EXPECT_EQ(FitPictureInCell(cell, 400, 300), (TRect{1, 11, 321, 251}));
    EXPECT_EQ(FitPictureInCell(cell, 300, 400), (TRect{63, 1, 258, 261}));
    // The limit is a width of twice the height, and exactly twice counts: 3600 / 1800 is a
    // panorama, 3580 / 1800 is not. A height of 0 has to answer false instead of being divided by.
    const struct {
        int32_t W, H;
        bool Pano;
    } ratios[] = {{4000, 1800, true}, {3600, 1800, true}, {3580, 1800, false}, {1000, 0, false}, {400, 300, false}};
    for (const auto& r : ratios) EXPECT_EQ(IsPanoramaPicture(r.W, r.H), r.Pano) << r.W << "x" << r.H;
}

class ViewerDbFixture : public ::testing::Test {
protected:
    // The sleep handler does nothing, so a wait that goes through it takes no time. The final
    // check is a fatal one: if the connection fails, googletest skips the test body, which would
    // otherwise use a closed database.
    void SetUp() override {
        SetDbSleepHandler([](int) {});
        SetProjectLoginHandler(nullptr);
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = Scratch.Path("viewers.db");
        Db->Connect();
        ASSERT_TRUE(Db->Connected);
    }
    // A test's handler may hold references to its local variables, which are gone by now, so it
    // must not stay installed for the next test.
    void TearDown() override { SetLinkedDeleteHandler(nullptr); }
    // A w x h JPEG, dark at the left and light at the right.
    static std::vector<uint8_t> RampJpeg(int32_t w, int32_t h) {
        TJPEGPixels p;
        p.Width = w;
        p.Height = h;
        p.Channels = 1;
        p.Data.resize(size_t(w) * size_t(h));
        // Every row is the same ramp. The value stays below 255 because x stays below w: at w =
        // 400 the last pixel is 399 * 255 / 400 = 254.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) p.Data[size_t(y) * size_t(w) + size_t(x)] = uint8_t(x * 255 / w);
        return EncodeJPEGAt(p, 80, jpBestSpeed);
    }
    // A stored photograph whose full picture is exactly w x h (storing would reduce large ones).
    int64_t StoreExactly(int32_t w, int32_t h, int64_t FeatureId) {
        // Goes the long way round: a small picture is stored through the normal path, which
        // creates the photograph's records, and then the full picture alone is replaced. The
        // counter is raised here first, so the first file is small1.jpg and its picture is 65
        // pixels wide.
        const std::string file = Scratch.Path("small" + std::to_string(++FFiles) + ".jpg");
        const std::vector<uint8_t> small = RampJpeg(64 + FFiles, 48);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(small.data()), std::streamsize(small.size()));
        const int64_t id = AddPhotograph(*Db, file, FeatureId, 0, 0);
        const std::vector<uint8_t> exact = RampJpeg(w, h);
        datacursors::TBytesStream blob;
        // The blob is given the address of the bytes in exact, which has to outlive the Execute
        // call below.
        blob.SetPointer(const_cast<uint8_t*>(exact.data()), int64_t(exact.size()));
        // The thumbnail is left alone and still shows the small picture until a rotation writes a
        // new one. The rotation test of the grid relies on that difference.
        Db->Execute("UPDATE jpg.photographs SET Photograph=? WHERE PhotoId=?", {&blob, id});
        return id;
    }
    // Sql must take the id as its one parameter and deliver the JPEG in its first column. The
    // picture is decoded at full size, so the dimensions are those really stored.
    TJPEGPixels StoredPixels(const char* Sql, int64_t Id) {
        auto c = Db->GetCursor(Sql, {Id});
        EXPECT_TRUE(c->Fetch());
        const std::string bytes = c->GetBytesString(0);
        return DecodeJPEGScaled(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), jsFullSize,
                                jpBestQuality);
    }
    // The answer an independent reader of the database file gives; the photographs' sidecar
    // (thumbnails, pictures) is attached as jpg.
    std::string Sqlite3Count(const std::string& Sql) {
        // The sidecar's path is asked of the open connection, then the command line tool attaches
        // that file before it runs the query. Sql is put between single quotes in the command and
        // so must not contain any itself. The answer keeps the tool's line end, hence expected
        // values such as "0\n".
        std::string sidecar;
        auto c = Db->GetCursor("SELECT file FROM pragma_database_list WHERE name='jpg'");
        if (c->Fetch()) sidecar = c->GetText(0);
        return RunTool("sqlite3 -cmd \"ATTACH '" + sidecar + "' AS jpg\" '" + Scratch.Path("viewers.db") + "' '" +
                       Sql + "'");
    }

    // Members are destroyed in reverse order, so the database object goes before the scratch
    // folder that holds its file.
    TScratchFolder Scratch{"tarvik-viewers"};
    std::unique_ptr<TTarvikSQLite> Db;
    int FFiles = 0;
};

// The mean of the top and bottom rows of a grey or colour picture.
void ViewerEdgeMeans(const TJPEGPixels& P, double& Top, double& Bottom) {
    // A row is counted in bytes, width times channels, so colour pictures give the mean over all
    // their channels. The picture needs at least one pixel, since the sums are divided by the row
    // length.
    Top = Bottom = 0;
    const size_t row = size_t(P.Width) * size_t(P.Channels);
    for (size_t i = 0; i < row; ++i) {
        Top += P.Data[i];
        Bottom += P.Data[size_t(P.Height - 1) * row + i];
    }
    Top /= double(row);
    Bottom /= double(row);
}

TEST_F(ViewerDbFixture, RotatingStoresTheTurnedPictureAndItsThumbnail) {
    // Thumbnail sizes are given after the turn: 4000 x 3000 becomes 3000 x 4000, an eighth of
    // which is 375 x 500, and 1024 x 768 becomes 768 x 1024, a quarter of which is 192 x 256.
    const struct {
        int32_t W, H, Turn, ThumbW, ThumbH;
    } cases[] = {
        {4000, 3000, 1, 375, 500},   // not whole blocks: encoded again, thumbnail at an eighth
        {1024, 768, 1, 192, 256},    // whole blocks: turned losslessly, thumbnail at a quarter
        {1024, 768, -1, 192, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + " turn " + std::to_string(c.Turn));
        const int64_t id = StoreExactly(c.W, c.H, 0);
        std::string thumb;
        ASSERT_TRUE(RotatePhotograph(*Db, id, c.Turn, &thumb));
        const TJPEGPixels photo = StoredPixels("SELECT Photograph FROM jpg.photographs WHERE PhotoId=?", id);
        EXPECT_EQ(photo.Width, c.H);
        EXPECT_EQ(photo.Height, c.W);
        // The ramp ran dark to light from left to right: clockwise the dark side is on top.
        double top = 0, bottom = 0;
        ViewerEdgeMeans(photo, top, bottom);
        // The top and bottom rows were the left and right columns, near 0 and near 255. A margin
        // of 100 tells the direction of the turn and leaves ample room for the losses of JPEG
        // coding.
        if (c.Turn > 0) EXPECT_LT(top + 100, bottom);
        else EXPECT_GT(top, bottom + 100);
        const TJPEGPixels stored = StoredPixels("SELECT Thumbnail FROM thumbnails WHERE PhotoId=?", id);
        EXPECT_EQ(stored.Width, c.ThumbW);
        EXPECT_EQ(stored.Height, c.ThumbH);
        // The caller also receives the new thumbnail's JPEG bytes, which must agree with what was
        // written to the database.
        int32_t w = 0, h = 0;
        ReadJPEGSize(reinterpret_cast<const uint8_t*>(thumb.data()), thumb.size(), w, h);
        EXPECT_EQ(w, c.ThumbW);
    }
    std::string none;
    // An id without a photograph is answered with false.
    EXPECT_FALSE(RotatePhotograph(*Db, 999999, 1, &none));
}

// The grid on the photographs of a query, as a host docks it.
class ThumbnailFormFixture : public ViewerDbFixture {
protected:
    // Call this after storing the photographs, because the query runs here. The left join keeps
    // photographs without a thumbnail, and the order by id lets tests match grid rows to the order
    // of storing.
    void Load() {
        Res = Db->GetSQLResult(
            "SELECT P.PhotoId, T.Thumbnail FROM photographs P LEFT JOIN thumbnails T ON T.PhotoId=P.PhotoId "
            "ORDER BY P.PhotoId");
        Form = std::make_unique<TViewThumbnailsForm>();
        Form->resize(1000, 600);
        Form->show();
        Form->LoadResultSet(Res.get(), nullptr);
    }
    // The form is given a bare pointer to the result set, so Res is declared first and thereby
    // destroyed after Form.
    std::unique_ptr<TSQLResult> Res;
    std::unique_ptr<TViewThumbnailsForm> Form;
};

TEST_F(ThumbnailFormFixture, ClicksSelectForTheMenuAndDecodeOnce) {
    std::vector<int64_t> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(StoreExactly(400, 300, 0));
    Load();
    EXPECT_EQ(Form->Grid.Columns, 3);
    EXPECT_EQ(Form->Grid.Rows, 2);
    // The thumbnail is column 1 of the query, after the photograph's id.
    EXPECT_EQ(Form->ThumbCol, 1);
    // A right click on the fourth cell picks its photograph without opening anything.
    Form->ThumbnailClicked(Qt::RightButton, 10, 270);
    // (10, 270) lies in grid row 1, column 0, which is cell 3 and so the fourth id.
    EXPECT_EQ(Form->ClickedThumb, ids[3]);
    Form->UpdatePopupMenu();
    EXPECT_TRUE(Form->ViewItem->isEnabled());
    EXPECT_TRUE(Form->DeleteConfirmItem->isEnabled());
    // Past the last thumbnail, and in the margin right of the last column: nothing.
    for (const auto& at : {std::pair{340, 270}, std::pair{990, 10}}) {
        // (340, 270) is cell 4, one past the last of the four photographs, and x = 990 lies right
        // of the columns' end at 963. Both must also clear the earlier choice, or the menu would
        // act on a photograph that was not clicked.
        Form->ThumbnailClicked(Qt::RightButton, at.first, at.second);
        EXPECT_EQ(Form->ClickedThumb, 0);
        Form->UpdatePopupMenu();
        for (QAction* item : {Form->ViewItem, Form->RotateItem, Form->DeleteItem, Form->CopyItem, Form->SaveasItem,
                              Form->AddItem})
            EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    }
    // Thumbnails are decoded once and kept.
    const QImage& first = Form->RowThumbnail(0);
    EXPECT_FALSE(first.isNull());
    // The same address and, below, the same pixel buffer show that the second request was answered
    // from the kept image.
    EXPECT_EQ(&Form->RowThumbnail(0), &first);
    EXPECT_EQ(first.constBits(), Form->RowThumbnail(0).constBits());
}

TEST_F(ThumbnailFormFixture, TheSketchTakesTheFirstCellAndOpensInItsOwnWindow) {
    std::vector<int64_t> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(StoreExactly(400, 300, 0));
    TSketch drawn;
    drawn.StartSegment();
    drawn.AddCoord(10, 10, false, false);
    drawn.AddCoord(300, 150, false, false);
    drawn.EndSegment();
    const std::vector<uint8_t> coded = drawn.Encode();
    TBytesStream blob;
    blob.Write(coded.data(), int64_t(coded.size()));
    Load();
    // The sketch arrives as its encoded bytes beside the result set. A later load with a null
    // stream keeps the sketch already held.
    Form->LoadResultSet(Res.get(), &blob);
    EXPECT_EQ(Form->Grid.Rows, 4);  // ten thumbnails and the sketch in three columns
    // A resize lays the grid out again without the stored form; the sketch keeps its cell.
    Form->LoadResultSet(Res.get(), nullptr);
    EXPECT_EQ(Form->Grid.Rows, 4);
    Form->ThumbnailClicked(Qt::RightButton, 330, 5);
    // Ten thumbnails alone would fill four rows too; it is this click that shows the sketch's
    // place. (330, 5) is cell 1, and behind a sketch that is data row 0.
    EXPECT_EQ(Form->ClickedThumb, ids[0]);
    Form->ThumbnailClicked(Qt::LeftButton, 5, 5);
    EXPECT_EQ(Form->ClickedThumb, 0);
    TViewSketchForm* shown = nullptr;
    // The grid hands out no pointer to the window it opens, so the window is looked for among the
    // application's visible top level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = dynamic_cast<TViewSketchForm*>(w); s && s->isVisible()) shown = s;
    ASSERT_NE(shown, nullptr);
    // The window shows its own copy at the sketch's size, also after the grid is gone.
    Form.reset();
    EXPECT_EQ(shown->PaintBox->size(), QSize(drawn.Width(), drawn.Height()));
    TSketch stored;  // long steps come back split into shorter ones
    stored.Decode(coded);
    EXPECT_EQ(shown->Sketch->Segments, stored.Segments);
    shown->close();
}

TEST_F(ThumbnailFormFixture, SteppingGoesOnFromThePictureBeingViewed) {
    // The widths 400, 402, 404 and 406 tell which photograph the viewer is showing.
    for (int i = 0; i < 4; ++i) StoreExactly(400 + 2 * i, 300, 0);
    Load();
    Form->ThumbnailClicked(Qt::LeftButton, 330, 5);  // the second photograph opens
    ASSERT_NE(PictureForm, nullptr);
    TPictureForm* viewer = PictureForm;
    EXPECT_EQ(viewer->Picture().Width(), 402);
    // Painting the grid reads every row; stepping still starts from the viewed one.
    Form->grab();
    // The viewer is passed in and its picture replaced in place, so the same pointer serves for
    // the whole walk: forward from 402 to 404, then back twice to 400.
    Form->ScrollPhoto(viewer, true);
    EXPECT_EQ(viewer->Picture().Width(), 404);
    Form->ScrollPhoto(viewer, false);
    Form->ScrollPhoto(viewer, false);
    EXPECT_EQ(viewer->Picture().Width(), 400);
    Form->ScrollPhoto(viewer, false);  // nothing before the first
    EXPECT_EQ(viewer->Picture().Width(), 400);
    viewer->close();
}

TEST_F(ThumbnailFormFixture, DeleteRemovesTheRowAndItsLinksOrOnlyTheLinks) {
    if (!HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
    // Both photographs are linked to feature 7 by the storing and to feature 8 by the insert, so
    // that deleting from feature 7 leaves a link that can be told apart.
    const int64_t whole = StoreExactly(400, 300, 7);
    Db->Execute("INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (8, 0, 0, ?)", {whole});
    const int64_t linksOnly = StoreExactly(400, 300, 7);
    Db->Execute("INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (8, 0, 0, ?)",
                {linksOnly});
    Load();
    // These two name the record the grid was opened for, feature 7. A delete of links alone must
    // go by them and leave the link to feature 8.
    Form->KeyCol = "FeatureId";
    Form->Selection = "7";
    int reloads = 0;
    struct TReloadCounter {
        int* Count;
        void Reload() { ++*Count; }
    } counter{&reloads};
    Form->ReloadCallback = TReloadCallback(&counter, &TReloadCounter::Reload);

    bool onlyLinks = false;
    // Returning true agrees to the delete, and LinkOnly carries the choice back. The variable
    // onlyLinks is captured by reference, so changing it later changes the answer without
    // installing a new handler.
    SetLinkedDeleteHandler([&](const TLinkedDeleteQuestion&, bool& LinkOnly) {
        LinkOnly = onlyLinks;
        return true;
    });
    Form->ClickedThumb = whole;
    Form->DeletePhoto();
    const std::string id = std::to_string(whole);
    // A full delete has to clear four tables: the photograph and its links in the project file,
    // and the thumbnail and picture in the sidecar.
    EXPECT_EQ(Sqlite3Count("SELECT count(*) FROM photographs WHERE PhotoId=" + id), "0\n");
    EXPECT_EQ(Sqlite3Count("SELECT count(*) FROM photographs_link WHERE PhotoId=" + id), "0\n");
    EXPECT_EQ(Sqlite3Count("SELECT count(*) FROM jpg.thumbnails WHERE PhotoId=" + id), "0\n");
    EXPECT_EQ(Sqlite3Count("SELECT count(*) FROM jpg.photographs WHERE PhotoId=" + id), "0\n");

    onlyLinks = true;
    Form->ClickedThumb = linksOnly;
    Form->DeletePhoto();
    const std::string other = std::to_string(linksOnly);
    EXPECT_EQ(Sqlite3Count("SELECT count(*) FROM photographs WHERE PhotoId=" + other), "1\n");
    // The photograph stays and the one link left is that of feature 8.
    EXPECT_EQ(Sqlite3Count("SELECT group_concat(FeatureId) FROM photographs_link WHERE PhotoId=" + other), "8\n");
    // One reload for each of the two deletes.
    EXPECT_EQ(reloads, 2);

    // A declined question deletes nothing.
    SetLinkedDeleteHandler([](const TLinkedDeleteQuestion&, bool&) { return false; });
    Form->ClickedThumb = linksOnly;
    Form->DeletePhoto();
    EXPECT_EQ(Sqlite3Count("SELECT count(*) FROM photographs_link WHERE PhotoId=" + other), "1\n");
}

TEST_F(ThumbnailFormFixture, RotatingReplacesTheGridsThumbnail) {
    const int64_t id = StoreExactly(1024, 768, 0);
    Load();
    EXPECT_NE(Form->RowThumbnail(0).width(), 192);  // the small stand-in's thumbnail
    Form->ClickedThumb = id;
    Form->RotatePhoto(1);
    // The turned 1024 x 768 picture has a 192 x 256 thumbnail. An image decoded before the turn
    // has to be dropped, or the old one would still be returned here.
    EXPECT_EQ(Form->RowThumbnail(0).width(), 192);
    EXPECT_EQ(Form->RowThumbnail(0).height(), 256);
    // The cell in the result set is replaced as well, so decoding from it again gives the turned
    // thumbnail.
    const std::string cell = Res->GetBytesString(0, 1);
    int32_t w = 0, h = 0;
    ReadJPEGSize(reinterpret_cast<const uint8_t*>(cell.data()), cell.size(), w, h);
    EXPECT_EQ(w, 192);
}

TEST(PictureViewer, OpensFittedAndAdjustsFromTheKeptCopy) {
    QImage image(200, 150, QImage::Format_RGB888);
    image.fill(QColor(100, 150, 200));
    TPictureForm form;
    form.Picture().Assign(image);
    form.Uncompress(false);
    // The window is wider than the picture by one scroll bar, so the 200 pixel picture is not cut.
    const int bars = form.VScrollBar()->sizeHint().width();
    EXPECT_EQ(form.width(), 200 + bars);
    EXPECT_EQ(form.PaintBox()->width(), 200);
    EXPECT_EQ(form.Bitmap().size(), QSize(200, 150));
    // A first argument of 256 pushes every channel past the top, and the values 100, 150 and 200
    // all stop at 255. Nothing of the colour could be recovered from that result.
    form.AdjustColours(256, 0);
    EXPECT_EQ(form.Bitmap().pixelColor(5, 5), QColor(255, 255, 255));
    // From the kept copy, not from the white result.
    form.AdjustColours(0, 0);
    EXPECT_EQ(form.Bitmap().pixelColor(5, 5), QColor(100, 150, 200));
    // A second argument of -256 removes all differences, leaving 127 in each channel.
    form.AdjustColours(0, -256);
    EXPECT_EQ(form.Bitmap().pixelColor(5, 5), QColor(127, 127, 127));
    // Stepping asks the opener.
    struct TStepRecorder {
        std::vector<bool> Steps;
        void Step(QWidget*, bool Forward) { Steps.push_back(Forward); }
    } recorder;
    form.OnScroll = TScrollEvent(&recorder, &TStepRecorder::Step);
    // Page Down and Down step forward, Left steps back.
    for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Down}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        SendTo(&form, std::move(press));
    }
    EXPECT_EQ(recorder.Steps, (std::vector<bool>{true, false, true}));
}

TEST(MediaWindow, PlaysASoundAndStepsThroughItsButtons) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    // Test machines have no sound device, and the default media backend will not open a sound
    // without one; the other backend of the same library opens and plays it silently.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    TScratchFolder scratch("tarvik-media");
    const std::string wav = scratch.Path("tone.wav");
    // A 1.5 second tone with no picture.
    RunTool("sox -n -r 8000 -c 1 '" + wav + "' synth 1.5 sine 440 2>&1");
    // Collects the prompts instead of showing them, so a failing Play cannot hold up the test with
    // a dialog.
    TScriptedUIServices ui;
    SetUIServices(&ui);
    {
        TMediaPlayerForm form;
        ASSERT_TRUE(form.Play(wav));
        // The length becomes known only while events are being handled, hence the wait of up to
        // five seconds. It is in milliseconds: 1.5 seconds give about 1500.
        EXPECT_TRUE(PumpUntil([&] { return form.Length() > 0; }, 5000)) << form.MediaPlayer1->errorString().toStdString();
        EXPECT_NEAR(double(form.Length()), 1500, 50);
        // A sound has no picture to make room for, so the window is as wide as its row of buttons.
        EXPECT_EQ(form.width(), form.BottomPanel->width());
        // One character per button in the order of the enumeration, 1 for enabled. Position 0 is
        // play and position 1 is pause, so pausing turns those two round.
        auto enabled = [&] {
            std::string s;
            for (int b = 0; b < TMediaPlayerForm::btCount; ++b)
                s += form.Button(TMediaPlayerForm::TPlayerButton(b))->isEnabled() ? '1' : '0';
            return s;
        };
        EXPECT_EQ(enabled(), "01100001");  // pause, stop, eject
        form.show();
        form.Click(TMediaPlayerForm::btPause);
        EXPECT_EQ(enabled(), "10111111");
        form.Click(TMediaPlayerForm::btPlay);
        EXPECT_EQ(enabled(), "01100001");
        form.Click(TMediaPlayerForm::btStop);
        // Stop also closes the window.
        EXPECT_FALSE(form.isVisible());
    }
    EXPECT_TRUE(ui.Prompts().empty());

    const std::string bogus = scratch.Write("notes.wav", "these are not sounds");
    {
        TMediaPlayerForm form;
        EXPECT_FALSE(form.Play(bogus));
    }
    // Done before the fatal check below, which would leave the function while the global pointer
    // still referred to the local ui.
    SetUIServices(nullptr);
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].Type, mtError);
    // rfind with start 0 returns 0 exactly when the text begins with the given string.
    EXPECT_EQ(ui.Prompts()[0].Text.rfind("The multimedia subsystem is unable to play the file \"" + bogus + "\".\n", 0),
              0u);
    EXPECT_NE(ui.Prompts()[0].Text.find("\nThe Windows multimedia component might not be properly installed."),
              std::string::npos);
}

TEST(ObjectWindow, KeepsTheObjectAndAnswersCancelWhenUnchanged) {
    const std::string pdf = "%PDF-1.4 a stored object";
    datacursors::TBytesStream stream;
    stream.Write(pdf.data(), int64_t(pdf.size()));
    // Writing left the position at the end, so the stream is wound back before it is handed over.
    stream.SetPosition(0);
    TOleContainerForm form;
    form.SetStream(stream);
    EXPECT_FALSE(form.InsertObjectItem->isEnabled());
    // No file name is passed, so the extension comes from the leading bytes of the object.
    EXPECT_EQ(ObjectFileExtension(form.Object()), ".pdf");
    form.SaveAndExit();
    // Rejected tells the caller there is nothing to store; after the deletion the same call
    // answers Accepted, even though the object is now empty.
    EXPECT_EQ(form.result(), QDialog::Rejected);
    form.DeleteObject();
    EXPECT_TRUE(form.Object().empty());
    form.SaveAndExit();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace tarvik
