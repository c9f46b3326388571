// The demo project the build makes (tools/demo): its views, displays and styles, and what its
// two views look like when drawn offscreen through the program's view drawer; and that it
// stays open while an input form is up on its database.
#include "crs/CustomProjection.h"
#include "features/GeoFeatures.h"
#include "drawing/DrawTarget.h"
#include "drawing/DrawView.h"
#include "drawing/SWFStream.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "layout/PagePrinting.h"
#include "layout/PrintFrames.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtPrinter.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/PromptUser2Logic.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Style.h"
#include "support/DemoFrameset.h"
#include "support/FixturePaths.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"
#include "support/TestPrinter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

constexpr int32_t DemoPictureWidth = 1024, DemoPictureHeight = 768;
const char* const LatLonViewName = "World (WGS 84)";
const char* const RobinsonViewName = "World (Robinson)";

// A map position in degrees.
struct TLonLat {
    double Lon, Lat;
    const char* Where;
};

// The two projects of the demo: demo.map in WGS 84 and demo-robinson.map beside it, each with
// its view of the world.
struct TDemoMap {
    const char* File;
    const char* View;
    const char* System;
};
const TDemoMap DemoMaps[] = {{"demo.map", LatLonViewName, "Latitude/Longitude"},
                             {"demo-robinson.map", RobinsonViewName, "Robinson"}};

class DemoProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(TARVIK_DEMO_PROJECT)) << "the build makes it (target tarvik_demo)";
        SetSettingsStore(&FStore);
        StartMapEngine(FStateName);
        FStarted = true;
        const std::filesystem::path folder = std::filesystem::path(TARVIK_DEMO_PROJECT).parent_path();
        for (int i = 0; i < 2; ++i) {
            FProjects[i] = Projects().AddLocation((folder / DemoMaps[i].File).string(), false, std::string());
            ASSERT_NE(FProjects[i], nullptr) << DemoMaps[i].File;
        }
        InstallViewDrawer();
    }
    void TearDown() override {
        if (!FStarted) return;
        SetDrawViewProc(nullptr);
        FTarget.reset();
        for (TProject*& project : FProjects)
            if (project) Projects().Remove(std::exchange(project, nullptr));
        EndMapEngine();
        TSharedMemory::Unlink(FStateName);
        SetSettingsStore(nullptr);
    }

    TMapView& View(int Map) {
        TMapView* view = FProjects[Map]->Views()->GetByName(DemoMaps[Map].View);
        if (!view) throw std::runtime_error(std::string("no view ") + DemoMaps[Map].View);
        return *view;
    }

    // Draws the view of a demo map whole on a new picture, through a target of its own (kept
    // for PixelOf): the world is what the countries cover.
    std::unique_ptr<TQtBitmap> Draw(int Map) {
        TMapView& view = View(Map);
        auto picture = std::make_unique<TQtBitmap>(DemoPictureWidth, DemoPictureHeight, pf24bit);
        FTarget = std::make_unique<TDrawTarget>();
        FTarget->SetPage(&FPage);
        FTarget->SetPiWidth(DemoPictureWidth);
        FTarget->SetPiHeight(DemoPictureHeight);
        FTarget->SetCanvas(picture->Canvas());
        FTarget->SetProject(FProjects[Map]);
        FTarget->SetLimitVisibleRect(false);
        FTarget->SetActiveView(&view);
        FTarget->SetVisibleRect(FProjects[Map]->GeoFeatures()->GetByName("Countries", false)->GetBoundsRect());
        FTarget->DrawView(&view);
        picture->ReleaseCanvas();
        return picture;
    }

    // Where a position in degrees lands on the last picture drawn of a demo map.
    TPoint PixelOf(int Map, const TLonLat& P) {
        TDPoint map{P.Lon, P.Lat};
        if (Map == 1)
            FProjects[Map]->Projection()->LL2XY(P.Lat * std::numbers::pi / 180, P.Lon * std::numbers::pi / 180,
                                                 map.X, map.Y);
        return FTarget->MapToPix(map);
    }

    const std::string FStateName = "TarvikState-demo-" + std::to_string(getpid());
    TMemorySettingsStore FStore;
    TPage FPage;
    bool FStarted = false;
    TProject* FProjects[2] = {nullptr, nullptr};
    std::unique_ptr<TDrawTarget> FTarget;
};

