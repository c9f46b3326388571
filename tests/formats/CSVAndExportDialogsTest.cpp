// The CSV import window and the export option windows without windows: separators, decimals,
// encodings and DMS read as the user sets them, runs of Key1 into lines and polygons, several
// files at once; CSV export read back by Python's csv module; shapefile options proposing the
// attribute columns, refusing an empty name, and appending (checked by ogrinfo) or refusing an
// append that does not fit, the file left as it was.
#include "features/FeatureProjectFixture.h"
#include "formats/CSVImportDialog.h"
#include "formats/ExportOptionsDialogs.h"
#include "features/MapTable.h"
#include "formats/FeatureImport.h"
#include "formats/FormatsTestSupport.h"
#include "geometry/WKB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using formats_test::Command;
using formats_test::Fixtures;
using formats_test::Has;

const fs::path CSVFixtures = Fixtures / "imports";

std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CSVAndExportDialogsTest : public features_test::TFeatureProjectTest {
protected:
    void TearDown() override {
        SetImportDialogs({});
        LastCSVImport() = {};
        TFeatureProjectTest::TearDown();
    }
    std::string Copy(const std::string& name) {
        fs::copy_file(CSVFixtures / name, FDir / name, fs::copy_options::overwrite_existing);
        return (FDir / name).string();
    }
    void CopyShp(const std::string& stem, const std::string& as) {
        for (const char* ext : {".shp", ".shx", ".dbf"})
            fs::copy_file(CSVFixtures / (stem + ext), FDir / (as + ext), fs::copy_options::overwrite_existing);
    }
    // Label, key and WKT of the class's features, one line each, by FeatureId.
    std::string Features(TGeoFeature* f) {
        std::string out;
        for (const std::string& line : Lines(Sql("SELECT FeatureId FROM features WHERE FeatureClassId=" +
                                                 std::to_string(f->FeatureClassId()) + " ORDER BY FeatureId;"))) {
            auto wkb = f->GetWKB(std::stoll(line));
            out += Sql("SELECT IFNULL(Label,'') || '|' || IFNULL(Key1,'') FROM features WHERE FeatureId=" + line + ";");
            out.back() = '|';
            out += (wkb ? wkb->GetWKT() : std::string("none")) + "\n";
        }
        return out;
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> out;
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(text.substr(at, end - at));
        return out;
    }
    // A polygon class holding parcels.shp with its attributes name and owner, keyed by name.
    TGeoFeature* Parcels() {
        TGeoFeature* f = NewClass("parcels", TFeatureTypes5{TFeatureType5::ft5Polygons});
        CopyShp("parcels", "parcels");
        TScheduledShpImport& s = *f->ScheduledShpImport();
        s.SetShapeFile((FDir / "parcels.shp").string());
        TStringList fields;
        fields.Add("name");
        fields.Add("owner");
        s.SetSelectedFields(&fields);
        s.SetKeyField("name");
        ImportFeatureShapefiles(*f);
        return f;
    }
    // What Python's csv module reads: the rows, cells joined by "|", numbers as floats.
    std::string PythonCsv(const std::string& file, char delim, char quote) {
        const std::string script =
            "import csv,sys\n"
            "def n(c):\n"
            "  try: return repr(float(c))\n"
            "  except ValueError: return c\n"
            "q=sys.argv[3]\n"
            "r=csv.reader(open(sys.argv[1],newline='',encoding='utf-8-sig'),delimiter=chr(int(sys.argv[2])),"
            "quotechar=(chr(int(q)) if q!='0' else None),quoting=(csv.QUOTE_MINIMAL if q!='0' else csv.QUOTE_NONE))\n"
            "for row in r: print('|'.join(n(c) for c in row))\n";
        std::ofstream(FDir / "read.py") << script;
        return Command("python3 '" + (FDir / "read.py").string() + "' '" + file + "' " + std::to_string(int(delim)) + " " +
                       std::to_string(int(quote)));
    }
};

