// The export and import commands reaching the shapefile writer and reader through the
// registry: an export read back by ogrinfo, shapefiles imported into new classes, and the
// older exchange files read into the open project; refused imports, into new classes and into
// classes that hold rows, leaving the project as it was.
#include "core/Busy.h"
#include "data/SQLCursor.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/FeatureFileCommands.h"
#include "features/FeatureProjectFixture.h"
#include "features/MapTable.h"
#include "formats/ExchangeFileRoutines.h"
#include "formats/FormatsTestSupport.h"
#include "formats/FeatureImport.h"
#include "formats/ImportDialogs.h"
#include "formats/ImportTransaction.h"
#include "formats/CSVImportDialog.h"
#include "formats/E00Import.h"
#include "formats/ImportTableDialog.h"
#include "formats/NtfImport.h"
#include "formats/SdlImport.h"
#include "platform/os/Registry.h"
#include "platform/rtl/ComponentStream.h"
#include "features/ExchangeFiles.h"
#include "drawing/MapView.h"
#include "geometry/CompGeom.h"
#include "geometry/PointList.h"
#include "project/Project.h"
#include "project/MapDatabases.h"
#include "project/ProjectList.h"
#include "project/ScheduledEvents.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/RTree.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using formats_test::Fixtures;
using formats_test::OgrInfo;

class ExchangeFileRoutinesTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        SetSettingsStore(&Store);
        InstallFeatureFileRoutines();
        InstallExchangeFileRoutines();
    }
    void TearDown() override {
        while (Projects().Count() > FProjectsBefore) Projects().Delete(Projects().Count() - 1);
        SetExportFileDialog(nullptr);
        SetImportFileDialog(nullptr);
        SetImportDialogs({});
        SetImportTableWindow(nullptr);
        SetKeyFieldPicker(nullptr);
        ClearExchangeFileRegistry();
        SetSettingsStore(nullptr);
        TFeatureProjectTest::TearDown();
    }
    // Text written into the test's folder; its full name.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = (FDir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The project saved, its file as text but for the time of the save and the object id
    // counter (which only rises).
    std::string SavedMapText() {
        EXPECT_TRUE(Project->Save());
        std::ifstream in(MapPath(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream map(ObjectBinaryToText(bytes));
        std::string text;
        for (std::string line; std::getline(map, line);)
            if (line.find("ModifyDate") == std::string::npos && line.find("LastObjectId") == std::string::npos)
                text += line + "\n";
        return text;
    }
    TMemorySettingsStore Store;
    int FProjectsBefore = Projects().Count();
};

TEST_F(ExchangeFileRoutinesTest, ExportDlgWritesAShapefile) {
    TGeoFeature* roads = NewClass("Roads", {TFeatureType5::ft5Lines});
    SaveLine(roads, {{10, 20}, {30, 40}}, "R1");
    SaveLine(roads, {{1.5, 2.5}, {3.5, 4.5}, {5, 6}}, "R2");
    const std::string file = (FDir / "roads.shp").string();
    SetExportFileDialog([&](TFileDialogParams& p) {
        p.FilterIndex = 1;
        p.FileName = file;
        return true;
    });
    TEntityIterator it(roads, false);
    Project->ExportDlg(&it);
    const std::string info = OgrInfo(file);
    EXPECT_NE(info.find("LINESTRING (10 20,30 40)"), std::string::npos) << info;
    EXPECT_NE(info.find("LINESTRING (1.5 2.5,3.5 4.5,5 6)"), std::string::npos) << info;
}

TEST_F(ExchangeFileRoutinesTest, ImportDlgMakesAClassPerShapefile) {
    const std::string mixed = (Fixtures / "mixed.shp").string();
    SetImportFileDialog([&](TFileDialogParams& p) {
        p.Files = {mixed};
        return true;
    });
    Top()->ImportDlg(nullptr);
    TGeoFeature* imported = Top()->GetByName("(imported shp) mixed", false);
    ASSERT_NE(imported, nullptr);
    EXPECT_GT(imported->GetEntityCount(false), 0);
}

TEST_F(ExchangeFileRoutinesTest, ImportDlgReadsADrawingBesideAShapefile) {
    const int before = Top()->Count();
    SetImportFileDialog([&](TFileDialogParams& p) {
        p.Files = {(Fixtures / "mixed.shp").string(), (Fixtures / "cad" / "drawing.dxf").string()};
        return true;
    });
    Top()->ImportDlg(nullptr);
    EXPECT_NE(Top()->GetByName("(imported shp) mixed", false), nullptr);
    EXPECT_EQ(Top()->Count(), before + 2) << "the shapefile's class and the drawing's group";
    EXPECT_NE(FindEntityExporter(".kml"), nullptr);
    EXPECT_NE(FindFileImporter(".kmz"), nullptr);
}

TEST_F(ExchangeFileRoutinesTest, DrawingsGoOutAsDXFAndDesignFilesComeIn) {
    TGeoFeature* roads = NewClass("Roads", {TFeatureType5::ft5Lines});
    SaveLine(roads, {{10, 20}, {30, 40}}, "R1");
    const std::string file = (FDir / "roads.dxf").string();
    SetExportFileDialog([&](TFileDialogParams& p) {
        p.FilterIndex = 5;
        p.FileName = (FDir / "roads").string();
        return true;
    });
    TEntityIterator it(roads, false);
    Project->ExportDlg(&it);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(FUI.Prompts().empty()) << FUI.Prompts().front().Text;

    const int before = Top()->Count();
    SetImportFileDialog([&](TFileDialogParams& p) {
        p.Files = {(Fixtures / "cad" / "shapes.dgn").string()};
        return true;
    });
    Top()->ImportDlg(nullptr);
    EXPECT_EQ(Top()->Count(), before + 1) << "the design file's group";
}

// Records of 80-column text at their 1-based columns, ended as the last line of a record.
std::string TransferRecord(const std::vector<std::pair<size_t, std::string>>& Fields) {
    std::string r;
    for (const auto& [pos, text] : Fields) {
        if (r.size() < pos - 1) r.resize(pos - 1, ' ');
        r.replace(pos - 1, text.size(), text);
    }
    return r + "0%\n";
}

// A transfer file of one point class, Wells, holding one well.
std::string WellsTransfer() {
    return TransferRecord({{1, "05"}, {3, "0001"}, {37, "Wells\\"}}) +
           TransferRecord({{1, "07"}, {3, "SECTION1"}, {15, "00006"}, {21, "         1"}, {37, "         0"},
                           {47, "         0"}}) +
           TransferRecord({{1, "15"}, {3, "000001"}, {11, "000000"}, {17, "0001"}}) +
           TransferRecord({{1, "21"}, {3, "000001"}, {9, "2"}, {10, "0001"}, {14, "123456000500 "}}) + "\n";
}

// E00, SDL and NTF files go into the open project beside what it holds (the extension's case
// does not matter): no project is made, the project keeps its location and its own classes,
// and what was read is shown in the project's first view.
TEST_F(ExchangeFileRoutinesTest, ImportDlgReadsOlderExchangeFilesIntoTheOpenProject) {
    const std::string e00 = (FDir / "ROADS.E00").string();
    std::filesystem::copy_file(Fixtures / "old" / "roads.e00", e00);
    const std::string ntf = WellsTransfer();
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* cls;  // a class the import made (searched through the groups)
        int entities;
    };
    const Case cases[] = {
        {"an upper-case E00 file", {e00}, "ROADS", 2},
        {"two SDL files",
         {Write("a.sdl", "M,1,wells,0,1\n1,2\n"), Write("b.SDL", "L,1,road,0,2\n1,2\n3,4\nM,1,well,0,1\n1,2\n")},
         "Polylines",
         1},
        {"an NTF file", {Write("x.ntf", ntf)}, "Wells", 1},
    };
    TGeoFeature* own = NewClass("Own", {TFeatureType5::ft5Lines});
    SaveLine(own, {{1, 2}, {3, 4}}, "O1");
    const int projects = Projects().Count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetImportFileDialog([&](TFileDialogParams& p) {
            p.Files = c.files;
            return true;
        });
        const int displays = Project->Views()->Count() > 0
                                 ? static_cast<TMapView*>(Project->Views()->GetItem(0))->Displays()->Count()
                                 : 0;
        Top()->ImportDlg(nullptr);
        EXPECT_EQ(Projects().Count(), projects);
        TGeoFeature* cls = Top()->GetByName(c.cls, true);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->GetEntityCount(false), c.entities);
        if (Project->Views()->Count() > 0) {
            EXPECT_GT(static_cast<TMapView*>(Project->Views()->GetItem(0))->Displays()->Count(), displays);
        }
        EXPECT_EQ(Project->Location(), MapPath());
        ASSERT_EQ(Top()->GetByName("Own", false), own);
        EXPECT_EQ(own->GetEntityCount(false), 1);
    }
}

// The file dialog offers the older exchange files beside the rest; its patterns match names
// of any case (a filter the window applies case-sensitively would hide ROADS.E00).
TEST_F(ExchangeFileRoutinesTest, ImportDlgOffersEveryReader) {
    std::string filter;
    SetImportFileDialog([&](TFileDialogParams& p) {
        filter = p.Filter;
        return false;
    });
    Top()->ImportDlg(nullptr);
    for (const char* ext : {"*.e00", "*.sdl", "*.ntf", "*.mif", "*.dxf", "*.kmz"})
        EXPECT_NE(filter.find(ext), std::string::npos) << ext;
    for (const char* ext : {".e00", ".sdl", ".ntf", ".mif", ".dxf", ".kmz", ".shp", ".csv", ".gpx", ".fea", ".dgn", ".osm"})
        EXPECT_NE(FindFileImporter(ext), nullptr) << ext;
}