// Both views show the two classes in the demo styles, each in its project's system.
TEST_F(DemoProjectTest, ViewsShowBothClassesInTheDemoStyles) {
    for (int m = 0; m < 2; ++m) {
        const TDemoMap& c = DemoMaps[m];
        SCOPED_TRACE(c.View);
        EXPECT_EQ(FProjects[m]->Projection()->GetName(), c.System);
        TMapView& view = View(m);
        ASSERT_EQ(view.Displays()->Count(), 2);
        TDisplay* countries = view.Displays()->GetByName("Countries");
        TDisplay* cities = view.Displays()->GetByName("Cities");
        ASSERT_TRUE(countries && cities);
        ASSERT_TRUE(countries->GeoFeature() && cities->GeoFeature());
        EXPECT_EQ(countries->GeoFeature()->GetName(), "Countries");
        EXPECT_EQ(cities->GeoFeature()->GetName(), "Cities");
        EXPECT_EQ(countries->GeoFeature()->GetEntityCount(false), 177);
        EXPECT_EQ(cities->GeoFeature()->GetEntityCount(false), 243);
        // The countries through the group query of their continents: a member display per
        // continent, each with a fill of its own and the country names.
        ASSERT_NE(countries->Feature(), nullptr);
        EXPECT_EQ(countries->Feature()->GetName(), "Continents");
        EXPECT_TRUE(countries->IsGroup());
        std::set<std::string> continents;
        std::set<TColor> fills;
        for (int i = 0; i < countries->ChildDisplays()->Count(); ++i) {
            TDisplay* member = countries->ChildDisplays()->GetItem(i);
            continents.insert(member->GetName());
            ASSERT_TRUE(member->NewStyle());
            ASSERT_TRUE(member->NewStyle()->HasFill()) << member->GetName();
            EXPECT_TRUE(member->NewStyle()->HasFont()) << "country names";
            fills.insert(member->NewStyle()->Fill()->FillColor());
            EXPECT_GT(member->GetEntityCount(), 0) << member->GetName();
        }
        EXPECT_EQ(continents, (std::set<std::string>{"Africa", "Antarctica", "Asia", "Europe", "North America",
                                                     "Oceania", "Seven seas (open ocean)", "South America"}));
        EXPECT_EQ(fills.size(), continents.size()) << "a fill per continent";
        ASSERT_TRUE(cities->NewStyle());
        EXPECT_TRUE(cities->NewStyle()->HasSymbol());
        EXPECT_TRUE(cities->NewStyle()->HasFont()) << "city names";
        // The world, centred on Greenwich.
        const TDRect world = countries->GeoFeature()->GetBoundsRect();
        EXPECT_NEAR(world.Right, -world.Left, 1e-3 * world.Right);
    }
}

// Each view drawn at 1024 x 768: the ocean keeps the background colour, countries do not; the
// Robinson picture is another picture, and its rounded outline leaves the corners of the world
// empty where the latitude/longitude view has Antarctica.
TEST_F(DemoProjectTest, ViewsDrawLandOverOcean) {
    const TLonLat ocean[] = {{-30, -20, "South Atlantic"}, {-40, 30, "North Atlantic"}, {-140, -20, "South Pacific"},
                             {80, -30, "Indian Ocean"}};
    const TLonLat land[] = {{23, 0, "Congo"}, {-100, 40, "United States"}, {135, -25, "Australia"},
                            {95, 62, "Russia"}, {-55, -10, "Brazil"}};
    std::unique_ptr<TQtBitmap> pictures[2];
    TPoint southWest[2];
    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE(DemoMaps[v].View);
        TMapView& view = View(v);
        pictures[v] = Draw(v);
        const TQtBitmap& picture = *pictures[v];
        for (const TLonLat& p : ocean) {
            const TPoint at = PixelOf(v, p);
            EXPECT_EQ(picture.Pixel(at.X, at.Y), view.BgColor()) << p.Where << " at " << at.X << "," << at.Y;
        }
        for (const TLonLat& p : land) {
            const TPoint at = PixelOf(v, p);
            EXPECT_NE(picture.Pixel(at.X, at.Y), view.BgColor()) << p.Where << " at " << at.X << "," << at.Y;
        }
        southWest[v] = PixelOf(v, {-179, -85, "Antarctica"});
        if (const char* dir = std::getenv("TARVIK_DEMO_PICTURES"))
            picture.SaveToFile(std::string(dir) + "/demo-view-" + std::to_string(v) + ".png");
    }
    EXPECT_NE(pictures[0]->Pixel(southWest[0].X, southWest[0].Y), View(0).BgColor());
    EXPECT_EQ(pictures[1]->Pixel(southWest[0].X, southWest[0].Y), View(1).BgColor());
    EXPECT_NE(southWest[0], southWest[1]);
    int64_t differing = 0;
    for (int32_t y = 0; y < DemoPictureHeight; y += 4)
        for (int32_t x = 0; x < DemoPictureWidth; x += 4)
            if (pictures[0]->Pixel(x, y) != pictures[1]->Pixel(x, y)) ++differing;
    EXPECT_GT(differing, int64_t{DemoPictureWidth / 4} * (DemoPictureHeight / 4) / 10);
}

