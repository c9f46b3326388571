// The table content over a project of three pipes (P1 and P2 with a works record, P3 without)
// and a master table of streets: the record card of one selected pipe, the grid of two, the
// empty box of none, the font shrinking in a narrow box, the kept picture that spares the
// database, a failed fetch that keeps the table, and a printed grid read back with pdftotext.
#include "layout/MapContent.h"

#include "data/SQLiteConnection.h"
#include "drawing/Selections.h"
#include "features/MapTable.h"
#include "layout/FloatingObjects.h"
#include "layout/PagePrinting.h"
#include "layout/PrintFrames.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtPrinter.h"
#include "platform/rtl/SysUtils.h"
#include "support/NullCanvas.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"
#include "support/TestPrinter.h"

#include "drawing/ViewProjectFixture.h"

#include <QImage>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// What a drawing wrote: each text with its rectangle and whether it was bold.
struct TDrawnCells {
    std::vector<std::string> Texts;
    std::vector<TRect> Rects;
    std::vector<bool> Bold;
};

// Text cells |Font.Height| pixels high and half as wide per character, one line each; records
// every text drawn with its rectangle.
class TTableCellCanvas : public TNullCanvas {
public:
    TTableCellCanvas() : TNullCanvas(2000, 2000) {}
    TSize TextExtent(std::string_view Text) override {
        const int32_t cell = std::abs(Font.Height);
        return {static_cast<int32_t>(Text.size()) * (cell / 2), cell};
    }
    int32_t DrawText(std::string_view Text, TRect& R, uint32_t Flags) override {
        const TSize size = TextExtent(Text);
        if (Flags & dtCalcRect) {
            if (!(Flags & dtWordBreak)) R.Right = R.Left + size.cx;
            R.Bottom = R.Top + size.cy;
        } else {
            Drawn.Texts.emplace_back(Text);
            Drawn.Rects.push_back(R);
            Drawn.Bold.push_back(Font.Weight >= 700);
        }
        return size.cy;
    }
    TDrawnCells Drawn;
};

// Counts the fetches of the works table SQLite runs on a handle.
struct TWorksFetches {
    explicit TWorksFetches(sqlite3* Handle) : Handle(Handle) {
        sqlite3_trace_v2(Handle, SQLITE_TRACE_STMT, &TWorksFetches::Trace, this);
    }
    ~TWorksFetches() { sqlite3_trace_v2(Handle, 0, nullptr, nullptr); }
    static int Trace(unsigned, void* Context, void*, void* Text) {
        const char* sql = static_cast<const char*>(Text);
        if (sql && StartsText("SELECT", sql) && std::strstr(sql, "pipe_works")) ++static_cast<TWorksFetches*>(Context)->Count;
        return 0;
    }
    sqlite3* Handle;
    int Count = 0;
};

class InsetTableTest : public drawing_test::TViewProjectTest {
protected:
    InsetTableTest() : TViewProjectTest(TDRect(0, 0, 400, 300)) {}
    void SetUp() override {
        TViewProjectTest::SetUp();
        Target->SetActiveView(View);
        Pipes = NewClass("Pipes", {TFeatureType5::ft5Lines});
        for (const char* key : {"P1", "P2", "P3"}) Ids[key] = SaveLine(Pipes, {{0, 0}, {10, 10}}, key);
        Sql("CREATE TABLE pipe_works (FeatureId INTEGER, Contractor TEXT, Material INTEGER, Year INTEGER, Remarks TEXT);"
            "INSERT INTO pipe_works VALUES (" + std::to_string(Ids["P1"]) + ", 'Ann', 2, 2019, 'none');"
            "INSERT INTO pipe_works VALUES (" + std::to_string(Ids["P2"]) + ", 'Bo Lind', 1, 1987, 'leaks');"
            "CREATE TABLE streets (Name TEXT, Kind TEXT);"
            "INSERT INTO streets VALUES ('Harbour Road', 'main road'), ('Mill Lane', 'lane'),"
            " ('Station Street', 'street');");
        Works = Pipes->DetailTables()->New("Works");
        Works->SetTableName("pipe_works");
        Works->SetIndexFieldNames("FeatureId");
        Works->SetMasterFields("FeatureId");
        Works->Fields()->Add("FeatureId", TFieldType::ftInteger, 0)->SetHidden(true);
        Works->Fields()->Add("Contractor", TFieldType::ftString, 40)->SetDisplayLabel("Done by");
        TMapTableField* material = Works->Fields()->Add("Material", TFieldType::ftInteger, 0);
        TStringList codes, names;
        codes.SetCommaText("1,2");
        names.SetCommaText("\"Cast iron\",PVC");
        material->SetLookupListKeys(&codes);
        material->SetLookupListValues(&names);
        Works->Fields()->Add("Year", TFieldType::ftInteger, 0);
        TMapTableField* remarks = Works->Fields()->Add("Remarks", TFieldType::ftString, 40);
        remarks->SetDisplayLabel("Remarks of the site engineer");
        remarks->SetDisplayLabelOnly(true);
        Streets = Project->MasterTables()->New("Streets");
        Streets->SetTableName("streets");
        Holder = Project->FloatingObjects()->New(TInsetTable::StaticClassInfo().ClassName());
        Table = dynamic_cast<TInsetTable*>(Holder->Content());
        ASSERT_NE(Table, nullptr);
    }
    void Select(const std::vector<std::string>& Keys) {
        Target->Selections().Clear();
        for (const std::string& k : Keys) Target->Selections().Entities().Add(Pipes, Ids.at(k));
    }
    // Draws straight onto a recording canvas, as when printing.
    TDrawnCells PrintInto(const TRect& R) {
        TTableCellCanvas canvas;
        FPage.Printing = true;
        Table->DrawContent(&FPage, Target.get(), &canvas, R);
        FPage.Printing = false;
        return canvas.Drawn;
    }

