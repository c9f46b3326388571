// Table maintenance: deleting the rows of a key, orphaned rows in and outside the project
// database, the dBase upgrade from a file ogr2ogr wrote, CSV and comma-text exports against
// golden files and python3's csv reader, and record printing on a recording printer.
#include "TableTestSupport.h"

#include "features/GeoFeature.h"
#include "platform/os/Printers.h"
#include "support/NullCanvas.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"


namespace tarvik::features_test {
namespace {

using enum TFeatureType5;


std::string Golden(const std::string& Name) {
    return FileText(FixturePath("features/tables/") + Name);
}

class TableMaintenanceTest : public TTableProjectTest {};

TEST_F(TableMaintenanceTest, KeysAreBareOnlyWhenTheyAreNumbersOfANumericColumn) {
    TMapTable* typed = ParcelTable("Typed", "parcels", "ParcelId");
    typed->Fields()->Add("ParcelId", TFieldType::ftInteger, 0);
    TMapTable* text = ParcelTable("Text", "parcels", "Code");
    text->Fields()->Add("Code", TFieldType::ftString, 20);
    TMapTable* bare = ParcelTable("Bare", "parcels", "ParcelId");
    const std::string head = "DELETE FROM \"parcels\" WHERE ";
    struct Case {
        TMapTable* table;
        std::string key, condition;
    } cases[] = {
        {typed, "0042", "\"ParcelId\"=0042"},
        {typed, "-5", "\"ParcelId\"=-5"},
        {typed, "1 OR 1=1", "\"ParcelId\"='1 OR 1=1'"},
        {typed, "12abc", "\"ParcelId\"='12abc'"},
        {typed, "1e5", "\"ParcelId\"='1e5'"},
        {typed, "3.", "\"ParcelId\"='3.'"},
        {text, "0042", "\"Code\"='0042'"},
        {text, "O'Brien", "\"Code\"='O''Brien'"},
        {bare, "0042", "\"ParcelId\"=0042"},
        {bare, "A7", "\"ParcelId\"='A7'"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.table->DeleteRecordsSQL(c.key), head + c.condition) << c.key;
    EXPECT_EQ(bare->DeleteRecordsSQL(""), "");

    typed->DeleteRecords("1 OR 1=1");
    text->DeleteRecords("012");
    typed->DeleteRecords("12");
    EXPECT_EQ(sqlite_test::Shell((FDir / "parcels.db").string(), "SELECT group_concat(ParcelId) FROM parcels;"),
              "2,3,15,16\n");
}

TEST_F(TableMaintenanceTest, OrphansOfAProjectTableAreCountedAskedForAndDeleted) {
    TSQLConnection* db = ProjectConnection();
    db->Execute("CREATE TABLE masters (Id INTEGER)");
    db->Execute("INSERT INTO masters VALUES (1), (2), (NULL)");
    db->Execute("CREATE TABLE details (MasterId INTEGER, Kind TEXT)");
    db->Execute("INSERT INTO details VALUES (1, 'a'), (3, 'a'), (4, 'b'), (3, 'b')");
    TMapTable* details = Project->MasterTables()->New("Details");
    details->SetTableName("details");
    details->SetIndexFieldNames("MasterId");
    details->SetMasterFields("masters.Id");
    EXPECT_EQ(details->CountOrphaned(), 3) << "a NULL master key does not hide the orphans";

    FUI.AnswerMessage(mrNo);
    details->DeleteOrphanedDlg();
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "3 orphaned rows found. Do you wish to delete them?");
    EXPECT_EQ(details->CountOrphaned(), 3);

    details->SetFilter("Kind = 'a'");
    FUI.ClearPrompts();
    FUI.AnswerMessage(mrYes);
    details->DeleteOrphanedDlg();
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "1 orphaned row found. Do you wish to delete it?");
    EXPECT_EQ(Sql("SELECT group_concat(MasterId || Kind) FROM details;"), "1a,4b,3b\n");

    details->SetFilter("");
    details->DeleteOrphaned();
    EXPECT_EQ(Sql("SELECT group_concat(MasterId || Kind) FROM details;"), "1a\n");
    FUI.ClearPrompts();
    details->DeleteOrphanedDlg();
    EXPECT_TRUE(FUI.Prompts().empty()) << "nothing to ask about";