// While an input form is up on the project database, the statement that opened it still runs
// there: the project cannot be closed until the form is gone.
TEST_F(DemoProjectTest, AProjectWithAnInputFormUpStaysOpen) {
    TMapDatabase* database = FProjects[0]->ProjectDB();
    ASSERT_NE(database, nullptr);
    if (!database->SQLConnection()) database->Connect();
    auto* connection = dynamic_cast<TTarvikSQLite*>(database->SQLConnection());
    ASSERT_NE(connection, nullptr);
    {
        TPromptSession form(connection);
        EXPECT_FALSE(FProjects[0]->CanClose());
    }
    EXPECT_TRUE(FProjects[0]->CanClose());
}

// The world view put out as the user asks for it: a bitmap of a chosen size, a PDF print-out
// and a movie, each read back by an outside tool. TARVIK_OUTPUT_DIR keeps the files for a look.
TEST_F(DemoProjectTest, ViewGoesOutAsBitmapPdfAndMovie) {
    TScratchFolder Scratch("demo-output");
    const char* Keep = std::getenv("TARVIK_OUTPUT_DIR");
    const std::filesystem::path Folder = Keep ? std::filesystem::path(Keep) : std::filesystem::path(Scratch.Dir());
    Draw(0);
    const TMapView& view = View(0);

    std::unique_ptr<TBitmap> Bitmap = FTarget->GetBitmap(1600, 800, 400, 200);
    ASSERT_NE(Bitmap, nullptr);
    ASSERT_TRUE(Bitmap->SaveToFile((Folder / "world.png").string()));
    int64_t Land = 0;
    for (int32_t y = 0; y < 800; y += 4)
        for (int32_t x = 0; x < 1600; x += 4) Land += Bitmap->Pixel(x, y) != view.BgColor();
    EXPECT_GT(Land, 1600 / 4 * (800 / 4) / 10) << "the countries are on the bitmap";

    if (HaveTool("pdfinfo") && HaveTool("pdftotext")) {
        const std::string Pdf = (Folder / "world.pdf").string();
        {
            TQtPrinter Printer(Pdf, 150);
            Printer.SetOrientation(poLandscape);
            TUseTestPrinter Use(Printer);
            FTarget->Print("World");
        }
        const std::string Info = RunTool("pdfinfo '" + Pdf + "'");
        EXPECT_NE(Info.find("Pages:           1"), std::string::npos) << Info;
        const std::string Text = RunTool("pdftotext '" + Pdf + "' -");
        int Names = 0;
        for (const char* Name : {"Brazil", "Russia", "Canada", "China", "Australia", "Algeria"})
            Names += Text.find(Name) != std::string::npos;
        EXPECT_GT(Names, 0) << Text;
    }

    const std::string Movie = (Folder / "world.swf").string();
    FTarget->GetSWF()->SaveToFile(Movie);
    const std::string Read = RunTool("/usr/bin/python3 '" + FixturePath("drawing/swf_reader.py") + "' '" + Movie + "'");
    size_t Shapes = 0;
    for (size_t at = Read.find("\nshape "); at != std::string::npos; at = Read.find("\nshape ", at + 1)) ++Shapes;
    EXPECT_GT(Shapes, 177u) << "every country's fill and the outlines, from the project database";
}