    std::map<std::string, int64_t> Ids;
    TGeoFeature* Pipes = nullptr;
    TMapTable *Works = nullptr, *Streets = nullptr;
    TFloatingObject* Holder = nullptr;
    TInsetTable* Table = nullptr;
};

TEST_F(InsetTableTest, DefaultsFindTheTableAndCopyWithinTheProject) {
    EXPECT_EQ(Table->BaseName, "Table");
    EXPECT_EQ(Table->TableId(), 0);
    EXPECT_DOUBLE_EQ(Table->TextSize(), 12.0);
    EXPECT_EQ(Table->Typeface(), "Arial");
    EXPECT_EQ(Table->TextBkColor(), KNoColor);
    EXPECT_EQ(Table->Table(), nullptr);
    EXPECT_EQ(Holder->DrawWidth(), 70);
    EXPECT_EQ(Holder->DrawHeight(), 15);
    EXPECT_EQ(Holder->DrawXOffsetType(), 22);
    EXPECT_EQ(Holder->DrawYOffsetType(), 22);
    EXPECT_EQ(Holder->LeftFrame(), 1);
    EXPECT_EQ(Holder->BottomFrame(), 1);
    EXPECT_EQ(Holder->FrameBkColor(), KColorWhite);

    // A class's detail table and a master table are both found by id.
    Table->SetTable(Works);
    EXPECT_EQ(Table->TableId(), Works->GetId());
    EXPECT_EQ(Table->Table(), Works);
    Table->SetTable(Streets);
    EXPECT_EQ(Table->Table(), Streets);
    Table->SetTable(nullptr);
    EXPECT_EQ(Table->TableId(), -1);

    Table->SetTable(Works);
    Table->SetTextSize(9);
    TFloatingObject* copy = Project->FloatingObjects()->New(TInsetTable::StaticClassInfo().ClassName());
    copy->Content()->Assign(Table);
    auto* same = dynamic_cast<TInsetTable*>(copy->Content());
    EXPECT_EQ(same->Table(), Works);
    EXPECT_DOUBLE_EQ(same->TextSize(), 9);
    // Another project's table id means nothing here.
    TProject* other = new TProject;
    TFloatingObject* foreign = other->FloatingObjects()->New(TInsetTable::StaticClassInfo().ClassName());
    foreign->Content()->Assign(Table);
    EXPECT_EQ(dynamic_cast<TInsetTable*>(foreign->Content())->TableId(), 0);
    EXPECT_DOUBLE_EQ(dynamic_cast<TInsetTable*>(foreign->Content())->TextSize(), 9);
    TProject::Release(other);
}

