#ifdef TARVIK_TEST_WITH_GUI
#include "drawing/SelectionDrawing.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "geometry/AreaCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WKB.h"
#include "platform/rtl/Delegate.h"

#include "DrawingTestSupport.h"
#include "features/FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

using namespace drawing_test;
using enum TFeatureType5;

// The outline colours of the standard styles, as the canvas reads them back.
const TColor HighlightColour = 0x2424FF;
const TColor SelectionColour = 0x2474FF;

int32_t CountColour(TQtBitmap& B, TColor Colour) {
    int32_t n = 0;
    for (int32_t Y = 0; Y < B.Height(); ++Y)
        for (int32_t X = 0; X < B.Width(); ++X) n += B.Pixel(X, Y) == Colour;
    return n;
}

// A project with a database holding two overlapping squares, a line and a symbol of three
// points, shown on a 200 x 150 white bitmap as the sheet 0..1000 x 0..750.
class SelectionDrawingTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        FPaint = std::make_unique<TPaintedTarget>(200, 150, Sheet);
        TFeatureProjectTest::SetUp();
        FPaint->ShowProject(*Project, Sheet);
        FAreas = NewClass("Areas", {ft5Polygons});
        FLines = NewClass("Lines", {ft5Lines});
        FPoints = NewClass("Points", {ft5Points});
        FSquareA = SaveArea(100, 100, 500, 450);
        FSquareB = SaveArea(350, 300, 800, 650);
        FLine = SaveLine(FLines, {{50, 700}, {400, 600}, {650, 700}, {950, 80}});
        FSymbol = SaveSymbol(FPoints, {{850, 600}, {900, 200}, {150, 650}});
    }
    void TearDown() override {
        FPaint->Target->SetProject(nullptr);
        TFeatureProjectTest::TearDown();
        FPaint.reset();
    }
    int64_t SaveArea(double L, double B, double R, double T) {
        std::unique_ptr<TEntity> e(FAreas->CreateEntity(""));
        auto* list = dynamic_cast<TAreaCoordList*>(e->PointList());
        EXPECT_NE(list, nullptr);
        list->BeginPart();
        for (const TDPoint& p : {TDPoint{L, B}, TDPoint{R, B}, TDPoint{R, T}, TDPoint{L, T}}) list->PutXY(p.X, p.Y, 0);
        list->EndPart();
        e->Save(true, false, false, true);
        return e->GetId();
    }
    int64_t SaveSymbol(TGeoFeature* Class, const std::vector<TDPoint>& Points) {
        std::unique_ptr<TEntity> e(Class->CreateEntity(""));
        auto* list = dynamic_cast<TSymbolCoordList*>(e->PointList());
        EXPECT_NE(list, nullptr);
        for (const TDPoint& p : Points) list->PutSymbolPoint(p, 0);
        e->Save(true, false, false, true);
        return e->GetId();
    }
    // Frees the loaded entity when the test ends.
    TEntity* Load(TGeoFeature* Class, int64_t Id) {
        TEntity* e = Class->GetEntity(Id);
        FLoaded.emplace_back(e, [](TEntity* E) { E->Free(); });
        return e;
    }
    TDrawTarget& Target() { return *FPaint->Target; }
    TCanvas& Canvas() { return *FPaint->Bitmap->Canvas(); }

    const TDRect Sheet{0, 0, 1000, 750};
    std::unique_ptr<TPaintedTarget> FPaint;
    TGeoFeature *FAreas = nullptr, *FLines = nullptr, *FPoints = nullptr;
    int64_t FSquareA = 0, FSquareB = 0, FLine = 0, FSymbol = 0;
    std::vector<std::unique_ptr<TEntity, void (*)(TEntity*)>> FLoaded;
};

