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

#include <functional>
#include <memory>
#include <string>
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

// 2,000 symbols of ten points each, every point on its own pixel.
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
            FSet.Add(FPoints, SaveSymbol(FPoints, Points));
        }
        ASSERT_EQ(FSet.Count(), 2000);
    }
public:
    void Progress(TObject*) {
        ++Batches;
        DraftDuringBatches = DraftDuringBatches && FPaint->Page.Draft;
        if (StopAtFirst) Target().StopDrawing();
    }
protected:
    TEntities FSet;
    int Batches = 0;
    bool DraftDuringBatches = true;
    bool StopAtFirst = false;
};

TEST_F(SelectionBatchTest, LargeSelectionsAreDrawnInBatchesInDraftMode) {
    Target().SetOnDrawProgress(MakeMethod(static_cast<SelectionBatchTest*>(this), &SelectionBatchTest::Progress));
    FPaint->Page.Draft = false;
    FPaint->Wipe();
    Target().DrawEntities(Canvas(), FSet, nullptr);
    EXPECT_GE(Batches, 2);
    EXPECT_TRUE(DraftDuringBatches);
    EXPECT_FALSE(FPaint->Page.Draft) << "the draft flag has its old value afterwards";
    const int32_t All = CountColour(FPaint->Picture(), SelectionColour);

    // A stop between batches ends the walk and skips the last flush.
    Batches = 0;
    StopAtFirst = true;
    FPaint->Wipe();
    Target().DrawEntities(Canvas(), FSet, nullptr);
    EXPECT_EQ(Batches, 1);
    EXPECT_FALSE(Target().Aborted()) << "the stop request ends with the walk";
    EXPECT_LT(CountColour(FPaint->Picture(), SelectionColour), All);
    Target().SetOnDrawProgress(TNotifyEvent());
}

}  // namespace
}  // namespace tarvik
#endif
