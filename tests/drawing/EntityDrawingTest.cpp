#ifdef TARVIK_TEST_WITH_GUI
#include "drawing/EntityDrawing.h"

#include "drawing/MapLabel.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/GridBlocks.h"
#include "platform/gui/QtCanvas.h"
#include "geometry/WKB.h"
#include "storage/PageFile.h"
#include "storage/RTree.h"
#include "support/FileContents.h"
#include "support/ScratchFolder.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include "EntitiesFixture.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <sstream>
#include <tuple>
#include <vector>

namespace tarvik {
namespace {

using namespace drawing_test;
using EKind = TStyleElementType;

// One label candidate as the label sites hold it.
using TCandidateKey = std::tuple<TLabelSiteKind, int64_t, std::string>;

std::vector<TCandidateKey> SiteCandidates(const TLabelSites& Sites) {
    std::vector<TCandidateKey> Result;
    for (int32_t i = 0; i < Sites.Count(); ++i) {
        const TLabelSite* s = Sites[i];
        Result.emplace_back(s->Kind(), s->FEntityId, s->FText);
    }
    return Result;
}

// A display over one feature class in a style of a red fill, a 3-pixel blue pen, a 7-pixel
// circle symbol and a 12-pixel font, drawn onto a 320 x 240 bitmap of the 1000 x 750 sheet.
class EntityDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        FPaint = std::make_unique<TPaintedTarget>(320, 240, TDRect(0, 0, 1000, 750));
        TProject& P = *FPaint->Project;
        FStyle = P.NewStyles()->New("Map");
        AddFixtureFill(*FStyle);
        AddFixturePenAndSymbol(*FStyle);
        FFont = AddFixtureFont(*FStyle);
        FFeature = P.GeoFeatures()->Add();
        FDisplay = P.Views()->GetItem(0)->Displays()->Add();
        FDisplay->SetFeature(FFeature);
        FDisplay->SetNewStyle(FStyle);
        FSettings.DisplayId = 7;
        FPaint->Target->SetMapLabels(&FSites);
    }
    void TearDown() override {
        FFeature->SetRTree(nullptr);
        FTree.reset();
        FPageFile.reset();
        FPaint.reset();
    }

    // The features of entities.wkt in a spatial index of the class.
    void LoadFixtureIndex() {
        FPageFile = TPageFile::CreateTmp(FDir + "/index", 65536);
        FTree = std::make_unique<TRTree>(FPageFile.get(), 1);
        LoadEntitiesFixture(*FTree, Accuracy);
        FFeature->SetFeatureClassId(1);
        FFeature->SetAllowedTypes(TFeatureTypes5::FromMask(7));
        FFeature->SetRTree(FTree.get());
    }

    // The display steps of a draw with smart ordering at priority -10: images, fills, pens,
    // symbols, fonts; as a view's draw does, a pass runs only when the style shows its kind (the
    // first step always runs: it starts the draw).
    void DrawAllPasses(TGridBlock* Root = nullptr, double MapVersion = 5) {
        DrawPasses({EKind::etImage, EKind::etFill, EKind::etPen, EKind::etSymbol, EKind::etFont}, Root, MapVersion);
    }
    void DrawPasses(std::initializer_list<EKind> Passes, TGridBlock* Root = nullptr, double MapVersion = 5) {
        TDrawTarget& T = *FPaint->Target;
        T.SetDrawDisplay(FDisplay);
        T.Accuracy = Accuracy;
        T.SearchRect = DRectToI64Rect(T.VisibleRect(), Accuracy);
        T.SetDrawRect(T.VisibleRect());
        T.SetDelta(1);
        T.SetDrawPriority(-10);
        TEntityDrawer Drawer(T, FSettings);
        for (EKind pass : Passes)
            if (pass == EKind::etImage || FStyle->IsVisible(pass, TDrawContextOf(&T), -10))
                Drawer.DrawDisplayStep(pass, Root, MapVersion);
    }

