#ifdef TARVIK_TEST_WITH_GUI
#include "drawing/DrawView.h"

#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/WKB.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/Clock.h"
#include "platform/rtl/Delegate.h"
#include "storage/PageFile.h"
#include "storage/RTree.h"
#include "support/ScratchFolder.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include "EntitiesFixture.h"

#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace drawing_test;
using ViewPass = TStyleElementType;

// Counts the batches of a draw (the progress calls) and runs a step at a chosen one.
class TBatchCounter : public TObject {
public:
    std::string ClassName() const override { return "TBatchCounter"; }
    void Progress(TObject*) {
        ++Batches;
        if (OnBatch) OnBatch(Batches);
    }
    int32_t Batches = 0;
    std::function<void(int32_t Batch)> OnBatch;
};

// The entities fixture in one feature class shown by two displays of one view on a 320 x 240
// bitmap of the 1000 x 750 sheet: first the lines and points (blue 3-pixel pen, lime circles,
// labels), then the areas (a pink fill, labels).
class DrawViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        FPaint = std::make_unique<TPaintedTarget>(320, 240, TDRect(0, 0, 1000, 750));
        TProject& P = *FPaint->Project;
        TNewStyle* Lines = P.NewStyles()->New("Lines");
        AddFixturePenAndSymbol(*Lines);
        AddFixtureFont(*Lines);
        TNewStyle* Areas = P.NewStyles()->New("Areas");
        AddFixtureFill(*Areas);
        AddFixtureFont(*Areas);

        FFeature = P.GeoFeatures()->Add();
        FPageFile = TPageFile::CreateTmp(FDir + "/index", 65536);
        FTree = std::make_unique<TRTree>(FPageFile.get(), 1);
        LoadEntitiesFixture(*FTree, FFeature->IndexAccuracy());
        FFeature->SetFeatureClassId(1);
        FFeature->SetAllowedTypes(TFeatureTypes5::FromMask(7));
        FFeature->SetRTree(FTree.get());

        View().SetBgColor(clWhite);
        FLineDisplay = AddDisplay(*Lines, TFeatureTypes5{TFeatureType5::ft5Lines, TFeatureType5::ft5Points});
        FAreaDisplay = AddDisplay(*Areas, TFeatureTypes5{TFeatureType5::ft5Polygons});
        InstallViewDrawer();
    }
    void TearDown() override {
        SetDrawViewProc(nullptr);
        FFeature->SetRTree(nullptr);
        FTree.reset();
        FPageFile.reset();
        FPaint.reset();
    }

    TDisplay* AddDisplay(TNewStyle& Style, TFeatureTypes5 Kinds) { return FPaint->AddDisplay(*FFeature, Style, Kinds); }
    TMapView& View() { return *FPaint->View; }
    TDrawTarget& Target() { return *FPaint->Target; }
    TQtBitmap& Picture() { return FPaint->Picture(); }

    static constexpr TColor AreaColour = FixtureAreaColour;
    TScratchFolder FScratch{"draw-view"};
    const std::string FDir = FScratch.Dir();
    std::unique_ptr<TPaintedTarget> FPaint;
    TGeoFeature* FFeature = nullptr;
    TDisplay* FLineDisplay = nullptr;
    TDisplay* FAreaDisplay = nullptr;
    std::unique_ptr<TPageFile> FPageFile;
    std::unique_ptr<TRTree> FTree;
};

// The whole picture of a draw through the target: background, both displays with smart
// ordering, the placed labels and a straight grid over them.
TEST_F(DrawViewTest, ViewDrawsDisplaysLabelsAndGrid) {
    View().SetGridType(TGridType::gtXY);
    View().SetGridInterval(250);
    View().SetGridText(false);
    FPaint->Wipe();
    Target().DrawView(&View());
    EXPECT_FALSE(Target().Drawing());
    EXPECT_FALSE(Target().Invalidated());
    TQtBitmap& B = Picture();
    EXPECT_EQ(B.Pixel(105, 74), AreaColour) << "inside the lake";
    EXPECT_EQ(B.Pixel(48, 208), clLime) << "the well's symbol";
    ExpectDrawingGolden(B, "view-two-displays.png");
}