TEST_F(CSVAndExportDialogsTest, FilesReadAsTheDialogIsSet) {
    struct Case {
        const char* File;
        std::function<void(TCSVImportDialogModel&)> Set;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {"semicolon.csv",
         [](TCSVImportDialogModel& m) {
             m.SetFieldDelim(";");
             m.SetDecimal(",");
             m.Easting() = "X";
             m.Northing() = "Y";
             m.Label = "Name";
         },
         "North||POINT (10.5 20.25)\nSouth||POINT (11.5 21.25)\n"},
        {"utf16.csv",
         [](TCSVImportDialogModel& m) {
             m.SetEncoding("UTF-16");
             m.Easting() = "X";
             m.Northing() = "Y";
             m.Label = "Name";
         },
         "Ä||POINT (1 2)\nÖ||POINT (3 4)\n"},
        {"dms.csv",
         [](TCSVImportDialogModel& m) {
             m.SetCoordType(TImportCoordType::ictDMS);
             m.Easting() = "Lon";
             m.Northing() = "Lat";
             m.Label = "Name";
         },
         "one||POINT (10.5 45.25)\ntwo||POINT (-1.5 -45.26)\n"},
        {"keyed.csv",
         [](TCSVImportDialogModel& m) {
             m.SetDataFormat(TImportDataFormat::idfTabularMultiPoint);
             m.Easting() = "X";
             m.Northing() = "Y";
             m.Key = "Key1";
         },
         "|A|POLYGON ((1 1, 10 1, 10 10, 1 1))\n|B|LINESTRING (5 5, 6 6)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        TGeoFeature* f = NewClass(c.File, TFeatureTypes5{TFeatureType5::ft5Points, TFeatureType5::ft5Lines,
                                                         TFeatureType5::ft5Polygons});
        f->ScheduledCSVImport()->SetCSV(Copy(c.File));
        TCSVImportDialogModel m(*f);
        c.Set(m);
        for (auto& a : m.Attributes) a.Checked = true;
        ASSERT_TRUE(m.Import());
        EXPECT_EQ(Features(f), c.Expected);
    }
}

TEST_F(CSVAndExportDialogsTest, PreviewFollowsTheSeparatorsAndGeometryPageRules) {
    TGeoFeature* f = NewClass("pts", TFeatureTypes5{TFeatureType5::ft5Points});
    f->ScheduledCSVImport()->SetCSV(Copy("semicolon.csv"));
    TCSVImportDialogModel m(*f);
    EXPECT_EQ(m.PreviewColumns, std::vector<std::string>{"X;Y;Name;Height"});
    m.SetFieldDelim(";");
    EXPECT_EQ(m.PreviewColumns, (std::vector<std::string>{"X", "Y", "Name", "Height"}));
    ASSERT_EQ(m.PreviewRows.size(), 2u);
    EXPECT_EQ(m.PreviewRows[1][2], "South");
    EXPECT_EQ(m.EastingItems(), m.PreviewColumns);

    m.OpenColumnNames();
    m.SetColumnNames({"E", "N", "Title", "H"});
    EXPECT_EQ(m.PreviewColumns, (std::vector<std::string>{"E", "N", "Title", "H"}));

    // Import without an easting column goes to the Geometry page.
    EXPECT_FALSE(m.Import());
    EXPECT_EQ(m.Page, TCSVImportDialogModel::pgGeometry);
    EXPECT_TRUE(m.ProjectedEnabled) << "a project that is not lat/lon offers its own coordinates";
    EXPECT_EQ(m.ProjectedCaption, "Non-earth");
    EXPECT_EQ(m.EastingAxis, "(Easting, X)");
    m.SetCoordType(TImportCoordType::ictDMSFields);
    EXPECT_EQ(m.EastingAxis, "(Geodetic longitude, Long)");
    EXPECT_EQ(m.NorthingAxis, "(Geodetic latitude, Lat)");

    m.SetDataFormat(TImportDataFormat::idfAttribsOnly);
    EXPECT_FALSE(m.CoordGroupShown || m.FieldsGroupShown);
    m.LeaveGeometry();
    EXPECT_FALSE(m.DoEmpty || m.DoInsert || m.DeleteUnmatched || m.EmptyEnabled || m.InsertEnabled);
    EXPECT_TRUE(m.DoMatch);
    m.SetDataFormat(TImportDataFormat::idfTabular);
    m.LeaveGeometry();
    EXPECT_TRUE(m.DoEmpty && m.DoInsert && m.EmptyEnabled);

    m.PickSource("Title");
    EXPECT_EQ(m.Key, "Title") << "the source column becomes Key1 while none is chosen";
}

