#ifdef TARVIK_TEST_WITH_GUI
#include "drawing/DrawTarget.h"

#include "crs/CustomProjection.h"
#include "drawing/DrawView.h"
#include "drawing/SWFStream.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "layout/Callouts.h"
#include "layout/PrintFrames.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtPrinter.h"
#include "platform/rtl/ScopeGuard.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "support/RaisedMessage.h"
#include "support/RunTool.h"
#include "support/TestPrinter.h"

#include "../features/OlderProjectSupport.h"
#include "EntitiesFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using drawing_test::TPaintedTarget;
using features_test::TRing;

// A 4000 x 3000 sheet on 1024 x 768 pixels: 0.256 pixels a map unit.
const TDRect OutputSheet(0, 0, 4000, 3000);
constexpr int32_t OutputWidth = 1024, OutputHeight = 768;

// The parcel (with a hole), a second parcel and the road of the tests, in map units.
const std::vector<TRing> Parcel = {{{400, 400}, {1600, 400}, {1600, 1600}, {400, 1600}, {400, 400}},
                                   {{800, 800}, {800, 1200}, {1200, 1200}, {1200, 800}, {800, 800}}};
const std::vector<TRing> SecondParcel = {{{2400, 400}, {3200, 400}, {3200, 1000}, {2400, 1000}, {2400, 400}}};
const std::vector<TRing> MovieRoad = {{{200, 2400}, {2000, 2600}, {3800, 2200}}};

// What the independent reader found in a movie: one fact a line.
std::vector<std::string> ReadMovie(const std::string& File) {
    const std::string Out = RunTool("/usr/bin/python3 '" + FixturePath("drawing/swf_reader.py") + "' '" + File + "'");
    std::vector<std::string> Lines;
    std::istringstream In(Out);
    for (std::string L; std::getline(In, L);) Lines.push_back(L);
    return Lines;
}

std::vector<std::string> Starting(const std::vector<std::string>& Lines, const std::string& Prefix) {
    std::vector<std::string> Result;
    for (const std::string& L : Lines)
        if (L.rfind(Prefix, 0) == 0) Result.push_back(L);
    return Result;
}

// "shape ID fill F line W C bounds ..." without the id and point counts, whose exact figures
// depend on the thinning of each store's coordinates: what the shape is and how many paths.
std::string ShapeKind(const std::string& Line) {
    std::istringstream In(Line);
    std::string Word, Id, Fill, F, LineWord, W, C, BoundsWord, X0, X1, Y0, Y1, PathsWord, Paths;
    In >> Word >> Id >> Fill >> F >> LineWord >> W >> C >> BoundsWord >> X0 >> X1 >> Y0 >> Y1 >> PathsWord >> Paths;
    return "fill " + F + " line " + W + " " + C + " paths " + Paths;
}

// The bounds of a shape line in twips.
TRect ShapeBounds(const std::string& Line) {
    std::istringstream In(Line);
    std::string Skip;
    for (int i = 0; i < 8; ++i) In >> Skip;
    TRect R{};
    In >> R.Left >> R.Right >> R.Top >> R.Bottom;
    return R;
}

void SaveSWF(TSWFStream& SWF, const std::string& File) { SWF.SaveToFile(File); }

// The value of a "Name: value" line of pdfinfo's report.
std::string InfoField(const std::string& Info, const std::string& Name) {
    std::istringstream In(Info);
    for (std::string L; std::getline(In, L);)
        if (L.rfind(Name + ":", 0) == 0) return L.substr(L.find_first_not_of(' ', Name.size() + 1));
    return std::string();
}

// A project of the older store and a project with its database, each with parcels and a road,
// shown through a painted target; styles of the tests: a pink fill with a blue pen for areas,
// a blue pen for lines.
class MapOutputTest : public features_test::TOlderProjectTest {
protected:
    void SetUp() override {
        TOlderProjectTest::SetUp();
        FPaint = std::make_unique<TPaintedTarget>(OutputWidth, OutputHeight, OutputSheet);
        InstallViewDrawer();
    }
    void TearDown() override {
        SetDrawViewProc(nullptr);
        FPaint.reset();
        TOlderProjectTest::TearDown();
    }