TEST_F(InsetTableTest, SelectionGivesCardGridOrEmptyBox) {
    Table->SetTable(Works);
    const TRect box{10, 20, 790, 400};
    // 12 pt at 4 pixels per millimetre: 17-pixel characters, 8 pixels wide.
    // The label column is as wide as the label-only "Remarks ..." pulls it: the average of the
    // four labels (376 / 4 = 94) plus a third of the way to the widest (224), 137; then two
    // bold blanks.
    const int32_t valueLeft = 10 + 137 + 16;
    struct TCase {
        std::vector<std::string> Keys;
        std::vector<std::string> Texts;
    };
    const std::vector<TCase> cases = {
        {{}, {}},
        {{"P1"}, {"Done by", "Ann", "Material", "PVC", "Year", "2019"}},
        // No works record: the labels with empty values.
        {{"P3"}, {"Done by", "Material", "Year"}},
        {{"P1", "P2"},
         {"FeatureId", "Contractor", "Material", "Year", "Remarks", std::to_string(Ids["P1"]), "Ann", "PVC", "2019",
          "none", std::to_string(Ids["P2"]), "Bo Lind", "Cast iron", "1987", "leaks"}},
    };
    for (const TCase& c : cases) {
        Select(c.Keys);
        const TDrawnCells canvas = PrintInto(box);
        EXPECT_EQ(canvas.Texts, c.Texts) << c.Keys.size() << " selected";
        for (size_t i = 0; i < canvas.Texts.size(); ++i) {
            const TRect& r = canvas.Rects[i];
            // Right and bottom are inclusive: a cell reaches one pixel past its column.
            EXPECT_TRUE(r.Left >= box.Left && r.Right <= box.Right + 1 && r.Top >= box.Top && r.Bottom <= box.Bottom)
                << canvas.Texts[i];
        }
        if (c.Keys.size() == 1) {
            for (size_t i = 0; i < canvas.Texts.size(); ++i) {
                const bool label = canvas.Bold[i];
                EXPECT_EQ(canvas.Rects[i].Left, label ? box.Left : valueLeft) << canvas.Texts[i];
            }
        }
    }
    EXPECT_EQ(Table->KeyList(), std::to_string(Ids["P1"]) + "," + std::to_string(Ids["P2"]));
    // The grid sizes the lookup column by what it shows ("Cast iron", 9 characters), not by
    // the stored code.
    ASSERT_EQ(Table->GridWidths().size(), 5u);
    EXPECT_EQ(Table->GridWidths()[2], 9 * 8);
    EXPECT_EQ(Table->GridCharHeight(), 17);
}

TEST_F(InsetTableTest, NarrowGridShrinksItsFontUntilTheWordsFit) {
    Table->SetTable(Streets);
    struct TCase {
        int32_t Width;
        bool Shrinks;
    };
    // Widest words: "Station" / "Street" over 7 and 6 characters of 8 pixels, a 24-pixel gap.
    for (const TCase& c : std::vector<TCase>{{400, false}, {90, true}, {40, true}}) {
        const TRect box{0, 0, c.Width, 300};
        const TDrawnCells canvas = PrintInto(box);
        ASSERT_EQ(canvas.Texts.size(), 2u + 3u * 2u) << c.Width;
        EXPECT_EQ(Table->GridCharHeight() < 17, c.Shrinks) << c.Width;
        EXPECT_GE(Table->GridCharHeight(), 1);
        for (size_t i = 0; i < canvas.Texts.size(); ++i)
            EXPECT_LE(canvas.Rects[i].Right, box.Right + 1) << c.Width << " " << canvas.Texts[i];
    }
}

// Columns as wide as their texts: on the real canvas no cell breaks onto a second line, so the
// last row ends where four single lines under the header end.
TEST_F(InsetTableTest, CellsOfColumnsThatFitStayOnOneLine) {
    Sql("UPDATE streets SET Kind = 'South America';");
    Table->SetTable(Streets);
    Table->SetTextSize(9);
    QImage image(500, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    TQtCanvas canvas(&image);
    Table->DrawContent(&FPage, Target.get(), &canvas, TRect{0, 0, 400, 300});
    int lowest = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) lowest = y;
    canvas.Font.Name = "Arial";
    canvas.Font.Height = -Table->GridCharHeight();
    const int line = canvas.TextHeight("A");
    ASSERT_GT(lowest, 0);
    EXPECT_LT(lowest, 4 * (line + line / 3)) << "line height " << line;
}