TEST_F(CSVAndExportDialogsTest, SeveralFilesAtOnceAndCancel) {
    TGeoFeature* group = NewClass("csv", TFeatureTypes5{TFeatureType5::ft5Points});
    group->SetIsGroup(true);
    const std::vector<std::string> files = {Copy("keyed.csv"), Copy("dms.csv"), (FDir / "notes.doc").string()};
    TImportDialogs d;
    d.CSVImport = [](TCSVImportDialogModel& m, const std::string& title) {
        if (Has(title, "keyed")) {
            m.SetDataFormat(TImportDataFormat::idfTabularMultiPoint);
            m.Easting() = "X";
            m.Northing() = "Y";
            m.Key = "Key1";
        } else {
            m.SetCoordType(TImportCoordType::ictDMS);
            m.Easting() = "Lon";
            m.Northing() = "Lat";
        }
        return m.Import();
    };
    SetImportDialogs(d);
    ImportCSVFiles(*group->ChildFeatures(), files, nullptr);
    ASSERT_EQ(group->ChildFeatures()->Count(), 2);
    TGeoFeature* keyed = group->ChildFeatures()->GetItem(0);
    EXPECT_EQ(keyed->GetName(), "(imported CSV) keyed");
    EXPECT_EQ(keyed->GetAllowedTypes(), (TFeatureTypes5{TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons}));
    EXPECT_EQ(group->ChildFeatures()->GetItem(1)->GetAllowedTypes(), TFeatureTypes5{TFeatureType5::ft5Points});

    d.CSVImport = [](TCSVImportDialogModel&, const std::string& title) { return !Has(title, "dms"); };
    SetImportDialogs(d);
    EXPECT_THROW(ImportCSVFiles(*group->ChildFeatures(), files, nullptr), EAbort);
    EXPECT_EQ(group->ChildFeatures()->Count(), 2) << "the cancelled command leaves no class behind";
}

// One file into an existing class: its rows come in once, and the separators chosen preset the
// next import.
TEST_F(CSVAndExportDialogsTest, OneFileIntoAClassAndTheNextStartsFromItsChoices) {
    TGeoFeature* f = NewClass("pts", TFeatureTypes5{TFeatureType5::ft5Points});
    std::vector<std::string> shown;
    TImportDialogs d;
    d.CSVImport = [&](TCSVImportDialogModel& m, const std::string& title) {
        shown.push_back(title + " " + m.FieldDelim + m.Decimal);
        m.SetFieldDelim(";");
        m.SetDecimal(",");
        m.Easting() = "X";
        m.Northing() = "Y";
        return m.Import();
    };
    SetImportDialogs(d);
    const std::string file = Copy("semicolon.csv");
    ImportCSVDlg(*f, file);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features WHERE FeatureClassId=" + std::to_string(f->FeatureClassId()) + ";"), "2\n");
    TGeoFeature* next = NewClass("next", TFeatureTypes5{TFeatureType5::ft5Points});
    ImportCSVDlg(*next, file);
    EXPECT_EQ(shown, (std::vector<std::string>{file + " ,.", file + " ;,"}));

    d.CSVImport = [](TCSVImportDialogModel&, const std::string&) { return false; };
    SetImportDialogs(d);
    EXPECT_THROW(ImportCSVDlg(*f, file), EAbort);
    EXPECT_THROW(CSVImportOptionsDlg(*f), EAbort);
}