// The file dialog lists .txt files under "Comma Separated Values files": one chosen there beside
// a .csv reaches the CSV import with it, in the order chosen, and brings its rows in.
TEST_F(ExchangeFileRoutinesTest, ImportDlgTakesTextFilesAsCSV) {
    std::vector<std::string> asked;
    TImportDialogs dialogs;
    dialogs.CSVImport = [&](TCSVImportDialogModel& m, const std::string& File) {
        asked.push_back(std::filesystem::path(File).filename().string());
        m.Easting() = "X";
        m.Northing() = "Y";
        return m.Import();
    };
    SetImportDialogs(dialogs);
    const std::string wells = Write("wells.txt", "Name,X,Y\nW1,10,20\nW2,11,21\nW3,12,22\n");
    const std::string pumps = Write("pumps.csv", "Name,X,Y\nP1,1,2\n");
    std::string filter;
    SetImportFileDialog([&](TFileDialogParams& p) {
        filter = p.Filter;
        p.Files = {wells, pumps};
        return true;
    });
    Top()->ImportDlg(nullptr);
    EXPECT_NE(filter.find("Comma Separated Values files (*.csv;*.txt)|*.csv;*.txt|"), std::string::npos) << filter;
    EXPECT_EQ(asked, (std::vector<std::string>{"wells.txt", "pumps.csv"}));
    for (const auto& [name, rows] : {std::pair<const char*, int>{"(imported CSV) wells", 3}, {"(imported CSV) pumps", 1}}) {
        TGeoFeature* imported = Top()->GetByName(name, false);
        ASSERT_NE(imported, nullptr) << name;
        EXPECT_EQ(imported->GetEntityCount(false), rows) << name;
    }
}

// A file that cannot be read leaves nothing behind and its message goes to the user.
TEST_F(ExchangeFileRoutinesTest, ABadExchangeFileLeavesNothing) {
    const std::string bad = (FDir / "bad.e00").string();
    std::ofstream(bad) << "not an export file\n";
    const int before = Projects().Count();
    const int classes = Top()->Count();
    SetImportFileDialog([&](TFileDialogParams& p) {
        p.Files = {bad};
        return true;
    });
    try {
        Top()->ImportDlg(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("bad.e00 is not a valid E00 file"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Projects().Count(), before);
    EXPECT_EQ(Top()->Count(), classes);
    EXPECT_EQ(Project->Location(), MapPath());
}

void CollectClasses(TGeoFeatures* List, std::vector<TGeoFeature*>& Out);

// What cannot be taken away after a refusal is named with it: here the database refuses to
// delete the class the import made, and then a photograph database the import made is still
// being read when the import is refused.
TEST_F(ExchangeFileRoutinesTest, ARefusalNamesWhatCouldNotBeTakenAway) {
    auto* db = dynamic_cast<TTarvikSQLite*>(Project->ProjectDB()->SQLConnection());
    ASSERT_NE(db, nullptr);
    const std::string message = RaisedMessage([&] {
        ImportKeepingProject(Project, [&] {
            NewClass("Made", {TFeatureType5::ft5Lines});
            db->Execute("CREATE TEMP TRIGGER keep BEFORE DELETE ON m_classes BEGIN SELECT RAISE(ABORT, 'kept'); END");
            throw Exception("Cannot import x.osm: refused");
        });
    });
    db->Execute("DROP TRIGGER temp.keep");
    EXPECT_EQ(message, "Cannot import x.osm: refused\nThe project could not be brought back to how it was before the "
                       "import. Left of the import: the classes \"Made\".");

    const std::string photos = db->SidecarFileName(".db-jpg");
    ASSERT_FALSE(std::filesystem::exists(photos));
    std::unique_ptr<TSQLCursor> reading;
    const std::string inUse = RaisedMessage([&] {
        ImportKeepingProject(Project, [&] {
            db->AttachJPG();
            reading = db->GetCursor("SELECT 1 UNION ALL SELECT PhotoId FROM jpg.photographs");
            reading->Fetch();
            throw Exception("Cannot import x.gpx: refused");
        });
    });
    reading.reset();
    EXPECT_EQ(inUse, "Cannot import x.gpx: refused\nThe project could not be brought back to how it was before the "
                     "import. Left besides: the file " + photos + ".");
    db->DetachSidecar("jpg");
    std::filesystem::remove(photos);
}


// What a refused import must leave as it was: the classes in memory, the styles, the views'
// displays, the linked tables and the coordinate system with its units; the classes, tables
// and rows of the project database as another reader sees them; the files of the folder (the
// saved .map, the index files, the sidecar databases, what an import wrote beside its sources).
std::string ClassTreeText(TGeoFeatures* List, const std::string& Path) {
    std::string text;
    for (int i = 0; i < List->Count(); ++i) {
        TGeoFeature* f = List->GetItem(i);
        const std::string name = Path + "/" + f->GetName();
        text += name + " #" + std::to_string(f->FeatureClassId()) + " types " + std::to_string(f->AllowedTypesMask()) + "\n";
        text += ClassTreeText(f->ChildFeatures(), name);
    }
    return text;
}

std::string StyleTreeText(TNewStyles* List, const std::string& Path) {
    std::string text;
    for (int i = 0; List && i < List->Count(); ++i) {
        const std::string name = Path + "/" + List->GetItem(i)->GetName();
        text += name + "\n" + StyleTreeText(List->GetItem(i)->ChildStyles(), name);
    }
    return text;
}

// One refused file of each importer, refused after it made classes of its own (a refusal at
// the end of the file, or of its last file, after the files before it were committed), goes
// through the Import command into a project holding a class, a line and a style (the design
// file last, into a project of a coordinate system and no features): the project stays exactly
// as it was, in memory, in its database and in the files of its folder, and the refusal is
// named with the file and the line.
TEST_F(ExchangeFileRoutinesTest, ARefusedImportLeavesTheProjectAsItWas) {
    const auto copy = [&](const std::string& from, const std::string& to) {
        std::filesystem::copy_file(Fixtures / from, FDir / to, std::filesystem::copy_options::overwrite_existing);
        return (FDir / to).string();
    };
    const auto firstLines = [&](const std::string& from, int count) {
        std::ifstream in(Fixtures / from);
        std::string text, line;
        for (int i = 0; i < count && std::getline(in, line); ++i) text += line + "\n";
        return text;
    };
    std::string ntf = WellsTransfer();
    ntf.replace(ntf.find("123456000500"), 12, "12a456000500");
    const std::string pm = "<Placemark><name>p</name><Point><coordinates>1,2</coordinates></Point></Placemark>";
    struct Case {
        const char* what;
        std::function<std::vector<std::string>()> files;
        const char* refusal;  // a part of the message
    };
    const Case cases[] = {
        {"OpenStreetMap",
         [&] {
             return std::vector<std::string>{Write(
                 "bad.osm", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n"
                            "<node id=\"2\" lat=\"10\" lon=\"20\"/>\n<node id=\"1\" lat=\"10.1\" lon=\"20.1\"/>\n"
                            "<way id=\"10\"><nd ref=\"1\"/><nd ref=\"2\"/><tag k=\"highway\" v=\"footway\"/></way>\n"
                            "<way id=\"11\"><nd ref=\"1b\"/></way>\n</osm>\n")};
         },
         "'1b' is not a valid integer value"},
        // into a folder without photographs: none stay there
        {"GPX",
         [&] {
             return std::vector<std::string>{Write("bad.gpx", "<gpx>\n<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>\n"
                                                              "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"1\" "
                                                              "lon=\"3\"/></trkseg></trk>\n"
                                                              "<wpt lat=\"1e400\" lon=\"2\"><name>B</name></wpt></gpx>")};
         },
         "the coordinate at line 4 is not a finite number"},
        {"KML",
         [&] {
             return std::vector<std::string>{
                 Write("bad.kml", "<kml><Document><Folder><name>A</name>" + pm + pm +
                                      "<Placemark><name>q</name><Point>\n<coordinates>1e400,2</coordinates></Point>"
                                      "</Placemark></Folder></Document></kml>")};
         },
         "the coordinate at line 2 is not a finite number"},
        {"DXF",
         [&] {
             return std::vector<std::string>{Write("bad.dxf", "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\nA\n10\n1\n20\n2\n"
                                                              "0\nTEXT\n8\nA\n10\n0\n20\n0\n40\n1\n1\nhi\n"
                                                              "0\nLINE\n8\nB\n10\n0\n20\n0\n11\n1\n21\n0\n"
                                                              "0\nLINE\n8\nA\nten\n1\n")};
         },
         "'ten' is not a valid integer value"},
        {"MIF", [&] { return std::vector<std::string>{Write("bad.mif", "Version 300\nData\nPoint 1 2\nPline 2\n0 0\n1 1\nRegion 1\n  3\n0 0\n1 1\n")}; },
         "the file ends inside an object"},
        {"E00", [&] { return std::vector<std::string>{Write("bad.e00", firstLines("old/roads.e00", 30))}; },
         "the file ends inside a record of ROADS.AAT"},
        {"SDL",
         [&] {
             return std::vector<std::string>{Write("ok.sdl", "L,1,x,0,2\n1,2\n3,4\n"),
                                             Write("bad.sdl", "M,1,w,0,1\n1,2\nP,1,x,0,2\n1,2\n3;4\n")};
         },
         "coordinate line without a comma"},
        {"NTF", [&] { return std::vector<std::string>{Write("bad.ntf", ntf)}; }, "invalid coordinate"},
        // the first file (and its tables, one a DBF of its own, ROADS_BND) committed before
        // the second is refused (both from make_e00.py's roads.e00, the second its first 30 lines)
        {"two E00 files, the second cut",
         [&] {
             return std::vector<std::string>{copy("old/roads.e00", "roads.e00"),
                                             Write("cut.e00", firstLines("old/roads.e00", 30))};
         },
         "cut.e00, line 30: the file ends inside a record of ROADS.AAT"},
        // the user says yes to the table window of the .mid
        {"MIF with two Columns sections and a .mid",
         [&] {
             SetImportTableWindow([&](TImportTableLogic& Logic, const std::string&) {
                 Logic.DatabaseText = Project->ProjectDB()->GetName();
                 Logic.TableName = "rows";
                 return Logic.Button1Click();
             });
             Write("two.mid", "1,\"a\"\n");
             return std::vector<std::string>{Write("two.mif", "Version 300\nDelimiter \",\"\nColumns 1\n  id Integer\n"
                                                              "Columns 1\n  name Char(10)\nData\nPoint 1 2\n")};
         },
         "two.mif, line 5: a second Columns section (the columns were declared at line 3)"},
        // cancelled in the window of the second file, the first one imported
        {"CSV", [&] { return std::vector<std::string>{copy("imports/keyed.csv", "a.csv"), copy("imports/keyed.csv", "b.csv")}; },
         ""},
        {"shapefile",
         [&] {
             for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"}) copy(std::string("bad_parts") + ext, std::string("bad_parts") + ext);
             return std::vector<std::string>{copy("mixed.shp", "mixed.shp"), (FDir / "bad_parts.shp").string()};
         },
         "bad_parts"},
        // a photograph placed beyond the spatial index, into a folder without photographs
        {"JPEG", [&] { return std::vector<std::string>{copy("gpx/far.jpg", "far.jpg")}; },
         "far.jpg: the point (10, 4000000000) is outside the range of the spatial index"},
        // a block's copy refused after the drawing's own entities and the block were stored
        {"DXF insert",
         [&] {
             return std::vector<std::string>{
                 Write("insert.dxf",
                       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n10\n0\n20\n0\n0\nPOINT\n8\nA\n10\n1\n"
                       "20\n0\n0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\n10\n0\n20\n0\n11\n1\n"
                       "21\n0\n0\nINSERT\n8\nA\n2\nB\n10\n0\n20\n0\n0\nINSERT\n8\nA\n2\nB\n10\n0\n20\n0\n"
                       "41\n1e30\n42\n1\n0\nENDSEC\n0\nEOF\n")};
         },
         "(a point of the INSERT starting there)"},
        // the last case: into a project of a coordinate system and no features, whose units
        // the design file's header would set (far_feet.dgn: written by ogr2ogr, make-shapes.sh)
        {"DGN in feet",
         [&] {
             Top()->GetByName("Own", false)->Delete();
             Project->SetProjectionName("Transverse Mercator");
             EXPECT_TRUE(Project->Save());
             return std::vector<std::string>{copy("cad/far_feet.dgn", "far_feet.dgn")};
         },
         "far_feet.dgn: element 13 (a line string, at byte 9130) has the point (-1E16, 0), outside the range of the "
         "spatial index"},
    };
    TImportDialogs dialogs;
    dialogs.CSVImport = [](TCSVImportDialogModel& m, const std::string& File) {
        m.SetDataFormat(TImportDataFormat::idfTabularMultiPoint);
        m.Easting() = "X";
        m.Northing() = "Y";
        m.Key = "Key1";
        return File.find("b.csv") == std::string::npos && m.Import();
    };
    SetImportDialogs(dialogs);
    copy("mixed.shx", "mixed.shx");
    copy("mixed.dbf", "mixed.dbf");
    TGeoFeature* own = NewClass("Own", {TFeatureType5::ft5Lines});
    SaveLine(own, {{1, 2}, {3, 4}}, "O1");
    Project->NewStyles()->New("Own style");
    if (auto* db = dynamic_cast<TTarvikSQLite*>(Project->ProjectDB()->SQLConnection())) db->SyncRTree();
    const auto state = [&] {
        std::string text = ClassTreeText(Top(), "") + StyleTreeText(Project->NewStyles(), "") +
                           Project->Projection()->GetName() + " in " + Project->Projection()->GetUnitsName() + "\n";
        for (int i = 0; i < Project->MasterTables()->Count(); ++i)
            text += "table " + Project->MasterTables()->GetItem(i)->GetName() + "\n";
        // The files of the folder (those of the project, the sources and what an import wrote
        // beside them), but for the folder of the backups a save makes.
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(FDir))
            if (entry.path().filename() != ".backup") files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) text += "file " + f + "\n";
        for (int i = 0; i < Project->Views()->Count(); ++i)
            text += "view displays " + std::to_string(static_cast<TMapView*>(Project->Views()->GetItem(i))->Displays()->Count()) + "\n";
        // The ids drawn for the refused rows are not given again (no row holds them).
        const std::string tables = Sql("SELECT name FROM sqlite_master WHERE type='table' AND name<>'id_sequence' ORDER BY name;");
        text += Sql("SELECT ClassId, ParentClassId, ClassName, AttributeTable FROM m_classes ORDER BY ClassId;"
                    "SELECT type, name FROM sqlite_master ORDER BY type, name;");
        std::string counts;
        std::istringstream names(tables);
        for (std::string table; std::getline(names, table);)
            counts += "SELECT '" + table + "', COUNT(*) FROM \"" + table + "\";";
        text += Sql(counts);
        // The spatial index finds what the rows hold, no more: a rolled-back index file is
        // rebuilt from the rows, so its pages may lie elsewhere.
        std::vector<TGeoFeature*> classes;
        CollectClasses(Top(), classes);
        for (TGeoFeature* f : classes) {
            int indexed = 0;
            constexpr int64_t far = std::numeric_limits<int64_t>::max() / 4;
            f->TarvikClass()->Layer().RTree().SearchEntities(TI64Rect(-far, -far, far, far), [&](TREntity&, bool&) { ++indexed; });
            text += f->GetName() + " indexed " + std::to_string(indexed) + "\n";
        }
        return text + SavedMapText();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> files = c.files();
        const std::string before = state();
        SetImportFileDialog([&](TFileDialogParams& p) {
            p.Files = files;
            return true;
        });
        const std::string message = RaisedMessage([&] { Top()->ImportDlg(nullptr); });
        EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
        EXPECT_EQ(message.find("could not be brought back"), std::string::npos) << message;
        EXPECT_FALSE(Project->Modified()) << "a project saved before the refused import has nothing to save";
        EXPECT_EQ(state(), before);
    }
}