    // Parcels and road in P (older store or database), shown in a new view with smart ordering.
    void Show(TProject& P, bool OlderStore) {
        TGeoFeature* Areas = OlderStore ? P.GeoFeatures()->New("Parcels", TFeatureType::ftArea, false, nullptr)
                                        : NewClass("Parcels", {TFeatureType5::ft5Polygons});
        TGeoFeature* Lines = OlderStore ? P.GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr)
                                        : NewClass("Roads", {TFeatureType5::ft5Lines});
        SaveParts(Areas, Parcel);
        SaveParts(Areas, SecondParcel);
        SaveParts(Lines, MovieRoad);
        FPaint->ShowProject(P, OutputSheet);
        View().SetBgColor(clWhite);
        View().SetSmartOrdering(true);
        FAreaStyle = P.NewStyles()->New("Areas");
        drawing_test::AddFixtureFill(*FAreaStyle);
        FAreaPen = AddPen(*FAreaStyle);
        TNewStyle* LineStyle = P.NewStyles()->New("Lines");
        AddPen(*LineStyle);
        FAreaDisplay = FPaint->AddDisplay(*Areas, *FAreaStyle, TFeatureTypes5{TFeatureType5::ft5Polygons});
        FAreaDisplay->SetIsTaggable(false);
        FPaint->AddDisplay(*Lines, *LineStyle, TFeatureTypes5{TFeatureType5::ft5Lines});
    }
    // A solid blue pen of 3 pixels with an outline of 1 pixel.
    static TPen* AddPen(TNewStyle& Style) {
        auto* pen = static_cast<TPen*>(Style.StyleElements()->Add(TStyleElementType::etPen));
        pen->SetPenType(TPenType::ptSolid);
        pen->SetOutlineColor(clBlue);
        pen->SetWidth(3);
        pen->SetWidthUnitsName("px");
        pen->SetOutlineWidth(1);
        pen->SetOutlineWidthUnitsName("px");
        return pen;
    }
    std::vector<std::string> Movie(const std::string& Name) {
        const std::string File = (FDir / Name).string();
        SaveSWF(*Target().GetSWF(), File);
        return ReadMovie(File);
    }

    TMapView& View() { return *FPaint->View; }
    TDrawTarget& Target() { return *FPaint->Target; }

    std::unique_ptr<TPaintedTarget> FPaint;
    TNewStyle* FAreaStyle = nullptr;
    TPen* FAreaPen = nullptr;
    TDisplay* FAreaDisplay = nullptr;
};

// ---- the movie ----

// Both stores give the same movie: per pass a background, the parcels' fills (one character
// each, in the order of the store), then their outlines gathered in one shape and the road;
// each shape placed at a depth of its own; the stop action and the last frame. The area is
// wider than 819 pixels, so the frame rectangle takes 16-bit fields.
TEST_F(MapOutputTest, MoviesOfBothStoresHoldTheSameShapes) {
    for (bool OlderStore : {true, false}) {
        SCOPED_TRACE(OlderStore ? "older store" : "database");
        Show(OlderStore ? *NewOlderProject() : *Project, OlderStore);
        const std::vector<std::string> M = Movie(OlderStore ? "older.swf" : "database.swf");
        ASSERT_FALSE(M.empty()) << "the reader refused the movie";
        EXPECT_EQ(M[0], "version 7");
        EXPECT_EQ(M[1], "frame 16 0 20480 0 15360");
        EXPECT_EQ(Starting(M, "background"), std::vector<std::string>(4, "background 255 255 255"));
        EXPECT_EQ(Starting(M, "place"), (std::vector<std::string>{"place 1 1", "place 2 2", "place 3 3", "place 4 4"}));
        EXPECT_EQ(Starting(M, "action"), std::vector<std::string>{"action 7 0"});
        EXPECT_EQ(M[M.size() - 2], "frame_count 1");
        EXPECT_EQ(M.back(), "show_frames 1");
        const std::vector<std::string> Shapes = Starting(M, "shape");
        std::vector<std::string> Kinds;
        for (const std::string& S : Shapes) Kinds.push_back(ShapeKind(S));
        ASSERT_EQ(Kinds.size(), 4u);
        std::sort(Kinds.begin(), Kinds.begin() + 2);
        EXPECT_EQ(Kinds, (std::vector<std::string>{"fill 240,160,160,255 line 0 - paths 1",
                                                   "fill 240,160,160,255 line 0 - paths 2",
                                                   "fill - line 20 0,0,255,255 paths 3",
                                                   "fill - line 20 0,0,255,255 paths 1"}));
        // The parcel with its hole spans x 102.4..409.6 and y 358.4..665.6 pixels.
        const std::string& ParcelShape = ShapeKind(Shapes[0]).find("paths 2") != std::string::npos ? Shapes[0] : Shapes[1];
        const TRect B = ShapeBounds(ParcelShape);
        EXPECT_NEAR(B.Left, 2048, 20);
        EXPECT_NEAR(B.Right, 8192, 20);
        EXPECT_NEAR(B.Top, 7168, 20);
        EXPECT_NEAR(B.Bottom, 13312, 20);
    }
}

