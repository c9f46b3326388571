// The export and import commands reaching the shapefile writer and reader through the
// registry: an export read back by ogrinfo, shapefiles imported into new classes, and the
// older exchange files read into the open project.
#include "features/Entities.h"
#include "features/FeatureProjectFixture.h"
#include "formats/ExchangeFileRoutines.h"
#include "formats/FormatsTestSupport.h"
#include "formats/FeatureImport.h"
#include "platform/os/Registry.h"
#include "features/ExchangeFiles.h"
#include "drawing/MapView.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
        ClearExchangeFileRegistry();
        SetSettingsStore(nullptr);
        TFeatureProjectTest::TearDown();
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

// E00, SDL and NTF files go into the open project beside what it holds (the extension's case
// does not matter): no project is made, the project keeps its location and its own classes,
// and what was read is shown in the project's first view.
TEST_F(ExchangeFileRoutinesTest, ImportDlgReadsOlderExchangeFilesIntoTheOpenProject) {
    const auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = (FDir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    const std::string e00 = (FDir / "ROADS.E00").string();
    std::filesystem::copy_file(Fixtures / "old" / "roads.e00", e00);
    const std::string ntf = TransferRecord({{1, "05"}, {3, "0001"}, {37, "Wells\\"}}) +
                            TransferRecord({{1, "07"}, {3, "SECTION1"}, {15, "00006"}, {21, "         1"},
                                            {37, "         0"}, {47, "         0"}}) +
                            TransferRecord({{1, "15"}, {3, "000001"}, {11, "000000"}, {17, "0001"}}) +
                            TransferRecord({{1, "21"}, {3, "000001"}, {9, "2"}, {10, "0001"}, {14, "123456000500 "}}) +
                            "\n";
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* cls;  // a class the import made (searched through the groups)
        int entities;
    };
    const Case cases[] = {
        {"an upper-case E00 file", {e00}, "ROADS", 2},
        {"two SDL files",
         {write("a.sdl", "M,1,wells,0,1\n1,2\n"), write("b.SDL", "L,1,road,0,2\n1,2\n3,4\nM,1,well,0,1\n1,2\n")},
         "Polylines",
         1},
        {"an NTF file", {write("x.ntf", ntf)}, "Wells", 1},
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

}  // namespace
}  // namespace tarvik