// A refusal names the file and the line (or, in a design file, the element; in a shapefile,
// the record) and what is wrong there, in the user's words: no SQL text, no database path, no
// index file. Nothing of the file stays. A point the spatial index cannot hold is refused so
// by every reader, before anything of it is saved, also where each end of a line lies within
// reach but the step between them does not (2.5e9 degrees either side of zero).
TEST_F(ExchangeFileRoutinesTest, ARefusalNamesTheFileAndTheLine) {
    const std::string osmHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n";
    const std::string dxfHead = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\n";
    const auto copy = [&](const std::filesystem::path& From) {
        const auto to = FDir / From.filename();
        std::filesystem::copy_file(From, to, std::filesystem::copy_options::overwrite_existing);
        return to.string();
    };
    const auto e00Far = [&](const std::string& Name, const std::string& Line, const std::string& Far) {
        std::ifstream in(Fixtures / "old" / "roads.e00");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.replace(text.find(Line), Line.size(), Far);
        return Write(Name, text);
    };
    std::string farNtf = WellsTransfer();
    farNtf.replace(farNtf.find("         0         0"), 10, "      1e30");  // the section's X origin
    TImportDialogs dialogs;
    dialogs.CSVImport = [](TCSVImportDialogModel& m, const std::string&) {
        m.SetDataFormat(TImportDataFormat::idfTabular);
        m.Easting() = "X";
        m.Northing() = "Y";
        return m.Import();
    };
    SetImportDialogs(dialogs);
    const struct {
        const char* what;
        std::string file;
        std::string said;  // after the file's full name
    } cases[] = {
        {"an OpenStreetMap way's node reference",
         Write("ref.osm", osmHead + "<node id=\"1\" lat=\"10\" lon=\"20\"/>\n<way id=\"11\"><nd ref=\"1\"/>\n"
                                    "<nd ref=\"1b\"/></way>\n</osm>\n"),
         ": line 5: '1b' is not a valid integer value (the ref of an <nd>)"},
        {"an OpenStreetMap node's latitude",
         Write("lat.osm", osmHead + "<node id=\"1\" lat=\"ten\" lon=\"20\"/>\n</osm>\n"),
         ": line 3: 'ten' is not a valid floating point value (the lat of a <node>)"},
        {"a DXF coordinate", Write("value.dxf", dxfHead + "10\nxyz\n20\n0\n"),
         ": line 10: 'xyz' is not a valid floating point value (the value of group code 10)"},
        {"a DXF colour", Write("colour.dxf", dxfHead + "62\nred\n"),
         ": line 10: 'red' is not a valid integer value (the value of group code 62)"},
        {"a DXF group code", Write("code.dxf", dxfHead + "ten\n1\n"),
         " is not a valid DXF file.\n'ten' is not a valid integer value\nLine: 9"},
        {"a DGN element beyond the spatial index",
         [&] {
             std::filesystem::copy_file(Fixtures / "cad" / "far_feet.dgn", FDir / "far.dgn");
             return (FDir / "far.dgn").string();
         }(),
         ": element 13 (a line string, at byte 9130) has the point (-1E16, 0), outside the range of the spatial index"},
        {"a KML end tag of another element",
         Write("tags.kml", "<kml><Document><Folder><name>A</name>\n"
                           "<Placemark><name>p</name><Point><coordinates>1,2</coordinates></Point>\n"
                           "<Placemark><name>q</name><Point><coordinates>3,4</coordinates></Point></Placemark>\n"
                           "</Folder></Document></kml>\n"),
         ": line 4: Opening and ending tag mismatch: Placemark line 2 and Folder. Nothing was imported."},
        // X is looked for first, whatever order a compiler gives the two look-ups
        {"a MIF point without coordinates", Write("point.mif", "Version 300\nData\nPoint\n"), ", line 3: X missing"},
        {"a KML point beyond the spatial index",
         Write("far.kml",
               "<kml><Document>\n<Placemark><name>p</name><Point><coordinates>1e30,2</coordinates></Point>"
               "</Placemark>\n</Document></kml>\n"),
         ": line 2: the point (1E30, 2) is outside the range of the spatial index"},
        {"a GPX track point beyond the spatial index",
         Write("far.gpx",
               "<gpx>\n<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/>\n<trkpt lat=\"1e30\" "
               "lon=\"3\"/></trkseg></trk></gpx>\n"),
         ": line 3: the point (3, 1E30) is outside the range of the spatial index"},
        {"a MIF point beyond the spatial index", Write("far.mif", "Version 300\nData\nPoint 1 2\nPoint 1e30 0\n"),
         ", line 4: the point (1E30, 0) is outside the range of the spatial index"},
        {"a MIF line whose ends are too far apart",
         Write("apart.mif", "Version 300\nData\nLine -2500000000 0 2500000000 0\n"),
         ", line 3: the point (-2500000000, 0) is outside the range of the spatial index"},
        {"a DXF line beyond the spatial index",
         Write("far.dxf", dxfHead + "10\n0\n20\n0\n11\n1e30\n21\n0\n0\nENDSEC\n0\nEOF\n"),
         ": line 6: the point (1E30, 0) is outside the range of the spatial index (a point of the LINE starting "
         "there)"},
        {"a DXF block that an insert places beyond the spatial index",
         Write("insert.dxf",
               "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n10\n0\n20\n0\n0\nPOINT\n8\nA\n10\n1\n20\n0\n"
               "0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\nA\n2\nB\n10\n0\n20\n0\n"
               "41\n1e30\n42\n1\n0\nENDSEC\n0\nEOF\n"),
         ": line 32: the point (1E30, 0) is outside the range of the spatial index (a point of the INSERT starting "
         "there)"},
        {"an SDL point beyond the spatial index", Write("far.sdl", "M,1,w,0,1\n1e30,2\n"),
         ", line 2: the point (1E30, 2) is outside the range of the spatial index"},
        {"an OpenStreetMap way through a node beyond the spatial index",
         Write("far.osm",
               osmHead +
                   "<node id=\"1\" lat=\"10\" lon=\"20\"/>\n<node id=\"2\" lat=\"1e30\" lon=\"20\"/>\n"
                   "<way id=\"10\"><nd ref=\"1\"/><nd ref=\"2\"/>\n<tag k=\"highway\" v=\"footway\"/></way>\n</osm>\n"),
         ": line 6: the point (20, 1E30) is outside the range of the spatial index (a node of the <way> ending there)"},
        {"a CSV row beyond the spatial index", Write("far.csv", "X,Y\n1,2\n1e30,2\n"),
         ", line 3: the point (1E30, 2) is outside the range of the spatial index"},
        {"a shapefile record beyond the spatial index (far_line.shp: ogr2ogr, make-fixtures.sh)",
         [&] {
             for (const char* ext : {".shx", ".dbf"}) copy(Fixtures / (std::string("far_line") + ext));
             return copy(Fixtures / "far_line.shp");
         }(),
         ", record 2: the point (1E30, 0) is outside the range of the spatial index"},
        {"a shapefile record rising beyond the spatial index (far_height.shp: ogr2ogr, make-fixtures.sh)", [&] {
             for (const char* ext : {".shx", ".dbf"}) copy(Fixtures / (std::string("far_height") + ext));
             return copy(Fixtures / "far_height.shp");
         }(),
         ", record 2: the height 1E30 of the point (1, 1) is outside the range of the spatial index"},
        {"an NTF origin beyond the spatial index", Write("far.ntf", farNtf),
         ", line 4: the point (1E30, 0.5) is outside the range of the spatial index"},
        {"an E00 arc beyond the spatial index",
         e00Far("ARC.E00", " 0.0000000E+00 0.0000000E+00 0.0000000E+00 1.0000000E+01",
                " 0.0000000E+00 0.0000000E+00 0.0000000E+00 1.0000000E+30"),
         ", line 4: the point (0, 1E30) is outside the range of the spatial index"},
        {"an E00 label beyond the spatial index",
         e00Far("LAB.E00", "         1         5 5.0000000E+00", "         1         5 5.0000000E+30"),
         ", line 11: the point (5E30, 5) is outside the range of the spatial index"},
        {"a feature file point beyond the spatial index", Write("far.fea", "G x 1\nF Wells NONE x W1\np2 1e30 20\nE\n"),
         ", line 3: the point (1E30, 20) is outside the range of the spatial index"},
        // far.jpg: ImageMagick and exiftool, gpx/make-fixtures.sh
        {"a photograph placed beyond the spatial index", copy(Fixtures / "gpx" / "far.jpg"),
         ": the point (10, 4000000000) is outside the range of the spatial index"},
        // The table of a .mid the user places holds each name once: the database is not left to
        // refuse it with words of its own. The rows below answer the table window with yes.
        {"a MIF table naming a column twice",
         [&] {
             SetImportTableWindow([&](TImportTableLogic& Logic, const std::string&) {
                 Logic.DatabaseText = Project->ProjectDB()->GetName();
                 Logic.TableName = "rows";
                 return Logic.Button1Click();
             });
             Write("twice.mid", "1,\"a\"\n");
             return Write("twice.mif",
                          "Version 300\nDelimiter \",\"\nColumns 2\n  id Integer\n  ID Char(10)\nData\nPoint 1 2\n");
         }(),
         ", line 5: the column ID is declared twice (first at line 4)"},
        // ... and with no key column chosen, the records' numbers take the column RecNo
        {"a MIF table of a column RecNo, numbered",
         [&] {
             SetKeyFieldPicker([](const std::string&, const std::vector<std::string>&, int& Index) {
                 Index = 0;
                 return true;
             });
             Write("numbered.mid", "1,\"a\"\n");
             return Write(
                 "numbered.mif",
                 "Version 300\nDelimiter \",\"\nColumns 2\n  name Char(10)\n  recno Integer\nData\nPoint 1 2\n");
         }(),
         ", line 5: the column there has the name RecNo, which the table gives the records' numbers when no key column "
         "is chosen"},
    };
    const int classes = Top()->Count();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetImportFileDialog([&](TFileDialogParams& p) {
            p.Files = {c.file};
            return true;
        });
        const std::string said = RaisedMessage([&] { Top()->ImportDlg(nullptr); });
        // "Cannot import <path>: ...", the feature import's "Cannot import <path>, record <n>: ..."
        // (a shapefile) or "..., line <n>: ..." (a CSV file), "<path> is not a valid ...", or the
        // line reader's "<name>, line <n>: ..."
        const bool record =
            c.said.rfind(", record ", 0) == 0 || std::filesystem::path(c.file).extension() == ".csv";
        const std::string name = c.said.front() == ':' || record ? "Cannot import " + c.file
                                 : c.said.front() == ','         ? std::filesystem::path(c.file).filename().string()
                                                                 : c.file;
        EXPECT_EQ(said, name + c.said);
        EXPECT_EQ(Top()->Count(), classes);
    }
}