// An outside reader of the format (ffmpeg's) recognises the movie and walks its tags to the
// end of the file; it stops at the End tag, so any length that went wrong would show as a
// position short of (or beyond) the file's size. Its demuxer keeps no frame size for movies
// without video, which the reader of the fixtures checks instead.
TEST_F(MapOutputTest, FfprobeWalksTheMovie) {
    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe (ffmpeg) is not installed";
    Show(*NewOlderProject(), true);
    const std::string File = (FDir / "probe.swf").string();
    SaveSWF(*Target().GetSWF(), File);
    const auto Size = std::filesystem::file_size(File);
    const std::string Out = RunTool("ffprobe -v debug '" + File + "' 2>&1");
    EXPECT_NE(Out.find("Format swf probed"), std::string::npos) << Out;
    EXPECT_NE(Out.find("After avformat_find_stream_info() pos: " + std::to_string(Size) + " "), std::string::npos)
        << Out;
}

// Without smart ordering one pass writes fills and then outlines; a display that takes tags
// keeps every outline a character of its own; a pen without outline colour is written
// invisible; the thinning step follows the pen's width.
TEST_F(MapOutputTest, PassesTagsColoursAndThinning) {
    Show(*NewOlderProject(), true);
    View().SetSmartOrdering(false);
    FAreaDisplay->SetIsTaggable(true);
    FAreaPen->SetOutlineColor(clNone);
    const std::vector<std::string> M = Movie("one-pass.swf");
    EXPECT_EQ(Starting(M, "background").size(), 1u);
    std::vector<std::string> Kinds;
    for (const std::string& S : Starting(M, "shape")) Kinds.push_back(ShapeKind(S));
    ASSERT_EQ(Kinds.size(), 5u);
    std::sort(Kinds.begin(), Kinds.begin() + 2);
    std::sort(Kinds.begin() + 2, Kinds.begin() + 4);
    EXPECT_EQ(Kinds, (std::vector<std::string>{"fill 240,160,160,255 line 0 - paths 1",
                                               "fill 240,160,160,255 line 0 - paths 2",
                                               "fill - line 20 0,0,0,0 paths 1", "fill - line 20 0,0,0,0 paths 2",
                                               "fill - line 20 0,0,255,255 paths 1"}));

    struct TCase {
        TPenType Type;
        double Width;
        int32_t Delta;
    };
    const TCase Cases[] = {{TPenType::ptSolid, 7, 4}, {TPenType::ptSolid, 20, 5}, {TPenType::ptHairline, 0, 1}};
    for (const TCase& c : Cases) {
        // Both styles alike: the last display leaves its step on the target.
        for (int32_t i = 0; i < 2; ++i) {
            TPen* Pen = View().Displays()->GetItem(i)->NewStyle()->Pen();
            Pen->SetPenType(c.Type);
            Pen->SetWidth(c.Width);
        }
        Target().GetSWF();
        EXPECT_EQ(Target().Delta(), c.Delta) << c.Width << " px";
    }
}