// With smart ordering every display's fills come before every display's lines, so the river of
// the first display shows across the park of the second; without it each display is drawn
// whole in list order and the park covers the river. The background colour clNone keeps what
// was on the canvas.
TEST_F(DrawViewTest, SmartOrderingAndBackground) {
    const TRect ParkWithRiver{156, 24, 204, 60};
    struct TCase {
        bool Smart;
        TColor Background;
        bool RiverOverPark;
        TColor Corner;  // a pixel no display draws on
    };
    const TCase Cases[] = {{true, clWhite, true, clWhite},
                           {false, clYellow, false, clYellow},
                           {true, clNone, true, clBlack}};
    for (const TCase& c : Cases) {
        TCanvas& Canvas = *FPaint->Bitmap->Canvas();
        Canvas.Brush = TCanvasBrush{clBlack, bsSolid};
        Canvas.FillRect(TRect{0, 0, 320, 240});
        Target().SetCanvas(&Canvas);
        View().SetSmartOrdering(c.Smart);
        View().SetBgColor(c.Background);
        Target().DrawView(&View());
        TQtBitmap& B = Picture();
        EXPECT_EQ(symbology_test::CountColor(B, clBlue, ParkWithRiver) > 0, c.RiverOverPark) << c.Smart;
        EXPECT_GT(symbology_test::CountColor(B, AreaColour, ParkWithRiver), 0) << c.Smart;
        EXPECT_EQ(B.Pixel(315, 235), c.Corner) << c.Smart << " " << c.Background;
    }
}

// The labels placed by two draws of an unchanged map are the same, in the same order, and come
// from both displays; a display drawn after the labels gives none of its own.
TEST_F(DrawViewTest, PlacedLabelsAreDeterministic) {
    const std::vector<TDrawnLabel> First = SameLabelsOverTwoDraws(*FPaint);
    std::set<std::string> Texts;
    std::set<int32_t> Displays;
    for (const TDrawnLabel& l : First) {
        Texts.insert(l.Text);
        Displays.insert(l.DisplayId);
    }
    EXPECT_EQ(Displays, (std::set<int32_t>{FLineDisplay->GetId(), FAreaDisplay->GetId()}));
    EXPECT_TRUE(Texts.count("Lake") && Texts.count("Main Road") && Texts.count("Well")) << First.size();
    EXPECT_FALSE(Texts.count("Cape")) << "off the sheet";

    FAreaDisplay->SetDrawAfterLabels(true);
    FPaint->Wipe();
    TViewDrawer Drawer(Target());
    Drawer.DrawRound(View());
    for (const TDrawnLabel& l : Drawer.DrawnLabels()) EXPECT_NE(l.DisplayId, FAreaDisplay->GetId()) << l.Text;
    EXPECT_EQ(Picture().Pixel(105, 74), AreaColour) << "the lake is still drawn, after the labels";
}

// A stop asked for from the progress call of a batch ends the draw there: no further batch is
// drawn, and neither labels nor the grid follow.
TEST_F(DrawViewTest, StopEndsTheDrawWithinOneBatch) {
    TBatchCounter Counter;
    Target().SetOnDrawProgress(MakeMethod(&Counter, &TBatchCounter::Progress));
    Target().DrawView(&View());
    const int32_t Whole = Counter.Batches;
    ASSERT_GE(Whole, 4) << "fills, lines, symbols and labels come in batches of their own";

    for (int32_t StopAt : {1, 2, Whole - 1}) {
        Counter.Batches = 0;
        Counter.OnBatch = [&](int32_t Batch) {
            if (Batch == StopAt) Target().StopDrawing();
        };
        Target().SetInvalidated(true);
        Target().DrawView(&View());
        EXPECT_EQ(Counter.Batches, StopAt);
        EXPECT_FALSE(Target().Drawing());
        EXPECT_TRUE(Target().Invalidated()) << "a stopped picture is incomplete";
    }
    Target().SetOnDrawProgress(TNotifyEvent());
}