// The points of the entities of a class and the classes below it, in the order stored, each
// entity a line "x y, x y".
std::string StoredPoints(TGeoFeature* Class) {
    std::vector<TGeoFeature*> classes;
    if (Class->TarvikClass()) classes.push_back(Class);
    CollectClasses(Class->ChildFeatures(), classes);
    std::string text;
    for (TGeoFeature* f : classes) {
        TEntityIterator it(f, false);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
            for (int i = 0; i < e->PointList()->PointCount(); ++i) {
                const TDPoint p = e->PointList()->GetPoint(i);
                text += (i ? ", " : "") + Format("%g %g", p.X, p.Y);
            }
            text += "\n";
        }
    }
    return text;
}

// A number of a file is read as the file writes it, through the one reading every importer
// shares: KML coordinates, GPX positions, the numbers of a MID record and the record itself as
// the MIF declares it. Anything else is refused naming the file, the line and the attribute or
// column, quoting the value, and leaves the project as it was; a number written with a sign,
// an exponent, without its leading zero, between blanks, on lines ended by CR LF, in a file
// beginning with a byte-order mark, is read as written (as ogrinfo reads it).
TEST_F(ExchangeFileRoutinesTest, ANumberIsReadAsTheFileWritesIt) {
    const auto kml = [&](const std::string& Geometry) {
        return Write("k.kml", "<kml><Document>\n<Placemark><name>p</name>" + Geometry +
                                  "</Placemark>\n</Document></kml>\n");
    };
    const auto point = [&](const std::string& Tuple) { return kml("<Point><coordinates>" + Tuple + "</coordinates></Point>"); };
    const auto line = [&](const std::string& Tuples) {
        return kml("<LineString><coordinates>" + Tuples + "</coordinates></LineString>");
    };
    const auto gpx = [&](const std::string& Body) { return Write("g.gpx", "<gpx>\n" + Body + "\n</gpx>\n"); };
    // The user places the .mid's table in the project database; the records are keyed by number.
    const auto mif = [&](const std::string& Header, const std::string& Mid, int Objects = 2) {
        SetImportTableWindow([&](TImportTableLogic& Logic, const std::string&) {
            Logic.DatabaseText = Project->ProjectDB()->GetName();
            Logic.TableName = "rows";
            return Logic.Button1Click();
        });
        SetKeyFieldPicker([](const std::string&, const std::vector<std::string>&, int& Index) {
            Index = 0;
            return true;
        });
        Write("m.mid", Mid);
        std::string objects;
        for (int i = 0; i < Objects; ++i) objects += "Point " + std::to_string(i) + " 1\n";
        return Write("m.mif", "Version 300\n" + Header + "Data\n" + objects);
    };
    const std::string twoColumns = "Delimiter \",\"\nColumns 2\n  name Char(10)\n  area Decimal(10,2)\n";
    const auto numeric = [&](const std::string& Type, const std::string& Value) {
        return mif("Delimiter \";\"\nColumns 2\n  name Char(10)\n  n " + Type + "\n", "\"a\";1\n\"b\";" + Value + "\n");
    };
    std::string manyColumns = "Columns 10000\n";
    for (int i = 0; i < 10000; ++i) manyColumns += "  c" + std::to_string(i) + " Integer\n";
    const std::string k = "Cannot import " + (FDir / "k.kml").string() + ": line ";
    const std::string g = "Cannot import " + (FDir / "g.gpx").string() + ": line ";
    // (a message naming the .mid alone is given the name of the file the user chose)
    const std::string m = "Cannot import " + (FDir / "m.mif").string() + ": m.mid, line ";
    const struct {
        const char* what;
        std::function<std::string()> file;
        std::string said;
    } refused[] = {
        {"KML text for a number", [&] { return point("10,abc"); },
         k + "2: 'abc' is not a valid floating point value (in the coordinate tuple '10,abc')"},
        {"KML letter O for a zero", [&] { return point("1O.5,50"); },
         k + "2: '1O.5' is not a valid floating point value (in the coordinate tuple '1O.5,50')"},
        {"KML letter after a number", [&] { return point("10,50x"); },
         k + "2: '50x' is not a valid floating point value (in the coordinate tuple '10,50x')"},
        {"KML value missing", [&] { return point("10,,50"); },
         k + "2: '' is not a valid floating point value (in the coordinate tuple '10,,50')"},
        {"KML hexadecimal", [&] { return point("0x10,50"); },
         k + "2: '0x10' is not a valid floating point value (in the coordinate tuple '0x10,50')"},
        {"KML semicolon", [&] { return point("10;50"); }, k + "2: '10;50' is not a coordinate tuple (x,y or x,y,z)"},
        {"KML text inside a line, a line below", [&] { return line("10,50\n 10,abc 11,51"); },
         k + "3: 'abc' is not a valid floating point value (in the coordinate tuple '10,abc')"},
        {"KML letter O inside a line", [&] { return line("10,50 1O.5,50 11,51"); },
         k + "2: '1O.5' is not a valid floating point value (in the coordinate tuple '1O.5,50')"},
        {"GPX text", [&] { return gpx("<wpt lat=\"50\" lon=\"abc\"/>"); },
         g + "2: 'abc' is not a valid floating point value (the lon of a <wpt>)"},
        {"GPX letter O", [&] { return gpx("<wpt lat=\"1O.5\" lon=\"10\"><name>w</name></wpt>"); },
         g + "2: '1O.5' is not a valid floating point value (the lat of a <wpt>)"},
        {"GPX hexadecimal", [&] { return gpx("<wpt lat=\"50\" lon=\"0x10\"/>"); },
         g + "2: '0x10' is not a valid floating point value (the lon of a <wpt>)"},
        {"GPX letters after a number", [&] { return gpx("<wpt lat=\"50\" lon=\"12abc\"/>"); },
         g + "2: '12abc' is not a valid floating point value (the lon of a <wpt>)"},
        {"GPX empty", [&] { return gpx("<wpt lat=\"50\" lon=\"\"/>"); },
         g + "2: '' is not a valid floating point value (the lon of a <wpt>)"},
        {"GPX lon missing", [&] { return gpx("<wpt lat=\"50\"/>"); }, g + "2: the lon of a <wpt> is missing"},
        {"GPX track point", [&] { return gpx("<trk><trkseg><trkpt lat=\"50\" lon=\"10\"/>\n<trkpt lat=\"50\" lon=\"abc\"/></trkseg></trk>"); },
         g + "3: 'abc' is not a valid floating point value (the lon of a <trkpt>)"},
        {"GPX route point", [&] { return gpx("<rte><rtept lat=\"abc\" lon=\"10\"/></rte>"); },
         g + "2: 'abc' is not a valid floating point value (the lat of a <rtept>)"},
        {"MID record short", [&] { return mif(twoColumns, "\"a\",1\n\"b\"\n"); },
         "m.mid, line 2: the record holds 1 value, where the Columns section of m.mif declares 2"},
        {"MID record long", [&] { return mif(twoColumns, "\"a\",1,7\n\"b\",2\n"); },
         "m.mid, line 1: the record holds 3 values, where the Columns section of m.mif declares 2"},
        {"MID ending before the objects", [&] { return mif(twoColumns, "\"a\",1\n"); },
         "m.mid, line 1: the file ends after 1 record, before the object at line 8 of m.mif"},
        {"MID going on after the objects", [&] { return mif(twoColumns, "\"a\",1\n\"b\",2\n\"c\",3\n"); },
         "m.mid, line 3: a record more than m.mif has objects (2)"},
        {"MID of another delimiter than none declared",
         [&] { return mif("Columns 2\n  name Char(10)\n  area Decimal(10,2)\n", "a,1\nb,2\n"); },
         "m.mid, line 1: the record's values are parted by \",\", where m.mif has no Delimiter line, which makes it a tab"},
        {"MID of another delimiter than declared", [&] { return mif(twoColumns, "a;1\nb;2\n"); },
         "m.mid, line 1: the record's values are parted by \";\", where m.mif declares the delimiter \",\" (line 2)"},
        {"MID number too large", [&] { return numeric("Decimal(10,2)", "1e400"); },
         m + "2: '1e400' is not a finite number (the column n)"},
        {"MID nan", [&] { return numeric("Float", "nan"); }, m + "2: 'nan' is not a finite number (the column n)"},
        {"MID text", [&] { return numeric("Decimal(10,2)", "abc"); },
         m + "2: 'abc' is not a valid floating point value (the column n)"},
        {"MID decimal comma", [&] { return numeric("Float", "1,5"); },
         m + "2: '1,5' is not a valid floating point value (the column n)"},
        {"MID hexadecimal", [&] { return numeric("Integer", "0x1A"); },
         m + "2: '0x1A' is not a valid integer value (the column n)"},
        {"MID text in a Smallint column", [&] { return numeric("Smallint", "abc"); },
         m + "2: 'abc' is not a valid integer value (the column n)"},
        {"E00 letter O in a number item",
         [&] {
             std::ifstream in(Fixtures / "old" / "roads.e00");
             std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             text.replace(text.find("2 2.0000000E+01          1"), 15, "2 2.00000O0E+01");
             return Write("o.e00", text);
         },
         "o.e00, line 31: invalid value of the item LENGTH \"2.00000O0E+01\""},
        {"NTF letter O in the origin",
         [&] {
             std::string ntf = WellsTransfer();
             ntf.replace(ntf.find("         0         0"), 10, "       1O5");
             return Write("o.ntf", ntf);
         },
         "o.ntf, line 2: invalid X origin \"1O5\""},
        {"MIF of more columns than a table holds", [&] { return mif(manyColumns, "", 0); },
         "m.mif, line 2: the file has 10000 columns (the Columns section), where a table of the database holds at most "
         "2000"},
    };
    const auto state = [&] {
        return ClassTreeText(Top(), "") +
               Sql("SELECT type, name FROM sqlite_master ORDER BY type, name; SELECT COUNT(*) FROM features;");
    };
    const std::string before = state();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const std::string file = c.file();
        SetImportFileDialog([&](TFileDialogParams& p) {
            p.Files = {file};
            return true;
        });
        EXPECT_EQ(RaisedMessage([&] { Top()->ImportDlg(nullptr); }), c.said);
        EXPECT_EQ(state(), before);
        EXPECT_FALSE(Project->Modified());
    }

    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* what;
        std::function<std::string()> file;
        std::string points;  // as stored
        std::string rows;    // of the .mid's table
        std::vector<std::string> peer;  // what ogrinfo reads of the same file
    } read[] = {
        {"KML",
         [&] {
             return Write("r.kml", bom + "<kml><Document>\r\n<Placemark><name>p</name><LineString><coordinates>\r\n"
                                         "  +12.5,.5,1e5\r\n 1e1,-0.5 7, 8\t\r\n</coordinates></LineString></Placemark>\r\n"
                                         "</Document></kml>\r\n");
         },
         "12.5 0.5, 10 -0.5, 7 8\n", "", {"LINESTRING Z (12.5 0.5 100000,10.0 -0.5 0,7 8 0)"}},
        {"DXF",
         [&] {
             return Write("r.dxf", "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nPOINT\r\n8\r\nA\r\n10\r\n+12.5\r\n20\r\n .5 \r\n"
                                   "0\r\nENDSEC\r\n0\r\nEOF\r\n");
         },
         "12.5 0.5\n", "", {"POINT (12.5 0.5)"}},
        {"GPX",
         [&] {
             return Write("r.gpx", bom + "<gpx>\r\n<wpt lat=\" +12.5 \" lon=\".5\"/>\r\n<trk><trkseg><trkpt lat=\"1e1\" "
                                         "lon=\"-0.5\"/><trkpt lat=\"8\" lon=\"7\"/></trkseg></trk>\r\n</gpx>\r\n");
         },
         "0.5 12.5\n-0.5 10, 7 8\n", "", {"POINT (0.5 12.5)", "MULTILINESTRING ((-0.5 10.0,7 8))"}},
        {"MIF and MID",
         [&] {
             const std::string file =
                 mif("Delimiter \",\"\r\nColumns 3\r\n  name Char(10)\r\n  area Decimal(10,2)\r\n  n Integer\r\n", "", 5);
             Write("m.mid", bom + "\"a\",1e5,+7\r\n\"b\",+12.5, 8 \r\n\"c\",.5,\r\n\"d\", 7 ,-3\r\n\"e\",,\r\n");
             return file;
         },
         "0 1\n1 1\n2 1\n3 1\n4 1\n", "1|a|100000.0|7\n2|b|12.5|8\n3|c|0.5|\n4|d|7.0|-3\n5|e||\n",
         // (ogrinfo reads the empty values as 0)
         {"area (Real) = 100000.00\n  n (Integer) = 7\n", "area (Real) = 12.50\n  n (Integer) = 8\n",
          "area (Real) = 0.50\n", "area (Real) = 7.00\n  n (Integer) = -3\n"}},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.what);
        const std::string file = c.file();
        SetImportFileDialog([&](TFileDialogParams& p) {
            p.Files = {file};
            return true;
        });
        const int classes = Top()->Count();
        Top()->ImportDlg(nullptr);
        ASSERT_GT(Top()->Count(), classes);
        std::string points;
        for (int i = classes; i < Top()->Count(); ++i) points += StoredPoints(Top()->GetItem(i));
        EXPECT_EQ(points, c.points);
        if (!c.rows.empty()) {
            EXPECT_EQ(Sql("SELECT * FROM rows ORDER BY RecNo;"), c.rows);
        }
        const std::string peer = OgrInfo(file);
        for (const std::string& reads : c.peer) EXPECT_TRUE(formats_test::Has(peer, reads)) << peer;
        while (Top()->Count() > classes) Top()->GetItem(Top()->Count() - 1)->Delete();
    }
}