TEST_F(SelectionDrawingTest, GoldenPictures) {
    TWKBFeature Road;
    Road.LoadFromWKT("LINESTRING(100 100, 300 400, 500 200, 700 500, 900 300)");
    struct TCase {
        const char* Golden;
        std::function<void()> Draw;
        // A colour the picture must show (0: none asked) and one it must not.
        TColor Shows, Lacks;
    };
    const TCase Cases[] = {
        // A set of one without a highlighted item is the highlight.
        {"selection-one-is-highlight.png",
         [&] {
             TEntities Set;
             Set.Add(FAreas, FSquareA);
             Target().DrawEntities(Canvas(), Set, nullptr);
         },
         HighlightColour, SelectionColour},
        // The highlighted square once, over the other one.
        {"selection-highlight-above.png",
         [&] {
             TEntities Set;
             Set.Add(FAreas, FSquareA);
             Set.Add(FAreas, FSquareB);
             Set.Add(FLines, FLine);
             Target().DrawEntities(Canvas(), Set, Load(FAreas, FSquareA));
         },
         HighlightColour, 0},
        // Three symbol points in one call.
        {"selection-symbol-entity.png", [&] { Target().DrawEntity(Canvas(), Load(FPoints, FSymbol)); }, HighlightColour,
         SelectionColour},
        {"selection-wkb-no-node.png", [&] { Target().DrawWKB(Canvas(), &Road, -1); }, HighlightColour, 0},
        // The fourth vertex carries a symbol.
        {"selection-wkb-node-3.png", [&] { Target().DrawWKB(Canvas(), &Road, 3); }, HighlightColour, 0},
        // No style: the inverting pattern over areas, the pen along lines, circles at points.
        {"selection-no-style.png",
         [&] {
             TEntities Set;
             Set.Add(FAreas, FSquareA);
             Set.Add(FLines, FLine);
             Set.Add(FPoints, FSymbol);
             // Lines and circles take the canvas's pen and brush as the caller left them.
             Canvas().Pen = TCanvasPen{clBlack, 1, psSolid, pmCopy};
             Canvas().Brush = TCanvasBrush{clYellow, bsSolid, {}};
             TSelectionDrawer(Target(), Canvas(), nullptr, nullptr).DrawEntities(Set, nullptr);
         },
         clBlack, HighlightColour},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Golden);
        FPaint->Wipe();
        TCanvas* Before = Target().Canvas();
        c.Draw();
        EXPECT_EQ(Target().Canvas(), Before) << "the target's canvas is given back";
        TQtBitmap& Picture = FPaint->Picture();
        if (c.Shows) {
            EXPECT_GT(CountColour(Picture, c.Shows), 20);
        }
        if (c.Lacks) {
            EXPECT_EQ(CountColour(Picture, c.Lacks), 0);
        }
        ExpectDrawingGolden(Picture, c.Golden);
    }
}

TEST_F(SelectionDrawingTest, TheHighlightedItemOfTheSelectionsIsDrawnAboveTheRest) {
    TSelections& Selections = Target().Selections();
    TSelection* A = Selections.Add(FAreas, FSquareA);
    Selections.Add(FAreas, FSquareB);
    ASSERT_NE(A, nullptr);
    Selections.SetHighlighted(A);
    FPaint->Wipe();
    Target().DrawSelection(Canvas(), Selections);
    TQtBitmap& Picture = FPaint->Picture();
    // Square A's right edge (x = 500 -> 100 px) runs through square B: the highlight is on top.
    const int32_t Y = 150 - 80;  // y = 400
    EXPECT_EQ(Picture.Pixel(100, Y), HighlightColour);
    EXPECT_GT(CountColour(Picture, SelectionColour), 20);
}

// 2,000 symbols of ten points each, every point on its own pixel (loaded entity by entity), and
// 2,000 lines of ten points each (read from the spatial index).
class SelectionBatchTest : public SelectionDrawingTest {
protected:
    void SetUp() override {
        SelectionDrawingTest::SetUp();
        for (int i = 0; i < 2000; ++i) {
            std::vector<TDPoint> Points;
            for (int k = 0; k < 10; ++k) {
                const int n = i * 10 + k;
                Points.push_back(TDPoint{5.0 * (n % 200) + 2, 7.5 * (n / 200) + 2});
            }
            FSymbols.Add(FPoints, SaveSymbol(FPoints, Points));
            for (TDPoint& P : Points) P.Y += 1;
            FLineSet.Add(FLines, SaveLine(FLines, Points));
        }
        ASSERT_EQ(FSymbols.Count(), 2000);
        ASSERT_EQ(FLineSet.Count(), 2000);
    }
public:
    void Progress(TObject*) {
        ++Batches;
        DraftDuringBatches = DraftDuringBatches && FPaint->Page.Draft;
        if (StopAtFirst) Target().StopDrawing();
    }
protected:
    TEntities FSymbols, FLineSet;
    int Batches = 0;
    bool DraftDuringBatches = true;
    bool StopAtFirst = false;
};