    TMapTable* nested = details->DetailTables()->New("Nested");
    nested->SetTableName("details");
    nested->SetIndexFieldNames("MasterId");
    nested->SetMasterFields("masters.Id");
    EXPECT_EQ(nested->CountOrphaned(), -1) << "a table below another table never deletes orphans";
}

TEST_F(TableMaintenanceTest, OrphansOfAnOutsideTableAreFoundThroughTheFeatureKeys) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    SaveLine(roads, {{0, 0}, {1, 1}}, "R1");
    SaveLine(roads, {{0, 0}, {2, 1}}, "R2");
    TMapTable* parcels = roads->DetailTables()->New("Parcels");
    parcels->SetDatabaseName("Parcels");
    parcels->SetTableName("parcels");
    parcels->SetIndexFieldNames("RoadKey");
    parcels->SetMasterFields("features.Key1");
    EXPECT_EQ(parcels->CountOrphaned(), 2) << "R3 and the row without a key";
    parcels->DeleteOrphaned();
    EXPECT_EQ(sqlite_test::Shell((FDir / "parcels.db").string(), "SELECT group_concat(ParcelId) FROM parcels;"),
              "1,2,3,12\n");
}

TEST_F(TableMaintenanceTest, ADBaseTableMovesIntoTheProjectDatabase) {
    std::filesystem::copy_file(FixturePath("features/tables/gauges.dbf"), FDir / "gauges.dbf");
    TMapDatabase* files = Project->Databases()->Add();
    files->SetDatabaseEngine(TDatabaseEngine::deDBF);
    files->SetDatabaseName("Files");
    files->SetRelativePath(".");
    auto fileTable = [&](const std::string& name) {
        TMapTable* t = Project->MasterTables()->New(name);
        t->SetDatabaseName("Files");
        t->SetTableName("gauges.dbf");
        return t;
    };
    TMapTable* gauges = fileTable("Gauges");
    gauges->UpgradeDBF();
    EXPECT_EQ(gauges->TableName, "gauges");
    EXPECT_EQ(gauges->Database(), Project->ProjectDB());
    EXPECT_EQ(Sql("SELECT Count(*), Sum(GaugeId), Max(Level) FROM gauges; SELECT Name FROM gauges WHERE GaugeId=1500;"),
              "1500|1125750|375.0\nGauge 1500\n");
    std::vector<std::string> imported;
    for (const std::string& line : Busy.Lines)
        if (line.find("Imported") != std::string::npos) imported.push_back(line);
    EXPECT_EQ(imported, std::vector<std::string>{"chat Imported 1000 rows."});
    EXPECT_NE(std::find(Busy.Lines.begin(), Busy.Lines.end(), "start Importing gauges.dbf..."), Busy.Lines.end());

    // The table exists now: a second upgrade fails and leaves its table on the dBase file.
    TMapTable* again = fileTable("Again");
    EXPECT_THROW(again->UpgradeDBF(), Exception);
    EXPECT_EQ(again->TableName, "gauges.dbf");
    EXPECT_EQ(Sql("SELECT Count(*) FROM gauges;"), "1500\n");
}

class TableExportTest : public TableMaintenanceTest {
protected:
    void SetUp() override {
        TableMaintenanceTest::SetUp();
        TSQLConnection* db = ProjectConnection();
        db->Execute("CREATE TABLE notes (Id INTEGER, Name TEXT, Note TEXT, Secret TEXT)");
        db->Execute("INSERT INTO notes VALUES (1, 'plain', 'two words', 's1'), (2, 'a,b', 'say \"hi\"', 's2'), "
                    "(3, '', 'line1' || char(10) || 'line2', 's3'), (4, 'x', NULL, 's4')");
        Notes = Project->MasterTables()->New("Notes");
        Notes->SetTableName("notes");
        Notes->SetIndexFieldNames("Id");
        Notes->Fields()->Add("Id", TFieldType::ftInteger, 0)->SetDisplayLabel("Number");
        Notes->Fields()->Add("Name", TFieldType::ftString, 20);
        Notes->Fields()->Add("Note", TFieldType::ftString, 40);
        Notes->Fields()->Add("Secret", TFieldType::ftString, 10)->SetHidden(true);
    }
    // The rows python3's csv module reads from each file, as JSON lines; empty without python3.
    // The system's interpreter is preferred: version-manager shims take seconds to start.
    static std::string PythonRows(const std::vector<std::string>& Files) {
        const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        std::string cmd = python + " -c \"import csv, json, sys\n"
                                   "for name in sys.argv[1:]: "
                                   "print(json.dumps(list(csv.reader(open(name, newline='', encoding='utf-8')))))\"";
        for (const std::string& f : Files) cmd += " '" + f + "'";
        std::string out;
        if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            pclose(p);
        }
        return out;
    }
    TMapTable* Notes = nullptr;
};