// The ids a spatial index finds over the whole plane, in order.
std::string FoundIds(TRTree& Tree) {
    std::vector<int64_t> ids;
    constexpr int64_t far = std::numeric_limits<int64_t>::max() / 4;
    Tree.SearchEntities(TI64Rect(-far, -far, far, far), [&](TREntity& e, bool&) { ids.push_back(e.Id); });
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (const int64_t id : ids) text += " " + std::to_string(id);
    return text;
}

// The queries below a class with what each holds and what its index finds.
std::string QueryTreeText(TGeoQueries* List, const std::string& Path) {
    std::string text;
    for (int i = 0; List && i < List->Count(); ++i) {
        TGeoQuery* q = List->GetItem(i);
        const std::string name = Path + "/" + q->GetName();
        text += name + " holds " + std::to_string(q->GetEntityCount(false)) +
                (q->RTree() ? " finds" + FoundIds(*q->RTree()) : std::string()) + "\n";
        text += QueryTreeText(q->ChildQueries(), name);
    }
    return text;
}

// Coordinates that are no finite numbers, a number the attribute table cannot hold, a quote
// left open and a record of another kind, in each way an import reaches a class: File > Import
// (a new class), the class's popup Import > CSV... and Import > Shapefile... (with "Empty
// feature class" ticked, into a class that holds rows, a query and known bounds) and the
// class's scheduled import. The refusal names the file and the line or record (the schedule's
// report names the schedule, with no box to close, and the schedule goes on), and the project
// stays exactly as it was: its classes in memory and in its database, their rows, what their
// indexes and their queries' indexes find (what a drawing draws), their stored import settings
// and bounds (in the saved project file), the files in its folder and its changed-state.
TEST_F(ExchangeFileRoutinesTest, ARefusedImportIntoAClassLeavesItAsItWas) {
    const auto copyShapefile = [&](const std::string& name) {
        for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"})
            std::filesystem::copy_file(Fixtures / (name + ext), FDir / (name + ext),
                                       std::filesystem::copy_options::overwrite_existing);
        return (FDir / (name + ".shp")).string();
    };
    // How the CSV window is answered: every column imported, points (or lines and polygons
    // grouped by Name) from X and the chosen northing, the class emptied first. As the window
    // does, a refusal of its Import is shown (here: kept) and the window stays; it is then
    // cancelled.
    struct TCSVChoice {
        TImportDataFormat Format = TImportDataFormat::idfTabular;
        std::string Northing = "Y";
        TImportCoordType Coordinates = TImportCoordType::ictXY;
        std::string Easting = "X";
    } csv;
    std::string shown;
    const auto importAsTheWindowDoes = [&](auto& Model) {
        try {
            return Model.Import();
        } catch (const Exception& e) {
            shown = e.Message();
            return false;
        }
    };
    TImportDialogs dialogs;
    dialogs.CSVImport = [&](TCSVImportDialogModel& m, const std::string&) {
        for (auto& a : m.Attributes) a.Checked = true;
        m.SetDataFormat(csv.Format);
        m.SetCoordType(csv.Coordinates);
        m.Easting() = csv.Easting;
        m.Northing() = csv.Northing;
        if (csv.Format == TImportDataFormat::idfTabularMultiPoint) m.Key = "Name";
        m.SetDoEmpty(true);
        return importAsTheWindowDoes(m);
    };
    dialogs.ShpImport = [&](TShpImportDialogModel& m, const std::string&) {
        for (auto& a : m.Attributes) a.Checked = true;
        EXPECT_TRUE(m.DoEmpty) << "\"Empty feature class\" is ticked by default";
        return importAsTheWindowDoes(m);
    };
    SetImportDialogs(dialogs);
    // Countries: five polygons from a shapefile, a query holding two of them, its bounds known.
    TGeoFeature* countries = NewClass("Countries", {TFeatureType5::ft5Polygons});
    ImportShapefileDlg(*countries, copyShapefile("countries"));
    ASSERT_EQ(countries->GetEntityCount(false), 5);
    auto* big = static_cast<TGeoQuery*>(countries->GeoQueries()->New("Big", TFeatureType::ftArea, false));
    {
        TEntityIterator it(countries, false);
        std::unique_ptr<TEntity> e(it.First());
        for (int n = 0; e && n < 2; e.reset(it.Next()), ++n) big->AddEntity(e.get());
    }
    ASSERT_EQ(big->GetEntityCount(false), 2);
    countries->RecalcBounds();
    // Wells: two points from a CSV file whose Depth the import made a column of integers.
    TGeoFeature* wells = NewClass("Wells", {TFeatureType5::ft5Points});
    const std::string wellsCsv = Write("wells.csv", "X,Y,Name,Depth\n10.5,50.5,W1,12\n11.5,51.5,W2,30\n");
    ImportCSVDlg(*wells, wellsCsv);
    ASSERT_EQ(wells->GetEntityCount(false), 2);
    ASSERT_EQ(Sql("SELECT type FROM pragma_table_info('" + wells->AttributeTableName() + "') WHERE name='Depth';"),
              "INTEGER\n");
    wells->RecalcBounds();
    if (auto* db = dynamic_cast<TTarvikSQLite*>(Project->ProjectDB()->SQLConnection())) db->SyncRTree();

    enum TVia { viaImportCommand, viaPopup, viaSchedule };
    struct Case {
        const char* what;
        std::function<std::string()> file;
        std::string refusal;  // a part of the message
        TVia via;
        TGeoFeature* into;  // the class of the popup or the schedule
        TImportDataFormat format = TImportDataFormat::idfTabular;
        const char* northing = "Y";
        TImportCoordType coordinates = TImportCoordType::ictXY;
        const char* easting = "X";
    };
    // A CSV file of points whose line Line (from 2, after the header) is Row.
    const auto points = [&](int lines, int line, const std::string& row) {
        std::string text = "X,Y,Name,Depth\n";
        for (int i = 2; i <= lines; ++i)
            text += i == line ? row + "\n" : std::to_string(i) + ".5,50.5,P" + std::to_string(i) + ",7\n";
        return [=, this] { return Write("bad.csv", text); };
    };
    const std::string bad = (FDir / "bad.csv").string();
    const std::string lineInPolygons = (FDir / "polyline_in_polygons.shp").string() +
                                       ", record 4: a polyline record in a file of polygons; Feature class Countries does "
                                       "not allow lines";
    const Case cases[] = {
        {"a letter O typed for a zero far down the file", points(61, 57, "1O.5,50.57,c57,1"),
         "Cannot import " + bad + ", line 57, column X: \"1O.5\" is not a finite number", viaImportCommand, nullptr},
        {"lines and polygons with a nan", points(5, 3, "nan,50.5,n,1"),
         "Cannot import " + bad + ", line 3, column X: \"nan\" is not a finite number", viaImportCommand, nullptr,
         TImportDataFormat::idfTabularMultiPoint},
        {"a northing too large for a double", points(5, 4, "4.5,1e400,h,1"),
         "Cannot import " + bad + ", line 4, column Y: \"1e400\" is not a finite number", viaImportCommand, nullptr},
        {"an empty northing, into a class", points(5, 3, "3.5,,e,1"),
         "Cannot import " + bad + ", line 3, column Y: the coordinate is empty", viaPopup, wells},
        {"a text column chosen as the northing, into a class", points(5, 0, ""),
         "Cannot import " + bad + ", line 2, column Name: \"P2\" is not a finite number", viaPopup, wells,
         TImportDataFormat::idfTabular, "Name"},
        {"a latitude that is no degrees, minutes and seconds", points(5, 3, "12:30:00,n/a,d,1"),
         "Cannot import " + bad + ", line 3, column Y: \"n/a\" is not degrees, minutes and seconds", viaImportCommand,
         nullptr, TImportDataFormat::idfTabular, "Y", TImportCoordType::ictDMS},
        {"degrees and minutes from the last column", points(5, 0, ""),
         "Cannot import " + bad + ": the degrees in column Depth are to be followed by a column of minutes, which the "
                                  "file does not have",
         viaImportCommand, nullptr, TImportDataFormat::idfTabular, "Y", TImportCoordType::ictDMFields, "Depth"},
        {"a quote left open at line 59 of 61, into a class", points(61, 59, "59.5,50.5,\"open,1"),
         "Cannot read " + bad + ": line 59: the quoted value opened there is not closed", viaPopup, wells},
        {"a depth that is no number, into a class whose depths are integers",
         [&] { return Write("bad.csv", "X,Y,Name,Depth\n10.5,50.5,W1,12\n11.5,51.5,W2,12x\n"); },
         "Cannot import " + bad + ", line 3, column Depth: \"12x\" is not a finite number, and the attribute table " +
             wells->AttributeTableName() + " holds numbers in this column",
         viaPopup, wells},
        {"a polygon file whose fourth record is a polyline, into a class of polygons",
         [&] { return copyShapefile("polyline_in_polygons"); }, lineInPolygons, viaPopup, countries},
        // The schedule runs the class's stored import of a file since damaged.
        {"a scheduled CSV import", [&] { return Write("wells.csv", "X,Y,Name,Depth\ninf,50.5,W1,12\n"); },
         "Scheduled import of Wells from " + wellsCsv + ": Cannot import " + wellsCsv +
             ", line 2, column X: \"inf\" is not a finite number",
         viaSchedule, wells},
        // ... and of the files a search finds before each run, which refuses the one it found.
        {"a scheduled shapefile import of the files a search finds",
         [&] {
             std::filesystem::create_directories(FDir / "incoming");
             copyShapefile("polyline_in_polygons");
             for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"})
                 std::filesystem::rename(FDir / ("polyline_in_polygons" + std::string(ext)),
                                         FDir / "incoming" / ("polyline_in_polygons" + std::string(ext)));
             return (FDir / "incoming" / "polyline_in_polygons.shp").string();
         },
         "Scheduled import of Countries from incoming/*.shp: " + (FDir / "incoming").string() +
             "/polyline_in_polygons.shp, record 4: a polyline record in a file of polygons",
         viaSchedule, countries},
    };
    const auto state = [&] {
        std::string text = ClassTreeText(Top(), "");
        text += Sql("SELECT ClassId, ParentClassId, ClassName, AttributeTable FROM m_classes ORDER BY ClassId;"
                    "SELECT type, name, sql FROM sqlite_master ORDER BY type, name;");
        for (const char* table : {"features", "m_columns", "m_themes"})
            text += Sql("SELECT '" + std::string(table) + "', COUNT(*) FROM " + table + ";");
        std::vector<TGeoFeature*> classes;
        CollectClasses(Top(), classes);
        for (TGeoFeature* f : classes) {
            text += Sql("SELECT * FROM \"" + f->AttributeTableName() + "\" ORDER BY FeatureId;");
            text += f->GetName() + " finds" + FoundIds(f->TarvikClass()->Layer().RTree()) + " of " +
                    std::to_string(f->GetEntityCount(false)) + "\n";
            text += QueryTreeText(f->GeoQueries(), f->GetName());
        }
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(FDir))
            if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) text += "file " + f + "\n";
        return text + SavedMapText();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        csv = {c.format, c.northing, c.coordinates, c.easting};
        const std::string file = c.file();
        TScheduledEvent* schedule = nullptr;
        if (c.via == viaSchedule && c.into == wells) {
            schedule = wells->ScheduledCSVImport();
        } else if (c.via == viaSchedule) {
            TScheduledShpImport& s = *countries->ScheduledShpImport();
            s.SetShapeRoot("incoming");
            s.SetShapeSearch("*.shp");
            s.SetAlwaysSearch(true);
            schedule = &s;
        }
        if (schedule) schedule->SetInterval(20);
        const std::string before = state();
        FUI.ClearPrompts();
        shown.clear();
        std::string message;
        if (c.via == viaImportCommand) {
            SetImportFileDialog([&](TFileDialogParams& p) {
                p.Files = {file};
                return true;
            });
            // The cancel ends the command silently (EAbort).
            EXPECT_THROW(Top()->ImportDlg(nullptr), EAbort);
            message = shown;
        } else if (c.via == viaPopup) {
            FUI.AnswerFiles({file});
            const TFeatureFileCommands& popup = FeatureFileCommands();
            EXPECT_EQ(RaisedMessage([&] { (c.into == countries ? popup.ImportShapefile : popup.ImportCSV)(*c.into); }),
                      RaisedMessage([] {}))
                << "cancelled";
            message = shown;
        } else {
            // The program's first tick only takes the time; the run is due at once, and once.
            EventTimer().TimerTick();
            EventTimer().TimerTick();
            ASSERT_EQ(BusyHandler().Errors.size(), 1U) << "one report of the one run";
            message = BusyHandler().Errors.back();
            EXPECT_TRUE(schedule->IsActive()) << "the schedule goes on";
        }
        EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
        EXPECT_EQ(message.find("could not be brought back"), std::string::npos) << message;
        for (const auto& prompt : FUI.Prompts()) EXPECT_EQ(prompt.Kind, "open") << prompt.Text;
        EXPECT_FALSE(Project->Modified()) << "a project saved before the refused import has nothing to save";
        // The next edit's commit finds nothing of the refused import waiting for it.
        auto* db = dynamic_cast<TTarvikSQLite*>(Project->ProjectDB()->SQLConnection());
        ASSERT_NE(db, nullptr);
        db->Start(true);
        db->Commit(false);
        EXPECT_EQ(state(), before);
        if (schedule) schedule->SetDisabled(true);
    }
}