// A draw asked for while drawing makes the running draw start over from the background with the
// view given last; a clip rectangle restricts one draw to its part of the picture.
TEST_F(DrawViewTest, SecondDrawRestartsAndClipLastsOneDraw) {
    TMapView* Second = FPaint->Project->Views()->Add();
    Second->SetExtent(TDRect(0, 0, 1000, 750));
    Second->SetBgColor(clYellow);
    TBatchCounter Counter;
    Target().SetOnDrawProgress(MakeMethod(&Counter, &TBatchCounter::Progress));
    Counter.OnBatch = [&](int32_t Batch) {
        if (Batch == 1) Target().DrawView(Second);
    };
    Target().DrawView(&View());
    EXPECT_EQ(Counter.Batches, 1) << "the second view has no displays: no batch after the restart";
    EXPECT_EQ(symbology_test::CountColor(Picture(), clYellow, TRect{0, 0, 320, 240}), 320 * 240);
    Counter.OnBatch = nullptr;

    FPaint->Wipe();
    View().SetBgColor(clYellow);
    Target().SetClipRect(TRect{0, 0, 160, 240});
    Target().DrawView(&View());
    EXPECT_EQ(Target().ClipRect(), TRect{}) << "forgotten after the draw";
    EXPECT_EQ(Picture().Pixel(105, 74), AreaColour) << "the lake, inside the clip";
    EXPECT_EQ(Picture().Pixel(224, 40), clWhite) << "the park lies outside the clip";
    Target().SetOnDrawProgress(TNotifyEvent());
}

// With an update canvas the picture reaches it when more than 200 ms passed since the last copy,
// and once more before the labels; the copies show what was drawn.
TEST_F(DrawViewTest, ProgressiveCopiesFollowTheClock) {
    TFakeClock FakeClock;
    TClock* Previous = SetClock(&FakeClock);
    auto Screen = symbology_test::WhiteBitmap(320, 240);
    Target().SetUpdateCanvas(Screen->Canvas());
    TBatchCounter Counter;
    Target().SetOnDrawProgress(MakeMethod(&Counter, &TBatchCounter::Progress));
    // Batches per copy: a copy follows the batch on which more than 200 ms have gathered since
    // the last one (0: none between).
    struct TCase {
        double MsPerBatch;
        int32_t BatchesPerCopy;
    };
    for (const TCase& c : {TCase{0, 0}, TCase{150, 2}, TCase{250, 1}}) {
        Counter.OnBatch = [&](int32_t) { FakeClock.Advance(c.MsPerBatch); };
        FPaint->Wipe();
        TViewDrawer Drawer(Target());
        Drawer.DrawRound(View());
        const int32_t Batches = Target().DrawCount();
        ASSERT_GE(Batches, 3) << "fills, lines and symbols";
        const int32_t Expected = c.BatchesPerCopy ? (Batches - 1) / c.BatchesPerCopy : 0;
        EXPECT_EQ(Drawer.CopyCount() - 1, Expected) << c.MsPerBatch;
    }
    Screen->ReleaseCanvas();
    EXPECT_EQ(Screen->Pixel(105, 74), AreaColour) << "the copy shows the lake";
    Target().SetUpdateCanvas(nullptr);
    Target().SetOnDrawProgress(TNotifyEvent());
    SetClock(Previous);
}

