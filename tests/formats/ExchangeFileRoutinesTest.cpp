// The export and import commands reaching the shapefile writer and reader through the
// registry: an export read back by ogrinfo, and shapefiles imported into new classes.
#include "features/Entities.h"
#include "features/FeatureProjectFixture.h"
#include "formats/ExchangeFileRoutines.h"
#include "formats/FormatsTestSupport.h"
#include "formats/FeatureImport.h"
#include "platform/os/Registry.h"
#include "features/ExchangeFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
        SetExportFileDialog(nullptr);
        SetImportFileDialog(nullptr);
        ClearExchangeFileRegistry();
        SetSettingsStore(nullptr);
        TFeatureProjectTest::TearDown();
    }
    TMemorySettingsStore Store;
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

}  // namespace
}  // namespace tarvik