// The numbers of a CSV file imported through a class's popup Import > CSV..., in each kind of
// coordinates: each is read as the file writes it (exponents, "+", ".5", blanks, CR LF and a
// byte-order mark, a degrees value of -0 west of Greenwich, "33 30 0 S" south and "-33 30 0 S"
// north as the two signs cancel, a decimal comma), an empty depth is NULL, a row at (0, 0) has
// no coordinates and "12"5 is 125; or the import is refused naming the file, the line and the
// column, quoting the value and saying what is wrong, and the class is as it was.
TEST_F(ExchangeFileRoutinesTest, CSVNumbersAreReadAsWrittenOrRefusedAtTheirLine) {
    struct Case {
        const char* what;
        std::string text;
        TImportCoordType kind = TImportCoordType::ictDecDeg;
        std::string read = {};     // each feature as "label x y orientation | depth (its type)"
        std::string refusal = {};  // else what follows "Cannot import <file>"
        const char* easting = "X";
        const char* northing = "Y";
        const char* decimal = ".";
        const char* separator = ",";
    };
    using enum TImportCoordType;
    const std::string bom = "\xEF\xBB\xBF";
    const std::string columns2002 = [] {
        std::string header = "X,Y", row = "1,2";
        for (int i = 3; i <= 2002; ++i) header += ",C" + std::to_string(i), row += ",7";
        return header + "\n" + row + "\n";
    }();
    const Case cases[] = {
        {"numbers as files write them, a BOM and CR LF",
         bom + "X,Y,Name,Depth,Angle\r\n+12.5,.5,a,1e5,30\r\n  1e1 ,\" 20.25 \",b,+12.5,\r\n\"12\"5,3,c,.5,-0.5\r\n"
               "0,0,d,,\r\n",
         ictDecDeg,
         "a 12.5 0.5 -30.0 | 100000.0 (real)\nb 10.0 20.25 0.0 | 12.5 (real)\nc 125.0 3.0 0.5 | 0.5 (real)\n"
         "d none 0.0 |  (null)\n"},
        {"projected coordinates", "X,Y,Name\n1E1,-2.5e-1,a\n", ictXY, "a 10.0 -0.25 0.0 |  (null)\n"},
        {"a decimal comma", "X;Y;Name;Depth\n12,5;-0,25;a;+1,5\n", ictDecDeg, "a 12.5 -0.25 0.0 | 1.5 (real)\n", "",
         "X", "Y", ",", ";"},
        {"degrees, minutes and seconds as text",
         "X,Y,Name\n\"-0 07 39\",\"51 30 26\",London\n151,\"33 30 0 S\",s\n151,\"-33 30 0 S\",n\n"
         "\"0\xC2\xB0" "7'39\"\"W\",51:30:26,w\n-0.5,-10.25,z\n",
         ictDMS,
         "London -0.1275 51.507222 0.0 |  (null)\nn 151.0 33.5 0.0 |  (null)\ns 151.0 -33.5 0.0 |  (null)\n"
         "w -0.1275 51.507222 0.0 |  (null)\nz -0.5 -10.25 0.0 |  (null)\n"},
        {"degrees, minutes and seconds in fields", "Name,XD,XM,XS,YD,YM,YS\nLondon,-0,7,39,51,30,26\nm,-0.0,30,0,-10,0,0\n",
         ictDMSFields, "London -0.1275 51.507222 0.0 |  (null)\nm -0.5 -10.0 0.0 |  (null)\n", "", "XD", "YD"},
        {"degrees and minutes in fields", "Name,XD,XM,YD,YM\nLondon,-0,7.65,51,30.4333333\n", ictDMFields,
         "London -0.1275 51.507222 0.0 |  (null)\n", "", "XD", "YD"},

        {"75 minutes", "X,Y,Name\n1,2,a\n\"24 75 30\",2,b\n", ictDMS, "",
         ", line 3, column X: \"24 75 30\" is not degrees, minutes and seconds: the minutes 75 are 60 or more"},
        {"a letter O typed for a zero", "X,Y,Name\n1,\"2O 45 30\",a\n", ictDMS, "",
         ", line 2, column Y: \"2O 45 30\" is not degrees, minutes and seconds: the letter O is no hemisphere "
         "letter (N, S, E or W)"},
        {"negative minutes in fields", "Name,XD,XM,XS,YD,YM,YS\na,24,-45,0,1,0,0\n", ictDMSFields, "",
         ", line 2, column XM: the minutes \"-45\" are negative", "XD", "YD"},
        {"60 seconds in fields", "Name,XD,XM,XS,YD,YM,YS\na,24,45,0,1,0,60\n", ictDMSFields, "",
         ", line 2, column YS: the seconds \"60\" are 60 or more", "XD", "YD"},
        {"negative minutes in degree and minute fields", "Name,XD,XM,YD,YM\na,24,-45,1,0\n", ictDMFields, "",
         ", line 2, column XM: the minutes \"-45\" are negative", "XD", "YD"},
        {"an orientation NE", "X,Y,Name,Angle\n1,2,a,30\n3,4,b,NE\n", ictDecDeg, "",
         ", line 3, column Angle: \"NE\" is not a finite number"},
        {"an orientation nan", "X,Y,Name,Angle\n1,2,a,nan\n", ictDecDeg, "",
         ", line 2, column Angle: \"nan\" is not a finite number"},
        {"a decimal point in a file of decimal commas", "X;Y;Name\n12,5;50,25;a\n1.5;50,25;b\n", ictDecDeg, "",
         ", line 3, column X: \"1.5\" is not a number written with the file's decimal separator \",\"", "X", "Y",
         ",", ";"},
        {"a blank inside a coordinate", "X,Y,Name\n1 000,2,a\n", ictXY, "",
         ", line 2, column X: \"1 000\" is not a finite number"},
        {"a decimal comma in a depth of numbers", "X,Y,Name,Depth\n1,2,a,\"1,5\"\n", ictDecDeg, "",
         ", line 2, column Depth: \"1,5\" is not a finite number, and the attribute table %table holds numbers in "
         "this column"},
        {"a hexadecimal depth", "X,Y,Name,Depth\n1,2,a,0x1A\n", ictDecDeg, "",
         ", line 2, column Depth: \"0x1A\" is not a finite number, and the attribute table %table holds numbers in "
         "this column"},
        {"two byte-order marks", bom + bom + "X,Y,Name\n1,2,a\n", ictDecDeg, "",
         ": Column X not found; the file begins with two byte-order marks, and the second is read as the start of "
         "the name of its first column, X"},
        {"2,002 columns", columns2002, ictDecDeg, "",
         ": too many columns: 2,000 columns to import would give the attribute table of Places 2,003 columns, and a "
         "table holds at most 2,000"},
    };

    const Case* current = nullptr;
    std::string shown;
    TImportDialogs dialogs;
    dialogs.CSVImport = [&](TCSVImportDialogModel& m, const std::string&) {
        m.SetFieldDelim(current->separator);
        m.SetDecimal(current->decimal);
        // The coordinates and the orientation are not taken as attributes.
        for (auto& a : m.Attributes) a.Checked = a.Name[0] != 'X' && a.Name[0] != 'Y' && a.Name != "Angle";
        m.SetDataFormat(TImportDataFormat::idfTabular);
        m.SetCoordType(current->kind);
        m.Easting() = current->easting;
        m.Northing() = current->northing;
        m.Label = "Name";
        m.Orientation = current->text.find("Angle") != std::string::npos ? "Angle" : "";
        m.Unit = TOrientationFormat::ofDegrees;
        m.Reference = TOrientationType::otCartesian;
        m.Axis = TOrientationAxis::oaBaseline;
        m.SetDoEmpty(true);
        try {
            return m.Import();
        } catch (const Exception& e) {
            shown = e.Message();
            return false;
        }
    };
    SetImportDialogs(dialogs);
    // Places: one point whose depth the attribute table holds as a REAL.
    TGeoFeature* places = NewClass("Places", {TFeatureType5::ft5Points});
    const Case first = {"", "X,Y,Name,Depth,Angle\n10.5,50.5,W1,12.5,30\n"};
    current = &first;
    const auto importFile = [&](const std::string& Text) {
        shown.clear();
        FUI.AnswerFiles({Write("t.csv", Text)});
        EXPECT_EQ(RaisedMessage([&] { FeatureFileCommands().ImportCSV(*places); }), RaisedMessage([] {}));
    };
    importFile(first.text);
    ASSERT_EQ(places->GetEntityCount(false), 1);
    const std::string table = places->AttributeTableName();
    ASSERT_EQ(Sql("SELECT type FROM pragma_table_info('" + table + "') WHERE name='Depth';"), "REAL\n");
    const std::string inClass = " WHERE FeatureClassId=" + std::to_string(places->FeatureClassId());
    const auto read = [&] {
        return Sql("SELECT f.Label || ' ' || CASE WHEN f.Geometry IS NULL THEN 'none' ELSE round(f.Easting, 6) || ' ' "
                   "|| round(f.Northing, 6) END || ' ' || (round(f.Orientation, 6) + 0.0) || ' | ' || "
                   "IFNULL(a.Depth, '') || ' (' || typeof(a.Depth) || ')' FROM features f LEFT JOIN \"" +
                   table + "\" a ON a.FeatureId=f.FeatureId" + inClass + " AND Deleted IS NULL ORDER BY f.Label;");
    };
    const auto state = [&] {
        return Sql("SELECT sql FROM sqlite_master WHERE name='" + table + "'; SELECT * FROM features" + inClass +
                   " ORDER BY FeatureId; SELECT * FROM \"" + table + "\" ORDER BY FeatureId;") +
               SavedMapText();
    };
    const std::string file = (FDir / "t.csv").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        current = &c;
        const std::string before = state();
        importFile(c.text);
        if (c.refusal.empty()) {
            EXPECT_EQ(shown, "");
            EXPECT_EQ(read(), c.read);
            continue;
        }
        std::string refusal = c.refusal;
        if (const size_t at = refusal.find("%table"); at != std::string::npos) refusal.replace(at, 6, table);
        EXPECT_EQ(shown, "Cannot import " + file + refusal);
        EXPECT_EQ(state(), before);
    }
}