// Overlapping areas in one display, each shape drawn with a pink fill and a 1-pixel black
// outline, in index order: A under B, a square with a hole, and three squares apart from it of
// which the last overlaps the one before. Without smart ordering each entity is drawn whole, so
// B's fill covers the part of A's outline inside B, and the picture is that of drawing the
// entities one by one (the batches of entities that lie apart change nothing); with smart
// ordering all fills come first and A's outline shows across B.
TEST(OverlappingAreas, UpperFillCoversLowerOutline) {
    const char* Shapes[] = {
        "POLYGON ((100 100, 400 100, 400 400, 100 400, 100 100))",  // A
        "POLYGON ((250 250, 550 250, 550 550, 250 550, 250 250))",  // B, over A
        "POLYGON ((600 100, 900 100, 900 400, 600 400, 600 100), (700 200, 700 300, 800 300, 800 200, 700 200))",
        "POLYGON ((650 450, 750 450, 750 700, 650 700, 650 450))",
        "POLYGON ((50 500, 200 500, 200 700, 50 700, 50 500))",
        "POLYGON ((150 600, 300 600, 300 720, 150 720, 150 600))",  // over the one before
    };
    // B's inside in pixels (0.32 a map unit), short of its own outline.
    const TRect InsideB{83, 67, 173, 157};
    TScratchFolder Scratch("draw-view-overlap");
    TPaintedTarget Paint(320, 240, TDRect(0, 0, 1000, 750));
    TNewStyle* Style = Paint.Project->NewStyles()->New("Areas");
    AddFixtureFill(*Style);
    auto* Pen = static_cast<TPen*>(Style->StyleElements()->Add(TStyleElementType::etPen));
    Pen->SetPenType(TPenType::ptSolid);
    Pen->SetOutlineColor(clBlack);
    Pen->SetWidth(1);
    Pen->SetWidthUnitsName("px");
    TGeoFeature* Feature = Paint.Project->GeoFeatures()->Add();
    Feature->SetFeatureClassId(1);
    Feature->SetAllowedTypes(TFeatureTypes5{TFeatureType5::ft5Polygons});
    Paint.AddDisplay(*Feature, *Style, TFeatureTypes5{TFeatureType5::ft5Polygons});
    InstallViewDrawer();
    // An index of the shapes From..To-1 shown by the feature class.
    std::unique_ptr<TPageFile> PageFile;
    std::unique_ptr<TRTree> Tree;
    int Indexes = 0;
    const auto Show = [&](size_t From, size_t To) {
        Feature->SetRTree(nullptr);
        Tree.reset();
        PageFile = TPageFile::CreateTmp(Scratch.Dir() + "/index" + std::to_string(++Indexes), 65536);
        Tree = std::make_unique<TRTree>(PageFile.get(), 1);
        for (size_t i = From; i < To; ++i) {
            TWKBFeature Wkb;
            Wkb.LoadFromWKT(Shapes[i]);
            Wkb.FeatureId = int64_t(i + 1);
            Wkb.TagIsCentroid();
            TREntity E;
            E.FromWKB(Wkb, Feature->IndexAccuracy());
            Tree->Insert(E);
        }
        Feature->SetRTree(Tree.get());
    };
    const auto Picture = [&](bool Smart) {
        Paint.View->SetSmartOrdering(Smart);
        Paint.View->SetBgColor(clWhite);
        Paint.Wipe();
        Paint.Target->DrawView(Paint.View);
        return Paint.Picture().Image().copy();
    };
    const size_t Count = std::size(Shapes);
    Show(0, Count);
    const QImage Smart = Picture(true);
    EXPECT_GT(symbology_test::CountColor(Paint.Picture(), clBlack, InsideB), 0) << "smart ordering: outlines over all fills";
    const QImage Whole = Picture(false);
    EXPECT_FALSE(Smart == Whole);
    EXPECT_GT(symbology_test::CountColor(Paint.Picture(), FixtureAreaColour, InsideB), 0);
    EXPECT_EQ(symbology_test::CountColor(Paint.Picture(), clBlack, InsideB), 0) << "A's outline shows through B";

    // The same entities drawn one at a time over what the ones before left.
    Paint.Wipe();
    Paint.View->SetBgColor(clNone);
    for (size_t i = 0; i < Count; ++i) {
        Show(i, i + 1);
        Paint.Target->DrawView(Paint.View);
    }
    EXPECT_TRUE(Paint.Picture().Image().copy() == Whole) << "the batches changed the picture";

    SetDrawViewProc(nullptr);
    Feature->SetRTree(nullptr);
}

}  // namespace
}  // namespace tarvik
#endif