// Shapes of more than 10000 bytes close a frame after the block that crossed the limit; the
// header counts those frames and the last one.
TEST_F(MapOutputTest, LongMoviesAreCutIntoFrames) {
    TProject* Older = NewOlderProject();
    Show(*Older, true);
    TGeoFeature* Areas = Older->GeoFeatures()->GetItem(0);
    for (int32_t i = 0; i < 400; ++i) {
        const double x = 100 + (i % 20) * 190, y = 100 + (i / 20) * 140;
        SaveParts(Areas, {{{x, y}, {x + 150, y}, {x + 150, y + 100}, {x, y + 100}, {x, y}}});
    }
    const std::vector<std::string> M = Movie("long.swf");
    const std::string Frames = M[M.size() - 2].substr(std::string("frame_count ").size());
    EXPECT_GT(std::stoi(Frames), 1);
    EXPECT_EQ(M[M.size() - 2], "frame_count " + M.back().substr(std::string("show_frames ").size()));
    EXPECT_EQ(Starting(M, "place").size(), Starting(M, "shape").size());
    // Every shape has an id and a depth of its own.
    const std::vector<std::string> Places = Starting(M, "place");
    EXPECT_EQ(std::set<std::string>(Places.begin(), Places.end()).size(), Places.size());
    // A movie cannot number more shapes than its 16-bit ids allow: the map is refused with a
    // message, and no file is written. (The limit is lowered here to keep the map small.)
    const int32_t Saved = TDrawTarget::SWFMaxCharacters;
    TDrawTarget::SWFMaxCharacters = int32_t(Places.size()) - 1;
    TScopeGuard Restore([Saved] { TDrawTarget::SWFMaxCharacters = Saved; });
    const std::filesystem::path Refused = FDir / "refused.swf";
    try {
        SaveSWF(*Target().GetSWF(), Refused.string());
        ADD_FAILURE() << "a movie past the id range was written";
    } catch (const ESWFError& E) {
        EXPECT_NE(E.Message().find("more than " + std::to_string(Places.size() - 1) + " shapes"), std::string::npos)
            << E.Message();
    }
    EXPECT_FALSE(std::filesystem::exists(Refused));
}

// ---- bitmaps and printing ----

// A square of 1000 x 500 map units around (2000, 1500) in the test project's database, shown
// filled (no pen) at 1:10000.
class MapPictureTest : public MapOutputTest {
protected:
    void SetUp() override {
        MapOutputTest::SetUp();
        TGeoFeature* Squares = NewClass("Squares", {TFeatureType5::ft5Polygons});
        std::unique_ptr<TEntity> e(Squares->CreateEntity(""));
        TCoordList* List = e->PointList();
        List->BeginPart();
        for (TDPoint p : std::vector<TDPoint>{{1500, 1250}, {2500, 1250}, {2500, 1750}, {1500, 1750}, {1500, 1250}})
            List->PutXY(p.X, p.Y, 0);
        List->EndPart();
        e->SetLabelStr("Harbour");
        e->Save(true, false, false, true);
        FPaint->ShowProject(*Project, OutputSheet);
        View().SetBgColor(clWhite);
        TNewStyle* Style = Project->NewStyles()->New("Squares");
        drawing_test::AddFixtureFill(*Style);
        drawing_test::AddFixtureFont(*Style);
        FPaint->AddDisplay(*Squares, *Style, TFeatureTypes5{TFeatureType5::ft5Polygons});
        Target().ZoomCoordPointScale(2000, 1500, 10000, true);
    }
    static bool Filled(TBitmap& B, int32_t X, int32_t Y) { return B.Pixel(X, Y) == drawing_test::FixtureAreaColour; }
};