TEST_F(InsetTableTest, KeptPictureSparesTheDatabaseUntilSomethingChanges) {
    Table->SetTable(Works);
    auto* connection = dynamic_cast<TSQLiteConnection*>(Works->Connection());
    ASSERT_NE(connection, nullptr);
    TWorksFetches counter(connection->ConnectionH);
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    TQtCanvas canvas(&image);
    TRect box{20, 20, 220, 120};
    struct TStep {
        const char* What;
        std::function<void()> Do;
        int Queries;
    };
    const std::vector<TStep> steps = {
        {"first drawing", [&] { Select({"P1", "P2"}); }, 1},
        {"repaint", [] {}, 0},
        {"box moved", [&] { box = TRect{40, 60, 240, 160}; }, 0},
        {"box resized", [&] { box.Right += 20; }, 1},
        {"one feature", [&] { Select({"P2"}); }, 1},
        {"same feature again", [&] { Select({"P2"}); }, 0},
        {"setting changed", [&] { Table->SetTextSize(10); }, 1},
        {"nothing selected", [&] { Select({}); }, 0},
        {"two again", [&] { Select({"P1", "P2"}); }, 1},
        // A print-out of another size fetches and renders straight onto the page; the screen
        // renders anew after it.
        {"printed, then drawn", [&] { PrintInto(TRect{0, 0, 400, 200}); }, 2},
    };
    for (const TStep& step : steps) {
        counter.Count = 0;
        step.Do();
        Table->DrawContent(&FPage, Target.get(), &canvas, box);
        EXPECT_EQ(counter.Count, step.Queries) << step.What;
    }
    // The kept picture shows the last rows: a drawing without a change paints the same pixels.
    Select({"P1"});
    image.fill(Qt::white);
    Table->DrawContent(&FPage, Target.get(), &canvas, box);
    const QImage first = image.copy();
    Sql("UPDATE pipe_works SET Contractor = 'Someone else';");
    image.fill(Qt::white);
    Table->DrawContent(&FPage, Target.get(), &canvas, box);
    EXPECT_TRUE(image == first);
}

TEST_F(InsetTableTest, FailedFetchIsShownKeepsTheTableAndIsTriedAgain) {
    Table->SetTable(Streets);
    Streets->SetTableName("streets_gone");
    const TRect box{0, 0, 400, 200};
    const TDrawnCells failed = PrintInto(box);
    EXPECT_FALSE(Table->FetchError().empty());
    EXPECT_EQ(Table->Table(), Streets) << "the table stays linked";
    EXPECT_TRUE(Table->Invalid());
    ASSERT_EQ(failed.Texts.size(), 1u);
    EXPECT_NE(failed.Texts[0].find("Cannot read \"Streets\""), std::string::npos) << failed.Texts[0];

    Streets->SetTableName("streets");
    const TDrawnCells again = PrintInto(box);
    EXPECT_TRUE(Table->FetchError().empty());
    ASSERT_FALSE(again.Texts.empty());
    EXPECT_EQ(again.Texts[0], "Name");
}

struct TTableWord {
    double XMin, YMin, XMax, YMax;
    std::string Text;
};

std::vector<TTableWord> TableWordsOf(const std::string& File) {
    const std::string bbox = RunTool("pdftotext -bbox '" + File + "' -");
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<TTableWord> words;
    for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
    return words;
}

void DrawNoMap(TDrawTarget&, TMapView&) {}

TEST_F(InsetTableTest, PrintedGridHasEveryCellInsideItsFrame) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const TDrawViewProc previous = SetDrawViewProc(&DrawNoMap);
    TPrintFrame* root = Project->PrintFrames()->Add();
    root->SetOffset(10);
    TPrintFrame* frame = root->ChildFrames()->Add();
    frame->SetAlignment(TAlign::alTop);
    frame->SetHeight(40);
    frame->SetContentType("TInsetTable");
    auto* printed = dynamic_cast<TInsetTable*>(frame->Content());
    ASSERT_NE(printed, nullptr);
    printed->SetTable(Streets);
    TPrintFrame* map = root->ChildFrames()->Add();
    map->SetAlignment(TAlign::alClient);
    map->SetContentType("TPrimaryMap");
    map->SetPrimaryMap(true);
    View->SetPrintFrame(root);

    TScratchFolder dir;
    const std::string file = dir.Path("table.pdf");
    {
        TQtPrinter printer(file, 300);
        TUseTestPrinter use(printer);
        PrintMapView(FPage, *Target, View);
    }
    // The frame's inside in points (printer pixels at 300 dpi).
    const TRect inside = frame->InsideRect;
    const double k = 72.0 / 300;
    std::string all;
    std::map<std::string, int> found;
    for (const TTableWord& w : TableWordsOf(file)) {
        all += w.Text + " ";
        ++found[w.Text];
        EXPECT_GE(w.XMin, inside.Left * k - 1) << w.Text;
        EXPECT_LE(w.XMax, inside.Right * k + 1) << w.Text;
        EXPECT_GE(w.YMin, inside.Top * k - 1) << w.Text;
        EXPECT_LE(w.YMax, inside.Bottom * k + 1) << w.Text;
    }
    for (const char* cell : {"Name", "Kind", "Harbour", "Road", "main", "road", "Mill", "Lane", "lane", "Station",
                             "Street", "street"})
        EXPECT_EQ(found[cell], 1) << cell << " in: " << all;
    SetDrawViewProc(previous);
}

}  // namespace
}  // namespace tarvik