    static constexpr double Accuracy = 0.01;
    TScratchFolder FScratch{"entity-drawing"};
    const std::string FDir = FScratch.Dir();
    std::unique_ptr<TPaintedTarget> FPaint;
    TNewStyle* FStyle = nullptr;
    TFont* FFont = nullptr;
    TGeoFeature* FFeature = nullptr;
    TDisplay* FDisplay = nullptr;
    TDisplayDrawSettings FSettings;
    TLabelSites FSites;
    std::unique_ptr<TPageFile> FPageFile;
    std::unique_ptr<TRTree> FTree;
};

// Areas with holes (one reaching beyond the sheet), lines and points of the database store,
// drawn pass by pass through the style.
TEST_F(EntityDrawingTest, DatabaseStoreDrawsThroughTheStyle) {
    LoadFixtureIndex();
    DrawAllPasses();
    TQtBitmap& B = *FPaint->Bitmap;
    B.ReleaseCanvas();
    EXPECT_EQ(B.Pixel(105, 74), RGB(240, 160, 160)) << "inside the lake";
    EXPECT_EQ(B.Pixel(64, 67), clWhite) << "the lake's island is a hole";
    EXPECT_EQ(B.Pixel(0, 215), RGB(240, 160, 160)) << "the bay is filled up to the sheet's edge";
    EXPECT_EQ(B.Pixel(48, 208), clLime) << "the well's symbol";
    ExpectDrawingGolden(B, "entities-database-store.png");
}

// The candidates of one draw are handed over once, in the passes that draw their entities, and
// the same draw gives the same candidates in the same order.
TEST_F(EntityDrawingTest, LabelCandidatesAreHandedOverOncePerDraw) {
    LoadFixtureIndex();
    DrawAllPasses();
    const std::vector<TCandidateKey> First = SiteCandidates(FSites);
    using K = TLabelSiteKind;
    std::vector<TCandidateKey> Expected{
        {K::Area, 1, "Lake"}, {K::Area, 2, "Park"}, {K::Area, 4, "Bay"},
        {K::Line, 10, "Main Road"}, {K::Line, 11, "River"}, {K::Line, 12, "Rail"},
        {K::Symbol, 20, "Well"}, {K::Symbol, 21, "Tower"}, {K::Symbol, 22, "Huts"}};
    std::vector<TCandidateKey> Sorted = First;
    std::sort(Sorted.begin(), Sorted.end());
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Sorted, Expected) << "area 3 has no label; the cape lies off the sheet";
    for (const bool* flag : {&FSettings.FillLabelsCollected, &FSettings.PenLabelsCollected,
                             &FSettings.SymbolLabelsCollected})
        EXPECT_TRUE(*flag);

    FSites.Clear();
    DrawAllPasses();
    EXPECT_EQ(SiteCandidates(FSites), First);
    EXPECT_EQ(FSites[0]->FDisplayId, 7);
}

// With smart ordering the fill pass hands over the areas, the pen pass the lines, the symbol
// pass the symbols, and the font pass adds none.
TEST_F(EntityDrawingTest, EachPassHandsOverItsOwnKind) {
    LoadFixtureIndex();
    using K = TLabelSiteKind;
    auto Count = [&](K Kind) {
        int32_t N = 0;
        for (const auto& [kind, id, text] : SiteCandidates(FSites)) N += kind == Kind;
        return N;
    };
    DrawPasses({EKind::etImage, EKind::etFill});
    EXPECT_EQ(std::make_tuple(Count(K::Area), Count(K::Line), Count(K::Symbol)), std::make_tuple(3, 0, 0));
    DrawPasses({EKind::etPen});
    EXPECT_EQ(std::make_tuple(Count(K::Area), Count(K::Line), Count(K::Symbol)), std::make_tuple(3, 3, 0));
    DrawPasses({EKind::etSymbol});
    EXPECT_EQ(std::make_tuple(Count(K::Area), Count(K::Line), Count(K::Symbol)), std::make_tuple(3, 3, 3));
    DrawPasses({EKind::etFont});
    EXPECT_EQ(FSites.Count(), 9);
}