// An import that imports nothing says why, naming the file: a .gpx that is empty, holds a KML
// document (ogr2ogr's places.kml) or a line of plain text, or holds no tracks or waypoints, and
// a file no importer reads (a TIFF chosen under "All files"). Each is the import's refusal,
// raised to the command that reports it (status bar and log), never a box of its own, and
// nothing stays of any of them.
TEST_F(ExchangeFileRoutinesTest, AnImportOfNothingSaysWhy) {
    const auto copy = [&](const std::filesystem::path& From, const std::string& To) {
        const auto to = FDir / To;
        std::filesystem::copy_file(From, to, std::filesystem::copy_options::overwrite_existing);
        return to.string();
    };
    const struct {
        std::string file;
        std::string said;
    } cases[] = {
        {Write("empty.gpx", ""), " is not a GPX file: it is empty. Nothing was imported."},
        {copy(Fixtures / "kml" / "places.kml", "places.gpx"),
         " is not a GPX file: its document is <kml>, not <gpx>. Nothing was imported."},
        {Write("note.gpx", "Meet at the harbour at nine\n"),
         " is not a GPX file: line 1: Start tag expected, '<' not found. Nothing was imported."},
        {Write("bare.gpx", "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\"></gpx>\n"),
         " holds no tracks or waypoints to import"},
        {copy(FixturePath("raster/tiff/base.tif"), "scan.tif"),
         ": no importer reads .tif files. File > Import... reads the kinds of file its \"GIS files\" filter lists."},
    };
    const int classes = Top()->Count();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SetImportFileDialog([&](TFileDialogParams& p) {
            p.Files = {c.file};
            return true;
        });
        FUI.ClearPrompts();
        const std::string said = RaisedMessage([&] { Top()->ImportDlg(nullptr); });
        for (const auto& prompt : FUI.Prompts()) ADD_FAILURE() << "a box of its own: " << prompt.Text;
        const std::string prefix = c.said[0] == ':' ? "Cannot import " : "";
        EXPECT_EQ(said, prefix + c.file + c.said);
        EXPECT_EQ(Top()->Count(), classes);
    }
}