// The bitmap of the target's own size is what DrawView and the tags and callouts drawn over it
// give, and the target keeps its canvas.
TEST_F(MapPictureTest, OwnSizeBitmapIsTheViewWithTagsAndCallouts) {
    Target().Tags().AddTag("Quay", 2000, 1500);
    TCallout* C = Project->Callouts()->Add();
    C->SetVisible(true);
    C->SetAnchorX(1800);
    C->SetAnchorY(1400);
    C->SetWidth(20);
    C->SetHeight(10);
    C->SetOffset(5);
    C->SetOffsetType(3);
    View().Callouts().Add(C);
    TCanvas* Own = Target().Canvas();
    std::unique_ptr<TBitmap> B = Target().GetBitmap();
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(Target().Canvas(), Own);
    EXPECT_EQ(B->PixelFormat(), pf24bit);

    FPaint->Wipe();
    TCanvas& Canvas = *FPaint->Bitmap->Canvas();
    Target().DrawView(&View());
    Target().DrawFloatingObjects(nullptr, Canvas);
    Target().DrawCallouts(nullptr, Canvas);
    Target().DrawTags(Canvas);
    TQtBitmap& Expected = FPaint->Picture();
    int32_t Different = 0, Yellow = 0;
    for (int32_t y = 0; y < OutputHeight; ++y)
        for (int32_t x = 0; x < OutputWidth; ++x) {
            Different += B->Pixel(x, y) != Expected.Pixel(x, y);
            Yellow += B->Pixel(x, y) != clWhite && !Filled(*B, x, y);
        }
    EXPECT_EQ(Different, 0);
    EXPECT_GT(Yellow, 100) << "the tag and the callout are on the picture";
}

std::vector<std::string> GStages;
std::unique_ptr<TProgressStage> RecordStage(const std::string& Caption) {
    GStages.push_back(Caption);
    return std::make_unique<TProgressStage>();
}

// 2000 x 1000 pixels for 200 x 100 mm at 1:10000 in metres show 2000 x 1000 m around the
// source's centre, whatever the source's own size: the square's edges lie 500 and 250 pixels
// from the centre.
TEST_F(MapPictureTest, SizedBitmapShowsPaperAtTheSourcesScale) {
    ASSERT_NEAR(Project->Projection()->XUnitFactor(), 1, 1e-12);
    const TProgressStageMaker Previous = SetProgressStageMaker(&RecordStage);
    GStages.clear();
    for (TPoint Size : {TPoint{OutputWidth, OutputHeight}, TPoint{300, 600}}) {
        SCOPED_TRACE(Size.X);
        Target().SetPiWidth(Size.X);
        Target().SetPiHeight(Size.Y);
        Target().ZoomCoordPointScale(2000, 1500, 10000, true);
        std::unique_ptr<TBitmap> B = Target().GetBitmap(2000, 1000, 200, 100);
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(B->Width(), 2000);
        EXPECT_EQ(B->Height(), 1000);
        const TPoint Probes[] = {{1000, 500}, {503, 500}, {1496, 500}, {1000, 253}, {1000, 746}};
        for (TPoint P : Probes) EXPECT_TRUE(Filled(*B, P.X, P.Y)) << P.X << "," << P.Y;
        const TPoint Outside[] = {{496, 500}, {1503, 500}, {1000, 246}, {1000, 753}};
        for (TPoint P : Outside) EXPECT_FALSE(Filled(*B, P.X, P.Y)) << P.X << "," << P.Y;
    }
    EXPECT_EQ(GStages, std::vector<std::string>(2, "Creating bitmap..."));
    SetProgressStageMaker(Previous);
}

