#ifdef TARVIK_TEST_WITH_GUI
#include "drawing/DrawView.h"

#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/Clock.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include "../features/OlderProjectSupport.h"
#include "EntitiesFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using drawing_test::TPaintedTarget;

// The sheet of view-features.csv and the picture it is drawn on.
const TDRect ViewSheet(0, 0, 4000, 3000);
constexpr int32_t ViewWidth = 1024, ViewHeight = 768;

// One row of view-features.csv (written by ogr2ogr): the geometry as WKT, the id, the label.
struct TViewFeatureRow {
    std::string WKT;
    int64_t Id = 0;
    std::string Label;
};

std::vector<TViewFeatureRow> ReadViewFeatures() {
    std::ifstream in(drawing_test::DrawingFixture("view-features.csv"));
    std::vector<TViewFeatureRow> rows;
    std::string line;
    std::getline(in, line);  // WKT,id,label
    while (std::getline(in, line)) {
        // "<WKT>","<id>",<label>: neither the WKT nor the id holds a quote.
        const size_t wktEnd = line.find('"', 1);
        const size_t idEnd = line.find('"', wktEnd + 3);
        if (line.empty() || line[0] != '"' || wktEnd == std::string::npos || idEnd == std::string::npos) continue;
        TViewFeatureRow row;
        row.WKT = line.substr(1, wktEnd - 1);
        row.Id = std::stoll(line.substr(wktEnd + 3, idEnd - wktEnd - 3));
        row.Label = line.substr(idEnd + 2);
        rows.push_back(std::move(row));
    }
    return rows;
}

// A test project (in its own folder, with the older store's helpers at hand) shown on a
// 1024 x 768 white bitmap with areas below and lines with points above, ordered by kind.
class ViewDatabaseTest : public features_test::TOlderProjectTest {
protected:
    void SetUp() override {
        TOlderProjectTest::SetUp();
        FPaint = std::make_unique<TPaintedTarget>(ViewWidth, ViewHeight, ViewSheet);
        InstallViewDrawer();
    }
    void TearDown() override {
        SetDrawViewProc(nullptr);
        FPaint.reset();
        TOlderProjectTest::TearDown();
    }

    // Shows P with two displays of Areas and Lines (null: the same class) in a new view.
    void ShowWithDisplays(TProject& P, TGeoFeature* Areas, TGeoFeature* Lines) {
        FPaint->ShowProject(P, ViewSheet);
        View().SetBgColor(clWhite);
        View().SetSmartOrdering(true);
        TNewStyle* LineStyle = P.NewStyles()->New("Lines");
        drawing_test::AddFixturePenAndSymbol(*LineStyle);
        drawing_test::AddFixtureFont(*LineStyle);
        TNewStyle* AreaStyle = P.NewStyles()->New("Areas");
        drawing_test::AddFixtureFill(*AreaStyle);
        drawing_test::AddFixtureFont(*AreaStyle);
        FAreaDisplay = FPaint->AddDisplay(*Areas, *AreaStyle, TFeatureTypes5{TFeatureType5::ft5Polygons});
        FLineDisplay = FPaint->AddDisplay(Lines ? *Lines : *Areas, *LineStyle,
                                          TFeatureTypes5{TFeatureType5::ft5Lines, TFeatureType5::ft5Points});
    }
    // The 2,000 features of the fixture in one class of the test project's database, saved in
    // one transaction; the spatial index is left to the draw to bring up to date.
    TGeoFeature* LoadViewFeatures() {
        TGeoFeature* f = NewClass("Map", TFeatureTypes5::FromMask(7));
        LoadViewFeaturesInto(*f);
        return f;
    }
    void LoadViewFeaturesInto(TGeoFeature& Class) {
        TGeoFeature* f = &Class;
        TTarvikSQLite* db = f->ProjectDatabase();
        db->Start();
        for (const TViewFeatureRow& row : ReadViewFeatures()) {
            TWKBFeature wkb;
            wkb.LoadFromWKT(row.WKT);
            wkb.LabelStr = row.Label;
            wkb.TagIsCentroid();
            // Recorded as a change: the spatial index takes it at its next synchronisation.
            f->TarvikClass()->SaveFeature(wkb, false, true, true);
        }
        db->Commit();
    }