// Display settings reach every candidate: priority 0 when overlapping is allowed, not fixed
// with automatic labels, texts too small to read are dropped.
TEST_F(EntityDrawingTest, CandidateSettingsAndTooSmallTexts) {
    LoadFixtureIndex();
    FSettings.AllowOverlappingLabels = true;
    FSettings.LabelPriority = 5;
    FSettings.AutoLabels = false;
    DrawAllPasses();
    ASSERT_GT(FSites.Count(), 0);
    for (int32_t i = 0; i < FSites.Count(); ++i) {
        EXPECT_EQ(FSites[i]->FPriority, 0);
        EXPECT_TRUE(FSites[i]->FFixed);
    }

    // Orientation of the database store's entities; oriented labels for areas and lines.
    FSites.Clear();
    FSettings = TDisplayDrawSettings{};
    FSettings.OrientedLabels = true;
    DrawAllPasses();
    for (int32_t i = 0; i < FSites.Count(); ++i) {
        const TLabelSite* s = FSites[i];
        EXPECT_FLOAT_EQ(s->FOrientation, s->FEntityId == 2 ? 30 : 0) << s->FText;
        EXPECT_TRUE(s->Kind() == TLabelSiteKind::Symbol || s->FOriented) << s->FText;
    }

    FSites.Clear();
    FSettings = TDisplayDrawSettings{};
    FFont->SetHeight(3);  // the label text is no higher than 3 pixels
    DrawAllPasses();
    EXPECT_EQ(FSites.Count(), 0);
}

// A text-only style hands area and line candidates over in the font pass.
TEST_F(EntityDrawingTest, TextOnlyStyleCollectsInTheFontPass) {
    LoadFixtureIndex();
    while (FStyle->StyleElements()->Count() > 1) FStyle->StyleElements()->GetItem(0)->Free();
    FSettings.AllowedTypes = TFeatureTypes5{TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons};
    DrawAllPasses();
    int32_t areas = 0, lines = 0;
    for (const auto& [kind, id, text] : SiteCandidates(FSites)) {
        areas += kind == TLabelSiteKind::Area;
        lines += kind == TLabelSiteKind::Line;
    }
    EXPECT_EQ(areas, 3);
    EXPECT_EQ(lines, 3);
    EXPECT_FALSE(FSettings.FillLabelsCollected) << "label-only routines leave the flags";
    FPaint->Bitmap->ReleaseCanvas();
    EXPECT_EQ(symbology_test::CountColor(*FPaint->Bitmap, clWhite, TRect{0, 0, 320, 240}), 320 * 240);
}

TEST(EntityDrawing, PenDeltaTable) {
    struct TCase {
        double Width;
        int32_t Before;
        bool GridStore;
        int32_t Delta;
    };
    const TCase Cases[] = {
        {0.8, 7, false, 1}, {3, 1, false, 4}, {3, 1, true, 4}, {12, 1, false, 7},
        {12, 1, true, 10},  {3, 7, false, 7}, {3, 7, true, 7}, {30, 1, false, 10},
    };
    for (const TCase& c : Cases)
        EXPECT_EQ(TEntityDrawer::PenDelta(c.Width, c.Before, c.GridStore), c.Delta)
            << c.Width << " px after " << c.Before << (c.GridStore ? " (grid store)" : "");
}

// ---- the older store's grid blocks ----