// Fit shows the source's visible rectangle in the given rectangle; without it the picture
// keeps the source's centre and scale at the canvas's resolution. Nothing is drawn outside
// the rectangle.
TEST_F(MapPictureTest, PrintToFitsOrKeepsTheScale) {
    const TDRect V = Target().VisibleRect();
    TQtBitmap Sheet(800, 500);
    TCanvas& Canvas = *Sheet.Canvas();
    const TRect R{100, 50, 100 + OutputWidth / 2 - 1, 50 + OutputHeight / 2 - 1};

    Target().PrintTo(Canvas, R, true);
    // The square's left edge at map x 1500 lies at this fraction of the visible width.
    auto At = [&](double MapX, double MapY) {
        return TPoint{R.Left + int32_t((MapX - V.Left) / (V.Right - V.Left) * (R.Right - R.Left + 1)),
                      R.Top + int32_t((V.Bottom - MapY) / (V.Bottom - V.Top) * (R.Bottom - R.Top + 1))};
    };
    Sheet.ReleaseCanvas();
    for (TDPoint P : {TDPoint{1510, 1500}, TDPoint{2490, 1500}, TDPoint{2000, 1260}, TDPoint{2000, 1740}})
        EXPECT_TRUE(Filled(Sheet, At(P.X, P.Y).X, At(P.X, P.Y).Y)) << P.X << "," << P.Y;
    for (TDPoint P : {TDPoint{1490, 1500}, TDPoint{2510, 1500}})
        EXPECT_FALSE(Filled(Sheet, At(P.X, P.Y).X, At(P.X, P.Y).Y)) << P.X << "," << P.Y;
    EXPECT_EQ(Sheet.Pixel(R.Left - 2, R.Top + 10), clWhite);

    TQtBitmap Kept(800, 500);
    Target().PrintTo(*Kept.Canvas(), R, false);
    // 500 m at 1:10000 on pixels of 25.4 / dpi millimetres.
    const double Half = 500 / (10.0 * 25.4 / Kept.Canvas()->PixelsPerInchX());
    Kept.ReleaseCanvas();
    const int32_t Cx = (R.Left + R.Right + 1) / 2, Cy = (R.Top + R.Bottom + 1) / 2;
    EXPECT_TRUE(Filled(Kept, Cx + int32_t(Half) - 3, Cy));
    EXPECT_TRUE(Filled(Kept, Cx - int32_t(Half) + 3, Cy));
    EXPECT_FALSE(Filled(Kept, Cx + int32_t(Half) + 4, Cy));
    EXPECT_FALSE(Filled(Kept, Cx - int32_t(Half) - 4, Cy));
    // The square is wider than the rectangle: its fill stops at the rectangle's edge.
    EXPECT_TRUE(Filled(Kept, R.Right, Cy) || Half < (R.Right - Cx));
    EXPECT_FALSE(Filled(Kept, R.Right + 2, Cy));
}