    TMapView& View() { return *FPaint->View; }
    TDrawTarget& Target() { return *FPaint->Target; }
    TQtBitmap& Picture() { return FPaint->Picture(); }

    std::unique_ptr<TPaintedTarget> FPaint;
    TDisplay* FAreaDisplay = nullptr;
    TDisplay* FLineDisplay = nullptr;
};

// The fixture's 2,000 features drawn from the project database: the picture matches the golden
// one, the labels placed by two draws are the same list, and the features saved since the
// spatial index was last synchronised are drawn (the draw synchronises it first).
TEST_F(ViewDatabaseTest, DatabaseViewDrawsGoldenWithStableLabels) {
    // Filled after the view is shown: showing it asks for the class's bounds, which
    // synchronises the index by itself.
    TGeoFeature* f = NewClass("Map", TFeatureTypes5::FromMask(7));
    ShowWithDisplays(*Project, f, nullptr);
    LoadViewFeaturesInto(*f);
    ASSERT_TRUE(f->ProjectDatabase()->NeedsRSync);

    const std::vector<TDrawnLabel> First = drawing_test::SameLabelsOverTwoDraws(*FPaint);
    EXPECT_FALSE(f->ProjectDatabase()->NeedsRSync);
    std::set<int32_t> Displays;
    for (const TDrawnLabel& l : First) Displays.insert(l.DisplayId);
    EXPECT_EQ(Displays, (std::set<int32_t>{FLineDisplay->GetId(), FAreaDisplay->GetId()}));
    // At most one site per 512 pixels is kept for placement; the fixture labels 515 features.
    EXPECT_GT(First.size(), 100u);
    EXPECT_LE(First.size(), size_t(ViewWidth * ViewHeight / 512));
    EXPECT_EQ(f->GetEntityCount(false), 2000);
    drawing_test::ExpectDrawingGolden(Picture(), "view-database.png");
}

// Classes of the older store are walked through their grid blocks: both kinds of store draw
// the same areas and lines at the same pixels.
TEST_F(ViewDatabaseTest, OlderStoreClassesDraw) {
    TProject* Older = NewOlderProject();
    TGeoFeature* OlderAreas = Older->GeoFeatures()->New("Parcels", TFeatureType::ftArea, false, nullptr);
    TGeoFeature* OlderLines = Older->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* Areas = NewClass("Parcels", {TFeatureType5::ft5Polygons});
    TGeoFeature* Lines = NewClass("Roads", {TFeatureType5::ft5Lines});
    for (auto [a, l] : {std::pair{OlderAreas, OlderLines}, std::pair{Areas, Lines}}) {
        SaveParts(a, {{{400, 400}, {1600, 400}, {1600, 1600}, {400, 1600}, {400, 400}},
                      {{800, 800}, {800, 1200}, {1200, 1200}, {1200, 800}, {800, 800}}});
        SaveParts(l, {{{200, 2400}, {2000, 2600}, {3800, 2200}}});
    }
    ASSERT_FALSE(OlderAreas->RTree());

    // Pixels of the parcel's fill and of the road's pen, per store.
    std::vector<int32_t> Fill, Pen;
    const TRect Whole{0, 0, ViewWidth, ViewHeight};
    for (auto [P, a, l] : {std::tuple{Older, OlderAreas, OlderLines}, std::tuple{Project, Areas, Lines}}) {
        ShowWithDisplays(*P, a, l);
        FPaint->Wipe();
        Target().DrawView(&View());
        TQtBitmap& B = Picture();
        const std::string Store = P == Older ? "older store" : "database";
        // 0.256 pixels a unit: the parcel spans x 102..410, y 358..666, its hole x 205..307.
        EXPECT_EQ(B.Pixel(150, 600), drawing_test::FixtureAreaColour) << Store << ": the parcel";
        EXPECT_EQ(B.Pixel(256, 512), clWhite) << Store << ": the parcel's hole";
        EXPECT_GT(symbology_test::CountColor(B, clBlue, TRect{0, 90, ViewWidth, 215}), 500) << Store << ": the road";
        Fill.push_back(symbology_test::CountColor(B, drawing_test::FixtureAreaColour, Whole));
        Pen.push_back(symbology_test::CountColor(B, clBlue, Whole));
    }
    EXPECT_NEAR(Fill[0], Fill[1], Fill[1] / 100) << "both stores draw the same parcel";
    EXPECT_NEAR(Pen[0], Pen[1], Pen[1] / 100) << "both stores draw the same road";
}