// The world view on one A4 sheet through a frameset of the six map contents: the written scale
// and every legend entry are found on the sheet, the entries inside the legend's frame.
TEST_F(DemoProjectTest, FramesetSheetCarriesScaleAndLegend) {
    if (!HaveTool("pdfinfo") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed";
    // The target draws on the picture while the sheet is not printing.
    const std::unique_ptr<TQtBitmap> picture = Draw(0);
    TMapView& view = View(0);
    TPrintFrame* legend = nullptr;
    TPrintFrame* root = AddSixContentFrameset(*FProjects[0], &legend);
    view.SetPrintFrame(root);

    TScratchFolder dir("demo-sheet");
    const std::string pdf = dir.Path("sheet.pdf");
    {
        TQtPrinter printer(pdf, 300);
        TUseTestPrinter use(printer);
        PrintMapView(FPage, *FTarget, &view);
    }
    const std::string info = RunTool("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;

    struct TWord {
        double XMin, YMin, XMax, YMax;
        std::string Text;
    };
    const std::string bbox = RunTool("pdftotext -bbox '" + pdf + "' -");
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<TWord> words;
    std::string all;
    for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), word); it != std::sregex_iterator(); ++it) {
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
        all += words.back().Text + " ";
    }
    // "Scale 1:" and the denominator of the scale the sheet was drawn at, rounded to tens.
    const std::string scale = "1:" + std::to_string(ScaleBarDenominator(FTarget->Scale()));
    EXPECT_NE(all.find("Scale " + scale), std::string::npos) << scale << " in: " << all;

    // Every entry of the legend, word by word, inside the legend's frame (printer pixels at
    // 300 dpi to points).
    const double k = 72.0 / 300;
    const TRect inside = legend->InsideRect;
    std::vector<std::string> entries;
    for (int i = 0; i < view.Displays()->Count(); ++i) {
        TDisplay* d = view.Displays()->GetItem(i);
        if (d->InLegend() && d->Feature()) entries.push_back(d->LegendDescript().empty() ? d->GetName() : d->LegendDescript());
    }
    ASSERT_FALSE(entries.empty());
    for (const std::string& entry : entries) {
        size_t start = 0;
        while (start < entry.size()) {
            size_t end = entry.find(' ', start);
            if (end == std::string::npos) end = entry.size();
            const std::string part = entry.substr(start, end - start);
            start = end + 1;
            if (part.empty()) continue;
            bool inFrame = false;
            for (const TWord& w : words)
                if (w.Text == part && w.XMin >= inside.Left * k - 1 && w.XMax <= inside.Right * k + 1 &&
                    w.YMin >= inside.Top * k - 1 && w.YMax <= inside.Bottom * k + 1)
                    inFrame = true;
            EXPECT_TRUE(inFrame) << part << " of \"" << entry << "\" in: " << all;
        }
    }
    view.SetPrintFrame(nullptr);
}