TEST_F(SelectionBatchTest, LargeSelectionsAreDrawnInBatchesInDraftMode) {
    Target().SetOnDrawProgress(MakeMethod(static_cast<SelectionBatchTest*>(this), &SelectionBatchTest::Progress));
    for (TEntities* Set : {&FSymbols, &FLineSet}) {
        SCOPED_TRACE(Set == &FSymbols ? "symbols" : "lines");
        Batches = 0;
        StopAtFirst = false;
        FPaint->Page.Draft = false;
        FPaint->Wipe();
        Target().DrawEntities(Canvas(), *Set, nullptr);
        EXPECT_GE(Batches, 2);
        EXPECT_TRUE(DraftDuringBatches);
        EXPECT_FALSE(FPaint->Page.Draft) << "the draft flag has its old value afterwards";
        const int32_t All = CountColour(FPaint->Picture(), SelectionColour);

        // A stop between batches ends the walk and skips the last flush.
        Batches = 0;
        StopAtFirst = true;
        FPaint->Wipe();
        Target().DrawEntities(Canvas(), *Set, nullptr);
        EXPECT_EQ(Batches, 1);
        EXPECT_FALSE(Target().Aborted()) << "the stop request ends with the walk";
        EXPECT_LT(CountColour(FPaint->Picture(), SelectionColour), All);
    }
    Target().SetOnDrawProgress(TNotifyEvent());
}

// Every kind the set may hold, in and out of the sheet: an area with a hole, two overlapping
// areas whose rings run opposite ways, an area across the sheet's edge and one beyond it, lines
// in, across and beyond, single points in and beyond, a turned symbol and the symbol of three
// points; one area of each class left out of the set.
class SelectionReadTest : public SelectionDrawingTest {
protected:
    void SetUp() override {
        SelectionDrawingTest::SetUp();
        const std::vector<TDPoint> Outer{{600, 80}, {950, 80}, {950, 380}, {600, 380}};
        const std::vector<TDPoint> Hole{{700, 150}, {700, 300}, {850, 300}, {850, 150}};
        FHoled = SaveRings(FAreas, {Outer, Hole});
        FForward = SaveRings(FAreas, {{{50, 420}, {330, 420}, {330, 720}, {50, 720}}});
        FBackward = SaveRings(FAreas, {{{200, 560}, {200, 740}, {480, 740}, {480, 560}}});
        FAcross = SaveRings(FAreas, {{{900, 500}, {1200, 500}, {1200, 700}, {900, 700}}});
        FBeyond = SaveRings(FAreas, {{{1100, 100}, {1400, 100}, {1400, 300}, {1100, 300}}});
        FLeftOut = SaveRings(FAreas, {{{20, 20}, {90, 20}, {90, 90}, {20, 90}}});
        const int64_t Across = SaveLine(FLines, {{-200, 50}, {300, 250}, {500, -100}});
        const int64_t LineBeyond = SaveLine(FLines, {{1100, 400}, {1500, 600}});
        const int64_t Single = SaveSymbol(FPoints, {{420, 380}});
        const int64_t PointBeyond = SaveSymbol(FPoints, {{-50, 300}});
        const int64_t Turned = SaveSymbol(FPoints, {{560, 420}}, 30.5);
        for (int64_t Id : {FSquareA, FSquareB, FHoled, FForward, FBackward, FAcross, FBeyond}) FSet.Add(FAreas, Id);
        for (int64_t Id : {FLine, Across, LineBeyond}) FSet.Add(FLines, Id);
        for (int64_t Id : {FSymbol, Single, PointBeyond, Turned}) FSet.Add(FPoints, Id);
        FInSheet = {{FAreas, FSquareA}, {FAreas, FSquareB}, {FAreas, FHoled},   {FAreas, FForward},
                    {FAreas, FBackward}, {FAreas, FAcross}, {FLines, FLine},    {FLines, Across},
                    {FPoints, FSymbol},  {FPoints, Single}, {FPoints, Turned}};
        std::sort(FInSheet.begin(), FInSheet.end());
    }
    int64_t SaveRings(TGeoFeature* Class, const std::vector<std::vector<TDPoint>>& Rings) {
        std::unique_ptr<TEntity> e(Class->CreateEntity(""));
        auto* list = dynamic_cast<TAreaCoordList*>(e->PointList());
        EXPECT_NE(list, nullptr);
        for (const std::vector<TDPoint>& Ring : Rings) {
            list->BeginPart();
            for (const TDPoint& p : Ring) list->PutXY(p.X, p.Y, 0);
            list->EndPart();
        }
        e->Save(true, false, false, true);
        return e->GetId();
    }
    int64_t SaveSymbol(TGeoFeature* Class, const std::vector<TDPoint>& Points, double Orientation) {
        std::unique_ptr<TEntity> e(Class->CreateEntity(""));
        auto* list = dynamic_cast<TSymbolCoordList*>(e->PointList());
        EXPECT_NE(list, nullptr);
        for (const TDPoint& p : Points) list->PutSymbolPoint(p, 0);
        e->SetOrientation(Orientation);
        e->Save(true, false, false, true);
        return e->GetId();
    }
    using SelectionDrawingTest::SaveSymbol;