// Before drawing, the thematic queries shown whose automatic regeneration is due are
// regenerated (a query without it follows its parent query), and the feature classes shown run
// their due synchronisations and fetches.
TEST_F(ViewDatabaseTest, DrawBringsQueriesAndLinkedClassesUpToDate) {
    TFakeClock FakeClock(46000.5);  // noon
    TClock* Previous = SetClock(&FakeClock);
    TGeoFeature* f = NewClass("Roads", {TFeatureType5::ft5Lines});
    SaveParts(f, {{{200, 2400}, {2000, 2600}}});
    ShowWithDisplays(*Project, f, nullptr);
    struct TCase {
        const char* Name;
        bool AutoRegen;
        double Interval;        // hours
        double RegeneratedAgo;  // days
        bool Regenerates;
    };
    const TCase Cases[] = {
        {"every 2 hours, 3 hours ago", true, 2, 3.0 / 24, true},
        {"every 2 hours, 1 hour ago", true, 2, 1.0 / 24, false},
        {"daily, yesterday 23:59", true, -1, 0.5 + 1.0 / 1440, true},
        {"daily, today 00:01", true, -1, 0.5 - 1.0 / 1440, false},
        {"day-of-week schedule", true, 0, 3, false},
        {"not automatic", false, 2, 3, false},
    };
    for (const TCase& c : Cases) {
        TGeoQuery* q = f->GeoQueries()->Add();
        q->SetQueryType(TQueryType::qtKey);
        q->SetAutoRegen(c.AutoRegen);
        q->SetRegenInterval(c.Interval);
        const TDateTime Before = FakeClock.Now() - c.RegeneratedAgo;
        q->SetRegenTime(Before);
        TDisplay* d = View().Displays()->Add();
        d->SetFeature(q);
        FPaint->Wipe();
        Target().DrawView(&View());
        EXPECT_EQ(q->RegenTime() != Before, c.Regenerates) << c.Name;
        // A generated child follows its parent's rule.
        q->SetRegenTime(Before);
        TGeoQuery* child = q->ChildQueries()->Add();
        child->SetAutoRegen(false);
        EXPECT_EQ(child->CheckAutoRegen(), c.Regenerates) << c.Name << " (child)";
        View().Displays()->DeleteById(d->GetId());
    }

    struct TLinkCase {
        bool On;
        double Interval;  // hours
        double RanAgo;    // days
        bool Due;
    };
    const TLinkCase Links[] = {
        {false, 2, 3, false}, {true, 2, 3.0 / 24, true}, {true, 2, 1.0 / 24, false},
        {true, 0, 0.01, true},  // never run yet
        {true, -1, 0.01, true},
    };
    for (const TLinkCase& c : Links) {
        f->DbSync = f->DbStore = c.On;
        f->DbSyncInterval = f->DbStoreInterval = c.Interval;
        f->DbSyncTime = f->DbStoreTime = FakeClock.Now() - c.RanAgo;
        EXPECT_EQ(f->CheckDbSync(), c.Due) << c.On << " " << c.Interval << " " << c.RanAgo;
        EXPECT_EQ(f->CheckDbFetch(), c.Due) << c.On << " " << c.Interval << " " << c.RanAgo;
    }
    SetClock(Previous);
}

}  // namespace
}  // namespace tarvik
#endif