TEST_F(TableExportTest, CSVAndCommaTextMatchTheGoldenFilesAndReadBack) {
    const std::string csv = (FDir / "notes.csv").string(), sdf = (FDir / "notes.sdf").string();
    ASSERT_TRUE(Notes->ExportCSV(csv, true));
    ASSERT_TRUE(Notes->ExportSDF(sdf, true));
    EXPECT_EQ(FileText(csv), Golden("export.csv"));
    EXPECT_EQ(FileText(sdf), Golden("export.sdf"));
    const std::string csvCopy = csv + ".kept", sdfCopy = sdf + ".kept";
    std::filesystem::copy_file(csv, csvCopy);
    std::filesystem::copy_file(sdf, sdfCopy);
    // A line whose only value is empty is written as two quotes; no header without FieldNames.
    Notes->Fields()->GetByName("Id")->SetHidden(true);
    Notes->Fields()->GetByName("Note")->SetHidden(true);
    ASSERT_TRUE(Notes->ExportSDF(sdf, false));
    EXPECT_EQ(FileText(sdf), Golden("export-one-column.sdf"));

    TMapTable* missing = Project->MasterTables()->New("Missing");
    missing->SetTableName("no_such_table");
    missing->IgnoreErrors = true;
    EXPECT_FALSE(missing->ExportCSV((FDir / "none.csv").string(), true));
    EXPECT_FALSE(std::filesystem::exists(FDir / "none.csv"));

    const std::string rows = R"([["Number", "Name", "Note"], ["1", "plain", "two words"], ["2", "a,b", "say \"hi\""], )"
                             R"(["3", "", "line1\nline2"], ["4", "x", ""]])";
    // Read back by an independent reader (the first two exports were kept aside).
    const std::string read = PythonRows({csvCopy, sdfCopy});
    if (read.empty()) GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(read, rows + "\n" + rows + "\n");
}

// ---- printing ----

// Text is |Font.Height| / 2 pixels per byte wide and |Font.Height| high.
class TRecordingPrintCanvas : public TNullCanvas {
public:
    struct TText {
        int32_t X, Y, Size, Weight;
        std::string Text;
    };
    std::vector<TText> Texts;
    TRecordingPrintCanvas() : TNullCanvas(600, 300, 72) {}
    void TextOut(int32_t x, int32_t y, std::string_view text) override {
        Texts.push_back({x, y, std::abs(Font.Height), Font.Weight, std::string(text)});
    }
    TSize TextExtent(std::string_view text) override {
        return {static_cast<int32_t>(text.size()) * std::abs(Font.Height) / 2, std::abs(Font.Height)};
    }
};

// A printer whose documents are kept as the texts of their one page.
class TRecordingPrinter : public TPrinter {
public:
    struct TDocument {
        std::string Title;
        std::vector<TRecordingPrintCanvas::TText> Texts;
        bool Aborted = false;
    };
    std::vector<TDocument> Documents;
    std::string PrinterName() const override { return "recorder"; }
    void BeginDoc() override {
        FCanvas.Texts.clear();
        FPrinting = true;
    }
    void EndDoc() override { Finish(false); }
    void NewPage() override {}
    void Abort() override { Finish(true); }
    bool Printing() const override { return FPrinting; }
    bool Aborted() const override { return !Documents.empty() && Documents.back().Aborted; }
    int32_t PageNumber() const override { return 1; }
    TCanvas* Canvas() override { return &FCanvas; }
    int32_t PaperCode() const override { return DMPAPER_A4; }
    void SetPaperCode(int32_t) override {}
    TPrinterOrientation Orientation() const override { return poPortrait; }
    void SetOrientation(TPrinterOrientation) override {}
    int32_t PageWidth() const override { return 600; }
    int32_t PageHeight() const override { return 300; }
    int32_t PhysicalWidth() const override { return 600; }
    int32_t PhysicalHeight() const override { return 300; }
    int32_t PhysicalOffsetX() const override { return 0; }
    int32_t PhysicalOffsetY() const override { return 0; }
    int32_t PixelsPerInchX() const override { return 72; }
    int32_t PixelsPerInchY() const override { return 72; }

private:
    void Finish(bool aborted) {
        Documents.push_back({Title, FCanvas.Texts, aborted});
        FPrinting = false;
    }
    TRecordingPrintCanvas FCanvas;
    bool FPrinting = false;
};

