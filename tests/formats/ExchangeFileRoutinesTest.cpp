// The export and import commands reaching the shapefile writer and reader through the
// registry: an export read back by ogrinfo, shapefiles imported into new classes, and the
// older exchange files read into the open project.
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/FeatureProjectFixture.h"
#include "formats/ExchangeFileRoutines.h"
#include "formats/FormatsTestSupport.h"
#include "formats/FeatureImport.h"
#include "formats/ImportDialogs.h"
#include "formats/CSVImportDialog.h"
#include "formats/E00Import.h"
#include "formats/ImportTableDialog.h"
#include "formats/NtfImport.h"
#include "formats/SdlImport.h"
#include "platform/os/Registry.h"
#include "features/ExchangeFiles.h"
#include "drawing/MapView.h"
#include "geometry/CompGeom.h"
#include "geometry/PointList.h"
#include "project/Project.h"
#include "project/MapDatabases.h"
#include "project/ProjectList.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"
#include "symbology/Display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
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

// An import that imports nothing says why, naming the file: a .gpx that is empty, holds a KML
// document (ogr2ogr's places.kml) or a line of plain text, or holds no tracks or waypoints, and
// a file no importer reads (a TIFF chosen under "All files"). Nothing stays of any of them.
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
        std::string said = RaisedMessage([&] { Top()->ImportDlg(nullptr); });
        for (const auto& prompt : FUI.Prompts())
            if (prompt.Kind == "message") said = prompt.Text;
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