// A box on the world view showing the countries' table follows the selection: one country
// gives its record card (a label and a value per line), two a grid under one header row. Read
// back from the printed sheet. TARVIK_OUTPUT_DIR keeps the project copy with the box and the
// sheets for a look.
TEST_F(DemoProjectTest, InsetTableFollowsTheSelectedCountries) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed";
    TScratchFolder scratch("demo-table");
    const char* keep = std::getenv("TARVIK_OUTPUT_DIR");
    const std::filesystem::path folder =
        (keep ? std::filesystem::path(keep) : std::filesystem::path(scratch.Dir())) / "demo-table";
    std::filesystem::remove_all(folder);
    std::filesystem::copy(std::filesystem::path(TARVIK_DEMO_PROJECT).parent_path(), folder,
                          std::filesystem::copy_options::recursive);
    TProject* project = Projects().AddLocation((folder / "demo.map").string(), false, std::string());
    ASSERT_NE(project, nullptr);
    TMapView* view = project->Views()->GetByName(LatLonViewName);
    TGeoFeature* countries = project->GeoFeatures()->GetByName("Countries", false);
    ASSERT_TRUE(view && countries);
    TMapTable* attributes = countries->AttributeTable();
    ASSERT_NE(attributes, nullptr);

    TFloatingObject* box = project->FloatingObjects()->New("TInsetTable");
    auto* table = dynamic_cast<TInsetTable*>(box->Content());
    ASSERT_NE(table, nullptr);
    table->SetTable(attributes);
    TStringList fields;
    fields.SetCommaText("name,continent,pop_est");
    table->SetFields(&fields);
    table->SetTextSize(9);
    box->SetDrawXOffset(5);
    box->SetDrawXOffsetType(0);
    box->SetDrawYOffset(5);
    box->SetDrawYOffsetType(11);
    box->SetDrawWidth(100);
    box->SetDrawHeight(30);
    box->SetVisible(true);
    box->SetPreviewVisible(true);
    view->FloatingObjects().Add(box);
    ASSERT_TRUE(project->Save());

    TTarvikSQLite* db = countries->ProjectDatabase();
    const auto column = [&](const char* Column, const char* Name) {
        std::string value;
        db->SelectText("SELECT " + std::string(Column) + " FROM \"" + attributes->TableName + "\" WHERE name = '" +
                           Name + "'",
                       value);
        return value;
    };
    const std::string brazil = column("FeatureId", "Brazil"), argentina = column("FeatureId", "Argentina");
    const std::string brazilPeople = column("pop_est", "Brazil"), argentinaPeople = column("pop_est", "Argentina");
    ASSERT_FALSE(brazil.empty() || argentina.empty() || brazilPeople.empty() || argentinaPeople.empty());

    auto picture = std::make_unique<TQtBitmap>(DemoPictureWidth, DemoPictureHeight, pf24bit);
    TDrawTarget target;
    target.SetPage(&FPage);
    target.SetPiWidth(DemoPictureWidth);
    target.SetPiHeight(DemoPictureHeight);
    target.SetCanvas(picture->Canvas());
    target.SetProject(project);
    target.SetLimitVisibleRect(false);
    target.SetActiveView(view);
    target.SetVisibleRect(countries->GetBoundsRect());
    struct TWord {
        double YMin;
        std::string Text;
    };
    const auto printed = [&](const std::vector<std::string>& Ids, const std::string& Name) {
        target.Selections().Clear();
        for (const std::string& id : Ids) target.Selections().Entities().Add(countries, std::stoll(id));
        const std::string pdf = (folder / (Name + ".pdf")).string();
        {
            TQtPrinter printer(pdf, 150);
            printer.SetOrientation(poLandscape);
            TUseTestPrinter use(printer);
            target.Print(Name);
        }
        const std::string bbox = RunTool("pdftotext -bbox '" + pdf + "' -");
        const std::regex word(R"re(<word xMin="[0-9.]+" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
        std::vector<TWord> words;
        for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), word); it != std::sregex_iterator(); ++it)
            words.push_back({std::stod((*it)[1]), (*it)[2]});
        return words;
    };
    const auto find = [](const std::vector<TWord>& Words, const std::string& Text) -> const TWord* {
        for (const TWord& w : Words)
            if (w.Text == Text) return &w;
        return nullptr;
    };

    const std::vector<TWord> card = printed({brazil}, "card");
    ASSERT_TRUE(find(card, "continent") && find(card, "pop_est") && find(card, brazilPeople));
    EXPECT_EQ(find(card, argentinaPeople), nullptr);
    EXPECT_GT(std::abs(find(card, "pop_est")->YMin - find(card, "continent")->YMin), 1) << "one label per line";

    const std::vector<TWord> grid = printed({brazil, argentina}, "grid");
    ASSERT_TRUE(find(grid, "continent") && find(grid, "pop_est") && find(grid, brazilPeople) &&
                find(grid, argentinaPeople));
    EXPECT_NEAR(find(grid, "pop_est")->YMin, find(grid, "continent")->YMin, 1) << "one header row";
    EXPECT_NE(find(grid, brazilPeople)->YMin, find(grid, argentinaPeople)->YMin);

    // The target lets go of the project before the project goes.
    target.Selections().Clear();
    target.SetActiveView(nullptr);
    target.SetProject(nullptr);
    Projects().Remove(project);
}

}  // namespace
}  // namespace tarvik