// The classes a class list holds, the classes below groups included.
void CollectClasses(TGeoFeatures* List, std::vector<TGeoFeature*>& Out) {
    for (int i = 0; i < List->Count(); ++i) {
        TGeoFeature* f = List->GetItem(i);
        if (f->TarvikClass()) Out.push_back(f);
        CollectClasses(f->ChildFeatures(), Out);
    }
}

// Every import the Import command reaches leaves the classes it fills ready to draw: nothing
// is left for a later synchronisation of the spatial index (the one the first drawing would
// pay for), and the index finds each stored entity of each class, over the whole plane and in
// the class's extent (the bounds of its entities as stored). Each file goes into a project of
// its own.
TEST_F(ExchangeFileRoutinesTest, EveryImportLeavesItsClassesIndexed) {
    const auto copy = [&](const std::string& from) {
        const auto to = FDir / std::filesystem::path(from).filename();
        std::filesystem::copy_file(Fixtures / from, to, std::filesystem::copy_options::overwrite_existing);
        return to.string();
    };
    TImportDialogs dialogs;
    dialogs.CSVImport = [](TCSVImportDialogModel& m, const std::string&) {
        m.SetDataFormat(TImportDataFormat::idfTabularMultiPoint);
        m.Easting() = "X";
        m.Northing() = "Y";
        m.Key = "Key1";
        return m.Import();
    };
    SetImportDialogs(dialogs);
    const std::string ntf = WellsTransfer();
    // The older exchange files also read by themselves, into a project that holds a class
    // already (an empty project's system is guessed from the extent, which updates the index).
    using TDirect = std::function<void(TProject*, const std::vector<std::string>&)>;
    std::vector<TGeoFeature*> made;
    const TDirect readE00 = [&](TProject* P, const std::vector<std::string>& Files) { ImportE00(P, Files, &made); };
    const TDirect readSdl = [&](TProject* P, const std::vector<std::string>& Files) { ImportSDL(P, Files, &made); };
    const TDirect readNtf = [&](TProject* P, const std::vector<std::string>& Files) {
        TDialogNTFPrompts prompts;
        ImportNTF(P, Files.at(0), &prompts, &made);
    };
    struct Case {
        const char* what;
        std::function<std::vector<std::string>()> files;
        TDirect direct = nullptr;  // none: the Import command
    };
    const auto sdlFiles = [&] {
        return std::vector<std::string>{
            Write("a.sdl", "M,1,wells,0,1\n1,2\n"),
            Write("b.sdl", "L,1,road,0,2\n1,2\n3,4\nM,1,well,0,1\n1,2\nA,1,lake,0,4\n0,0\n5,0\n5,5\n0,0\n")};
    };
    const Case cases[] = {
        {"shapefile", [&] { return std::vector<std::string>{(Fixtures / "mixed.shp").string()}; }},
        {"CSV", [&] { return std::vector<std::string>{copy("imports/keyed.csv")}; }},
        {"KML", [&] { return std::vector<std::string>{copy("kml/places.kml")}; }},
        {"KMZ", [&] { return std::vector<std::string>{copy("kml/places.kmz")}; }},
        {"GPX", [&] { return std::vector<std::string>{copy("gpx/walk.gpx")}; }},
        {"JPEG", [&] { return std::vector<std::string>{copy("gpx/tagged.jpg")}; }},
        {"DXF", [&] { return std::vector<std::string>{copy("cad/drawing.dxf")}; }},
        {"DGN", [&] { return std::vector<std::string>{copy("cad/shapes.dgn")}; }},
        {"OSM", [&] { return std::vector<std::string>{copy("osm/town.osm")}; }},
        {"MIF",
         [&] {
             copy("old/grid.mid");
             return std::vector<std::string>{copy("old/grid.mif")};
         }},
        {"E00", [&] { return std::vector<std::string>{copy("old/roads.e00")}; }},
        {"E00 by itself", [&] { return std::vector<std::string>{copy("old/roads3.e00")}; }, readE00},
        {"SDL", sdlFiles},
        {"SDL by itself", sdlFiles, readSdl},
        {"NTF", [&] { return std::vector<std::string>{Write("x.ntf", ntf)}; }},
        {"NTF by itself", [&] { return std::vector<std::string>{Write("x.ntf", ntf)}; }, readNtf},
        {"FEA",
         [&] {
             return std::vector<std::string>{
                 Write("w.fea", "G x 1\nF Wells NONE x W1\np2 10 20\nE\nF Wells NONE x W2\np2 30 40\nE\n")};
         }},
    };
    int projects = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TProject::Release(Project);
        Project = new TProject;
        ASSERT_TRUE(Project->New((FDir / ("i" + std::to_string(++projects) + ".map")).string()));
        const std::vector<std::string> files = c.files();
        if (c.direct) {
            SaveLine(NewClass("Own", {TFeatureType5::ft5Lines}), {{1, 2}, {3, 4}}, "O1");
            if (auto* db = dynamic_cast<TTarvikSQLite*>(Project->ProjectDB()->SQLConnection())) db->SyncRTree();
            made.clear();
            c.direct(Project, files);
        } else {
            SetImportFileDialog([&](TFileDialogParams& p) {
                p.Files = files;
                return true;
            });
            Top()->ImportDlg(nullptr);
        }
        auto* db = dynamic_cast<TTarvikSQLite*>(Project->ProjectDB()->SQLConnection());
        ASSERT_NE(db, nullptr);
        // Read before anything below looks at the index (asking for an extent brings it up to date).
        const bool pending = db->NeedsRSync;
        std::vector<TGeoFeature*> classes;
        CollectClasses(Top(), classes);
        struct Found {
            TGeoFeature* Class;
            int32_t Stored, Indexed;
            TDRect Extent;
        };
        std::vector<Found> found;
        int32_t total = 0;
        for (TGeoFeature* f : classes) {
            auto cursor = db->GetCursor(
                R"(SELECT Count(*) FROM "features" WHERE FeatureClassId=? AND Deleted IS NULL AND Geometry IS NOT NULL)",
                {f->TarvikClass()->ClassId});
            const int32_t stored = cursor->Fetch() ? cursor->GetInteger(0) : 0;
            int32_t indexed = 0;
            constexpr int64_t far = std::numeric_limits<int64_t>::max() / 4;
            f->TarvikClass()->Layer().RTree().SearchEntities(TI64Rect(-far, -far, far, far),
                                                              [&](TREntity&, bool&) { ++indexed; });
            TDRect extent;
            bool any = false;
            TEntityIterator it(f, false);
            for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
                if (!e->PointList() || e->PointList()->PointCount() == 0) continue;
                const TDRect r = e->PointList()->BoundsRect();
                if (any)
                    UnionDRects(extent, r, extent);
                else
                    extent = r;
                any = true;
            }
            found.push_back({f, stored, indexed, extent});
            total += stored;
        }
        EXPECT_FALSE(pending);
        EXPECT_GT(total, 0) << "the file gave no entities";
        for (const Found& f : found) {
            EXPECT_EQ(f.Indexed, f.Stored) << f.Class->GetName();
            TLayer& layer = f.Class->TarvikClass()->Layer();
            const TDRect& e = f.Extent;
            int32_t inExtent = 0;
            const TI64Rect grid(int64_t(std::floor(e.Left / layer.Accuracy)), int64_t(std::floor(e.Top / layer.Accuracy)),
                                int64_t(std::ceil(e.Right / layer.Accuracy)), int64_t(std::ceil(e.Bottom / layer.Accuracy)));
            layer.RTree().SearchEntities(grid, [&](TREntity&, bool&) { ++inExtent; });
            EXPECT_EQ(inExtent, f.Stored) << f.Class->GetName();
        }
    }
}

}  // namespace
}  // namespace tarvik