TEST_F(CSVAndExportDialogsTest, CSVExportReadBackByPython) {
    TGeoFeature* f = Parcels();
    TGeoFeature* points = NewClass("wells", TFeatureTypes5{TFeatureType5::ft5Points});
    points->ScheduledCSVExport()->SetAllCoords(true);
    TCSVExportOptionsModel pm(*points);
    EXPECT_FALSE(pm.AllCoordsEnabled || pm.AllCoords) << "a class of points has no vertices to list";

    struct Case {
        const char *Delim, *Quote;
        bool AllCoords;
        std::vector<std::string> Fields;
        char D, Q;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {",", "\"", false, {"name", "owner"}, ',', '"', "name|owner\nP1|Ann\nP2|Bob\n"},
        {"<Tab>", "<None>", false, {"owner"}, '\t', 0, "owner\nAnn\nBob\n"},
        {";", "'", true, {"Key1"}, ';', '\'', "Easting|Northing|Key1\n0.0|0.0|P1\n10.0|0.0|P1\n10.0|10.0|P1\n0.0|10.0|P1\n0.0|0.0|P1\n"
                                             "20.0|20.0|P2\n30.0|20.0|P2\n30.0|30.0|P2\n20.0|20.0|P2\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Delim);
        TCSVExportOptionsModel m(*f);
        EXPECT_TRUE(m.AllCoordsEnabled);
        m.SetAllCoords(c.AllCoords);
        if (c.AllCoords) {
            std::vector<std::string> offered;
            for (const auto& i : m.Fields) offered.push_back(i.Name);
            EXPECT_EQ(offered, (std::vector<std::string>{"FeatureId", "Key1", "Label", "Easting", "Northing", "Altitude",
                                                         "Measure"}));
        }
        for (auto& i : m.Fields) i.Checked = std::find(c.Fields.begin(), c.Fields.end(), i.Name) != c.Fields.end();
        m.FileEdit = (FDir / ("out" + std::to_string(++n) + ".csv")).string();
        m.FieldDelim = c.Delim;
        m.TextDelim = c.Quote;
        m.Export();
        EXPECT_EQ(PythonCsv(m.FileEdit, c.D, c.Q), c.Expected);
    }
    EXPECT_EQ(f->ScheduledCSVExport()->FieldDelim(), ';');
    EXPECT_EQ(f->ScheduledCSVExport()->TextDelim(), '\'');
}

TEST_F(CSVAndExportDialogsTest, ShapefileOptionsAndAppend) {
    TGeoFeature* f = Parcels();
    TShpExportOptionsModel first(*f);
    std::vector<std::string> checked = CheckedNames(first.Fields);
    EXPECT_EQ(checked, (std::vector<std::string>{"name", "owner"})) << "a first export proposes the attribute columns";
    EXPECT_GT(first.Fields.size(), checked.size());
    EXPECT_FALSE(first.AppendEnabled);

    first.FileEdit = "  ";
    EXPECT_FALSE(first.Export());
    EXPECT_EQ(FUI.Prompts().back().Text, "Please select an output file name for parcels");

    const fs::path out = FDir / "out.shp";
    first.FileEdit = out.string();
    first.DontRun = true;
    ASSERT_TRUE(first.Export());
    EXPECT_FALSE(fs::exists(out)) << "DontRun only stores";
    first.DontRun = false;
    ASSERT_TRUE(first.Export());
    auto count = [](const fs::path& file) {
        const std::string info = Command("ogrinfo -so -al '" + file.string() + "'");
        const size_t at = info.find("Feature Count: ");
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + 15));
    };
    EXPECT_EQ(count(out), 2);

    TShpExportOptionsModel again(*f);
    EXPECT_TRUE(again.AppendEnabled);
    again.Append = true;
    ASSERT_TRUE(again.Export());
    EXPECT_EQ(count(out), 4);
    EXPECT_EQ(fs::file_size(FDir / "out.shx"), 100u + 8 * 4);
    EXPECT_TRUE(Has(formats_test::OgrInfo(out.string()), "P2")) << formats_test::OgrInfo(out.string());
    EXPECT_FALSE(fs::exists(FDir / "out.appending-export.shp"));

    // Detail tables: an empty entry, then the class's tables; a table under another is listed
    // only when it has a key field and is linked to this class.
    TMapTable* owners = f->DetailTables()->New("Owners");
    owners->DetailTables()->New("Payments");
    f->ScheduledShpExport()->SetDetailTableId(owners->GetId());
    TShpExportOptionsModel detail(*f);
    EXPECT_EQ(detail.DetailTables, (std::vector<std::pair<std::string, int32_t>>{{"", 0}, {"Owners", owners->GetId()}}));
    EXPECT_EQ(detail.DetailIndex, 1);
    detail.DetailIndex = 0;
    detail.DontRun = true;
    ASSERT_TRUE(detail.Export());
    EXPECT_EQ(f->ScheduledShpExport()->DetailTableId(), 0) << "the empty entry exports no detail columns";

    // Appends that do not fit are refused by name; the file stays as it was.
    CopyShp("roadpts", "pts");
    struct Case {
        std::string File;
        std::vector<std::string> Fields;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {(FDir / "pts.shp").string(), {"name", "owner"}, "it holds point shapes, the export writes polygon shapes"},
        {out.string(), {"name"}, "field 2 is owner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        const fs::path shp(c.File);
        const std::string before = FileBytes(shp) + FileBytes(fs::path(c.File).replace_extension(".shx")) +
                                   FileBytes(fs::path(c.File).replace_extension(".dbf"));
        TShpExportOptionsModel m(*f);
        m.ChooseFile(c.File);
        ASSERT_TRUE(m.AppendEnabled);
        m.Append = true;
        for (auto& i : m.Fields) i.Checked = std::find(c.Fields.begin(), c.Fields.end(), i.Name) != c.Fields.end();
        try {
            m.Export();
            ADD_FAILURE() << "appended";
        } catch (const Exception& e) {
            EXPECT_TRUE(Has(e.Message(), c.Message)) << e.Message();
        }
        EXPECT_EQ(FileBytes(shp) + FileBytes(fs::path(c.File).replace_extension(".shx")) +
                      FileBytes(fs::path(c.File).replace_extension(".dbf")),
                  before);
    }
}

}  // namespace
}  // namespace tarvik