// One page of the printer's paper titled as asked, with the square's label as text.
TEST_F(MapPictureTest, PrintWritesOnePdfPage) {
    if (!HaveTool("pdfinfo") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed";
    const std::string File = (FDir / "map.pdf").string();
    {
        TQtPrinter Printer(File, 150);
        TUseTestPrinter Use(Printer);
        Target().Print("Harbour map");
        EXPECT_FALSE(Printer.Printing());
    }
    EXPECT_EQ(Target().Page(), &FPaint->Page) << "the target keeps its own page";
    EXPECT_EQ(Target().PiWidth(), OutputWidth);
    EXPECT_FALSE(FPaint->Page.Printing);
    const std::string Info = RunTool("pdfinfo '" + File + "'");
    EXPECT_EQ(InfoField(Info, "Pages"), "1") << Info;
    EXPECT_EQ(InfoField(Info, "Page size"), "595.276 x 841.89 pts (A4)") << Info;
    EXPECT_EQ(InfoField(Info, "Title"), "Harbour map") << Info;
    EXPECT_NE(RunTool("pdftotext '" + File + "' -").find("Harbour"), std::string::npos);
}

// A view with a frame set prints the frame set on the sheet, not the bare map: the frames
// here hold no map, so the square's label is not on the page.
TEST_F(MapPictureTest, PrintOfAFrameSetPrintsTheFrames) {
    if (!HaveTool("pdfinfo") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed";
    TPrintFrame* Root = Project->PrintFrames()->Add();
    Root->SetFrameType(1);
    View().SetPrintFrame(Root);
    const std::string File = (FDir / "frames.pdf").string();
    {
        TQtPrinter Printer(File, 150);
        TUseTestPrinter Use(Printer);
        Target().Print("Frames");
    }
    EXPECT_EQ(InfoField(RunTool("pdfinfo '" + File + "'"), "Pages"), "1");
    EXPECT_EQ(RunTool("pdftotext '" + File + "' -").find("Harbour"), std::string::npos);
    EXPECT_EQ(Root->LeftOffset(), FPaint->Page.LeftMargin) << "the page's margins are the frame set's offsets";
}

void BrokenDrawer(TDrawTarget&, TMapView&) { throw Exception("A display failed to draw"); }

// A display that fails ends the document all the same: the error reaches the caller, the page
// is back on the screen and the PDF file is complete.
TEST_F(MapPictureTest, PrintEndsTheDocumentWhenADisplayFails) {
    if (!HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
    const std::string File = (FDir / "broken.pdf").string();
    SetDrawViewProc(&BrokenDrawer);
    {
        TQtPrinter Printer(File, 150);
        TUseTestPrinter Use(Printer);
        EXPECT_EQ(RaisedMessage([&] { Target().Print(""); }), "A display failed to draw");
        EXPECT_FALSE(Printer.Printing());
        EXPECT_FALSE(FPaint->Page.Printing);
        EXPECT_EQ(Printer.Title, Project->Location()) << "without a title the project's location";
    }
    EXPECT_EQ(InfoField(RunTool("pdfinfo '" + File + "'"), "Pages"), "1");
}

// A stop asked of the picture's own target, or of the target it is made from (the window's),
// ends the draw; half a map is no picture, and the caller learns that it was stopped.
TDrawTarget* GStopThrough = nullptr;
void StoppingDrawer(TDrawTarget& T, TMapView&) { (GStopThrough ? *GStopThrough : T).StopDrawing(); }

TEST_F(MapPictureTest, StoppedDrawingGivesNoPicture) {
    SetDrawViewProc(&StoppingDrawer);
    struct TReset {
        ~TReset() { GStopThrough = nullptr; }
    } Reset;
    for (TDrawTarget* Through : {static_cast<TDrawTarget*>(nullptr), &Target()}) {
        GStopThrough = Through;
        EXPECT_EQ(Target().GetBitmap(100, 100, 10, 10), nullptr) << (Through ? "source" : "own");
        EXPECT_TRUE(Target().LastOutputStopped());
        EXPECT_EQ(Target().GetBitmap(), nullptr);
        EXPECT_TRUE(Target().LastOutputStopped());
    }
    // The next picture, drawn to its end, is whole again.
    InstallViewDrawer();
    EXPECT_NE(Target().GetBitmap(100, 100, 10, 10), nullptr);
    EXPECT_FALSE(Target().LastOutputStopped());
    EXPECT_NE(Target().GetBitmap(), nullptr);
    EXPECT_FALSE(Target().LastOutputStopped());
    // No view is no stop.
    Target().SetActiveView(nullptr);
    EXPECT_EQ(Target().GetBitmap(100, 100, 10, 10), nullptr);
    EXPECT_FALSE(Target().LastOutputStopped());
}

// Without a project or a view there is nothing to put out.
TEST_F(MapPictureTest, NothingWithoutProjectOrView) {
    TDrawTarget Empty;
    TQtBitmap Sheet(50, 50);
    EXPECT_EQ(Empty.GetBitmap(100, 100, 10, 10), nullptr);
    EXPECT_EQ(Empty.GetBitmap(), nullptr);
    Empty.PrintTo(*Sheet.Canvas(), TRect{0, 0, 49, 49}, true);
    EXPECT_EQ(symbology_test::CountColor(Sheet, clWhite, TRect{0, 0, 50, 50}), 50 * 50);
    const std::string File = (FDir / "none.pdf").string();
    TQtPrinter Printer(File, 150);
    TUseTestPrinter Use(Printer);
    Empty.Print("nothing");
    Target().SetActiveView(nullptr);
    Target().Print("nothing");
    EXPECT_EQ(Target().GetBitmap(100, 100, 10, 10), nullptr);
    EXPECT_FALSE(std::filesystem::exists(File));
}

}  // namespace
}  // namespace tarvik
#endif