    using TDrawnSet = std::vector<std::pair<const TGeoFeature*, int64_t>>;
    struct TDrawing {
        std::vector<TColor> Pixels;
        TDrawnSet Drawn;
    };
    TDrawing Draw(TSelectionDrawer::TIndexUse Use, TEntity* Highlight) {
        FPaint->Wipe();
        TSelectionDrawer Drawer(Target(), Canvas(), Project->SelectStyle(), Project->HighlightStyle());
        Drawer.SetIndexUse(Use);
        Drawer.SetKeepDrawn(true);
        Drawer.DrawEntities(FSet, Highlight);
        TDrawing Result{{}, Drawer.Drawn()};
        std::sort(Result.Drawn.begin(), Result.Drawn.end());
        TQtBitmap& Picture = FPaint->Picture();
        for (int32_t Y = 0; Y < Picture.Height(); ++Y)
            for (int32_t X = 0; X < Picture.Width(); ++X) Result.Pixels.push_back(Picture.Pixel(X, Y));
        return Result;
    }

    TEntities FSet;
    TDrawnSet FInSheet;
    int64_t FHoled = 0, FForward = 0, FBackward = 0, FAcross = 0, FBeyond = 0, FLeftOut = 0;
};

TEST_F(SelectionReadTest, ReadingFromTheSpatialIndexDrawsTheSamePictureAsLoadingEachEntity) {
    using U = TSelectionDrawer::TIndexUse;
    // With and without a highlighted entity (drawn in a pass of its own, skipped in the first).
    TEntity* Highlights[] = {nullptr, Load(FAreas, FHoled)};
    for (TEntity* Highlight : Highlights) {
        SCOPED_TRACE(Highlight ? "with a highlight" : "without a highlight");
        const TDrawing ById = Draw(U::Never, Highlight);
        // What meets the sheet, each once (the highlight in its own pass).
        EXPECT_EQ(ById.Drawn, FInSheet);
        EXPECT_GT(std::count(ById.Pixels.begin(), ById.Pixels.end(), SelectionColour), 500);
        for (U Use : {U::Always, U::Auto}) {
            const TDrawing Read = Draw(Use, Highlight);
            EXPECT_EQ(Read.Drawn, ById.Drawn);
            EXPECT_TRUE(Read.Pixels == ById.Pixels) << "the same picture, pixel for pixel";
        }
    }
}

TEST_F(SelectionReadTest, OverlappingAreasOfOppositeRingDirectionAreBothFilled) {
    Draw(TSelectionDrawer::TIndexUse::Auto, nullptr);
    TQtBitmap& Picture = FPaint->Picture();
    // x 210..320, y 570..610 lies in both areas, clear of the outlines and the line (sheet y up,
    // 5 map units a pixel): the translucent fill leaves one pixel in eight in the selection colour.
    int32_t Filled = 0;
    for (int32_t X = 210 / 5; X <= 320 / 5; ++X)
        for (int32_t Y = (750 - 610) / 5; Y <= (750 - 570) / 5; ++Y) Filled += Picture.Pixel(X, Y) == SelectionColour;
    EXPECT_GT(Filled, 10);
}

}  // namespace
}  // namespace tarvik
#endif