class TablePrintTest : public TableExportTest {
protected:
    void SetUp() override {
        TableExportTest::SetUp();
        SetPrinter(&Printer);
    }
    void TearDown() override {
        SetPrinter(nullptr);
        TableExportTest::TearDown();
    }
    TRecordingPrinter Printer;
};

TEST_F(TablePrintTest, ARecordPrintsItsVisibleFieldsBesideTheirLabels) {
    TTableDataset* rows = Notes->GetAllRecords();
    ASSERT_NE(rows, nullptr);
    rows->SetRecNo(1);
    // Margins of 10 mm at 72 pixels per inch: 28 pixels.
    ASSERT_TRUE(Notes->PrintRecord("Note 2", 10, 10, 10, 10, *rows));
    ASSERT_EQ(Printer.Documents.size(), 1u);
    const auto& texts = Printer.Documents[0].Texts;
    using T = TRecordingPrintCanvas::TText;
    // Title: 12 points bold, centred: (544 - 6 * 6) / 2 + 28. Fields at 10 points, 15 pixels
    // apart; the label column is "Number" (30 pixels), values start at 28 + 30 + 5.
    const std::vector<T> expected = {
        {282, 28, 12, 700, "Note 2"},  {28, 64, 10, 700, "Number"}, {63, 64, 10, 400, "2"},
        {28, 79, 10, 700, "Name"},     {63, 79, 10, 400, "a,b"},    {28, 94, 10, 700, "Note"},
        {63, 94, 10, 400, "say \"hi\""},
    };
    ASSERT_EQ(texts.size(), expected.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].Text, expected[i].Text);
        EXPECT_EQ(texts[i].X, expected[i].X) << texts[i].Text;
        EXPECT_EQ(texts[i].Y, expected[i].Y) << texts[i].Text;
        EXPECT_EQ(texts[i].Size, expected[i].Size) << texts[i].Text;
        EXPECT_EQ(texts[i].Weight, expected[i].Weight) << texts[i].Text;
    }
}

TEST_F(TablePrintTest, ARecordThatDoesNotFitPrintsSmallerOrNotAtAll) {
    for (int i = 0; i < 9; ++i) Notes->Fields()->Add("Extra" + std::to_string(i), TFieldType::ftString, 10)->SetCustomField(true);
    TSQLConnection* db = ProjectConnection();
    std::string columns;
    for (int i = 0; i < 9; ++i) db->Execute("ALTER TABLE notes ADD COLUMN Extra" + std::to_string(i) + " TEXT");
    for (int i = 0; i < 9; ++i) Notes->Fields()->GetByName("Extra" + std::to_string(i))->SetCustomField(false);
    TTableDataset* rows = Notes->GetAllRecords();
    ASSERT_NE(rows, nullptr);
    // 12 lines of 1.5 x (base - 1) pixels from 113 (40 mm) must stay above 272: base 10 fits.
    ASSERT_TRUE(Notes->PrintRecord("", 10, 40, 10, 10, *rows));
    ASSERT_GE(Printer.Documents.size(), 2u);
    for (size_t i = 0; i + 1 < Printer.Documents.size(); ++i) EXPECT_TRUE(Printer.Documents[i].Aborted);
    EXPECT_FALSE(Printer.Documents.back().Aborted);
    EXPECT_EQ(Printer.Documents.size(), 2u);
    EXPECT_EQ(Printer.Documents.back().Texts.front().Size, 9);
    EXPECT_LE(Printer.Documents.back().Texts.back().Y, 272);

    Printer.Documents.clear();
    EXPECT_FALSE(Notes->PrintRecord("", 10, 120, 10, 10, *rows)) << "no room even at 5 points";
    EXPECT_EQ(Printer.Documents.size(), 7u);
    for (const auto& d : Printer.Documents) EXPECT_TRUE(d.Aborted);

    Printer.Documents.clear();
    Notes->PrintCDS("All", 10, 10, 10, 10, *rows);
    EXPECT_EQ(std::count_if(Printer.Documents.begin(), Printer.Documents.end(), [](const auto& d) { return !d.Aborted; }), 4)
        << "every record its own document";
}

}  // namespace
}  // namespace tarvik::features_test