// A grid tree whose root block (0..1000 square) holds the records of a fixture stream as they are.
struct TFixtureGrid {
    TGridTree Tree;
    explicit TFixtureGrid(const std::string& Name) {
        Tree.CreateMain().SetGridRect(TDRect(0, 0, 1000, 1000));
        const std::vector<uint8_t> data = FileBytes(DrawingFixture(Name));
        size_t pos = 0;
        while (pos + TGridBlock::RecordHeaderSize <= data.size()) {
            TGridEntity e;
            double b[4];
            int32_t n;
            std::memcpy(&e.FeatureId, &data[pos], 4);
            std::memcpy(b, &data[pos + 4], 32);
            std::memcpy(&n, &data[pos + 36], 4);
            e.Bounds = TDRect(b[0], b[1], b[2], b[3]);
            const size_t size = TGridBlock::RecordHeaderSize + size_t(n);
            e.WriteRecord = [&data, pos, size](const TDRect&, TStream& s) { s.WriteBuffer(&data[pos], int64_t(size)); };
            Tree.Root->Insert(e);
            pos += size;
        }
    }
};

TEST_F(EntityDrawingTest, OlderStoreGridBlocksDraw) {
    struct TCase {
        const char* File;
        TFeatureType Kind;
        double MapVersion;
        std::vector<std::string> Labels;
        TPoint Painted;
    };
    const TCase Cases[] = {
        // The second record carries unused bytes after its coordinates: the third is still read.
        {"grid-lines.bin", TFeatureType::ftLines, 2.5, {"Ring road", "Canal", "Path"}, {48, 202}},
        {"grid-lines-v24.bin", TFeatureType::ftLines, 2.4999, {}, {48, 202}},
        {"grid-areas.bin", TFeatureType::ftArea, 2.5, {"Field", "Wood"}, {40, 140}},
        // The mill lies above the sheet, one of the three stones beside it.
        {"grid-symbols.bin", TFeatureType::ftSymbol, 2.5, {"Stones", "Stones"}, {224, 144}},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.File);
        FPaint->Wipe();
        FSites.Clear();
        FSettings = TDisplayDrawSettings{};
        FFeature->SetFeatureType(c.Kind);
        TFixtureGrid grid(c.File);
        DrawAllPasses(grid.Tree.Root.get(), c.MapVersion);
        std::vector<std::string> labels;
        for (const auto& [kind, id, text] : SiteCandidates(FSites)) labels.push_back(text);
        EXPECT_EQ(labels, c.Labels);
        FPaint->Bitmap->ReleaseCanvas();
        EXPECT_NE(FPaint->Bitmap->Pixel(c.Painted.X, c.Painted.Y), clWhite);

        // A view without smart ordering draws nothing of the grid store.
        FPaint->Wipe();
        FSites.Clear();
        DrawPasses({EKind::etUnknown}, grid.Tree.Root.get(), c.MapVersion);
        EXPECT_EQ(FSites.Count(), 0);
        EXPECT_EQ(symbology_test::CountColor(*FPaint->Bitmap, clWhite, TRect{0, 0, 320, 240}), 320 * 240);
    }
}

// A canvas that tells how many points each polyline call of the grid's lines carried.
class TCountingCanvas : public TQtCanvas {
public:
    explicit TCountingCanvas(QImage* Image) : TQtCanvas(Image) {}
    void PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Parts) override {
        int32_t N = 0;
        for (int32_t i = 0; i < Parts; ++i) N += Counts[i];
        Calls.push_back(N);
        TQtCanvas::PolyPolyline(Points, Counts, Parts);
    }
    std::vector<int32_t> Calls;
};

// Lines of the grid store are drawn as soon as a batch passes 1000 points.
TEST_F(EntityDrawingTest, GridLinesFlushLongBatches) {
    QImage Image(320, 240, QImage::Format_RGB32);
    TCountingCanvas Canvas(&Image);
    FPaint->Target->SetCanvas(&Canvas);
    FFeature->SetFeatureType(TFeatureType::ftLines);
    TFixtureGrid grid("grid-long-lines.bin");
    DrawPasses({EKind::etPen}, grid.Tree.Root.get(), 2.5);
    EXPECT_EQ(Canvas.Calls, (std::vector<int32_t>{1200, 600}));
    FPaint->Target->SetCanvas(nullptr);
}

}  // namespace
}  // namespace tarvik
#endif
