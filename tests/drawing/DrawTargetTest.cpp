/*
 * Checks how a draw target turns a map view's extent into a visible rectangle and a scale, and how
 * it converts between pixels, paper lengths, ground lengths and map units. The fixture starts the
 * map engine with a project of one view and a 200 x 100 pixel target, and logs the target's
 * events. Most tests first set an empty rectangle, which shows the extent enlarged by a fifth at
 * scale 24000, and derive their numbers from there. Each change of the view also goes to a shared
 * memory block, read back here through a mapping of its own. Set-up and tear-down run in opposite
 * order, since the target refers to the project and the project to the running engine.
 */
#include "crs/CustomProjection.h"
#include "crs/LatLonProjection.h"
#include "crs/Projections.h"
#include "crs/Units.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/Page.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "symbology/DrawContext.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace tarvik {
namespace {

// The shared state block as another process sees it: mapped anew by name, read as raw bytes.
struct TStateBytes {
    // A counter of 4 bytes followed directly by four doubles, without padding. This struct itself
    // may be padded, so it is filled field by field and not copied over the block in one piece.
    int32_t Counter = 0;
    double Rect[4] = {};
};
// Any failure gives back zeros, which the tests then notice as a wrong counter.
TStateBytes ReadStateBlock(const std::string& Name) {
    TStateBytes r;
    int fd = shm_open(TSharedMemory::ObjectName(Name).c_str(), O_RDONLY, 0);
    if (fd < 0) return r;
    void* p = mmap(nullptr, 65536, PROT_READ, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (p == MAP_FAILED) return r;
    std::memcpy(&r.Counter, p, 4);
    // The doubles start at offset 4 and are not aligned to 8 bytes, so they are copied out rather
    // than read through a double pointer.
    for (int i = 0; i < 4; ++i) std::memcpy(&r.Rect[i], static_cast<const char*>(p) + 4 + 8 * i, 8);
    munmap(p, 65536);
    return r;
}

// In map rectangles Top is the smaller Y and Bottom the larger, the reverse of what a north-up
// picture suggests: the lowest pixel row corresponds to Top.
void ExpectRect(const TDRect& R, double L, double T, double Ri, double B, double Tol = 1e-6) {
    EXPECT_NEAR(R.Left, L, Tol);
    EXPECT_NEAR(R.Top, T, Tol);
    EXPECT_NEAR(R.Right, Ri, Tol);
    EXPECT_NEAR(R.Bottom, B, Tol);
}

// Counts calls by kind. A test can clear it by assigning an empty log, because the handlers are
// bound to the object's address and that does not change.
struct TEventLog {
    int ScaleChanges = 0, ViewChanges = 0, LevelChanges = 0, Redraws = 0;
    void Scale(TObject*) { ++ScaleChanges; }
    void View(TObject*) { ++ViewChanges; }
    void Level(TObject*) { ++LevelChanges; }
    void Redraw(TObject*) { ++Redraws; }
};

// A project whose one view shows 0..1000 x 0..500 map units (metres of a non-earth system) on a
// 200 x 100 pixel screen page of 4 pixels per millimetre.
class DrawTargetTest : public ::testing::Test {
protected:
    // The order matters: the settings store and the engine come before the project, and the event
    // handlers are attached before the project is set, so that the first view's activation is
    // already counted.
    void SetUp() override {
        SetSettingsStore(&FStore);
        StartMapEngine(FStateName);
        FProject = new TProject();
        FView = FProject->Views()->Add();
        FView->SetName("Overview");
        FView->SetExtent(TDRect(0, 0, 1000, 500));
        FTarget = std::make_unique<TDrawTarget>();
        FTarget->SetPage(&FPage);
        FTarget->SetPiWidth(200);
        FTarget->SetPiHeight(100);
        FTarget->SetOnScaleChange(MakeMethod(&FLog, &TEventLog::Scale));
        FTarget->SetOnActiveViewChange(MakeMethod(&FLog, &TEventLog::View));
        FTarget->SetOnActiveViewLevelChange(MakeMethod(&FLog, &TEventLog::Level));
        FTarget->SetOnDoRedraw(MakeMethod(&FLog, &TEventLog::Redraw));
        FTarget->SetProject(FProject);
    }
    // The target goes first because it still points to the project and the page. The named memory
    // block outlives its users until it is unlinked, so that is done once the engine has ended.
    void TearDown() override {
        FTarget.reset();
        TProject::Release(FProject);
        EndMapEngine();
        TSharedMemory::Unlink(FStateName);
        SetSettingsStore(nullptr);
    }
    // The unit has to exist, as the result of the lookup is dereferenced directly.
    const TUnit& Unit(TUnitType Type, const char* Abbrev) { return *GlobalUnits().GetByAbbrev({Type}, Abbrev); }

    // The process id keeps test programs running at the same time from sharing one state block.
    const std::string FStateName = "TarvikState-draw-" + std::to_string(getpid());
    TMemorySettingsStore FStore;
    TPage FPage;
    TProject* FProject = nullptr;
    TMapView* FView = nullptr;
    std::unique_ptr<TDrawTarget> FTarget;
    TEventLog FLog;
};

TEST_F(DrawTargetTest, ProjectBringsFirstViewAndZeroRectShowsExtentTimesOnePointTwo) {
    EXPECT_EQ(FTarget->ActiveView(), FView);
    EXPECT_EQ(FTarget->ActiveViewName(), "Overview");
    EXPECT_EQ(FTarget->ActiveViewLevel(), FProject->Views());
    // The one change came from setting the project, which made its first view active.
    EXPECT_EQ(FLog.ViewChanges, 1);

    // An empty rectangle asks for everything: 1000 x 500 times 1.2 is 1200 x 600 around the centre
    // (500, 250).
    FTarget->SetVisibleRect(TDRect());
    ExpectRect(FTarget->VisibleRect(), -100, -50, 1100, 550);
    EXPECT_NEAR(FTarget->XScaleFactor(), 200.0 / 1200, 1e-12);
    EXPECT_NEAR(FTarget->YScaleFactor(), 100.0 / 600, 1e-12);
    // 4 px/mm x 1000 mm/m x 1 m per unit / (1/6 px per unit)
    EXPECT_NEAR(FTarget->Scale(), 24000, 1e-6);
    EXPECT_NEAR(FTarget->MaxScale(), 24000, 1e-6);
    // 200 pixels at 4 pixels per millimetre.
    EXPECT_NEAR(FTarget->DrawContext().MmWidth(), 50, 1e-12);
    EXPECT_GE(FLog.ScaleChanges, 1);
    EXPECT_GE(FLog.Redraws, 1);
}

TEST_F(DrawTargetTest, ScaleChangesKeepTheCentre) {
    FTarget->SetVisibleRect(TDRect());
    int changes = FLog.ScaleChanges;
    // Half the scale number shows half the width and height, 600 x 300, around the same centre
    // (500, 250).
    FTarget->SetScale(12000);
    ExpectRect(FTarget->VisibleRect(), 200, 100, 800, 400);
    EXPECT_DOUBLE_EQ(FTarget->Scale(), 12000);
    EXPECT_GT(FLog.ScaleChanges, changes);

    // Below 1 counts as 1: the same as setting 1, and setting 1 again changes nothing.
    FTarget->SetScale(0.5);
    EXPECT_DOUBLE_EQ(FTarget->Scale(), 1);
    // At 1:1 the 200 pixels cover 0.05 map units. The height is half the width, so it reaches a
    // quarter of w to either side of the centre.
    const double w = 200.0 / 4000;  // 4000 px per metre at 1:1
    ExpectRect(FTarget->VisibleRect(), 500 - w / 2, 250 - w / 4, 500 + w / 2, 250 + w / 4, 1e-9);
    changes = FLog.ScaleChanges;
    FTarget->SetScale(1);
    EXPECT_EQ(FLog.ScaleChanges, changes);
}

TEST_F(DrawTargetTest, PanBeyondTheLimitSlidesBackAndOversizeIsCut) {
    FTarget->SetVisibleRect(TDRect());
    // The limit is the extent doubled: -500..1500 x -250..750.
    FTarget->SetVisibleRect(TDRect(1000, 0, 2200, 600));
    // The width of 1200 fits into the limit's 2000, so the rectangle moves as a whole: its right
    // edge goes from 2200 back by 700 to 1500, and the left from 1000 to 300. Vertically it was
    // inside already.
    ExpectRect(FTarget->VisibleRect(), 300, 0, 1500, 600);
    EXPECT_NEAR(FTarget->Scale(), 24000, 1e-6);

    FTarget->SetVisibleRect(TDRect(-4500, -2250, 5500, 2750));
    ExpectRect(FTarget->VisibleRect(), -500, -250, 1500, 750);
    // The cut rectangle is 2000 units wide, 0.1 pixel per unit, and 4 * 1000 / 0.1 = 40000.
    EXPECT_NEAR(FTarget->Scale(), 40000, 1e-6);

    // Without the limit the rectangle is taken as asked.
    FTarget->SetLimitVisibleRect(false);
    FTarget->SetVisibleRect(TDRect(1000, 0, 2200, 600));
    ExpectRect(FTarget->VisibleRect(), 1000, 0, 2200, 600);
}

// Each row gives an extent, whether the view is limited to an entity, and the enlargement asked
// for. Flat extents borrow the 2:1 shape of the drawing area: a height of 100 without width
// becomes 200 wide around x = 5, from -95 to 105, and a width of 300 without height becomes 150
// high around y = 7, from -68 to 82. A single point gives the fixed square around the origin, not
// around the point, whatever the enlargement.
TEST_F(DrawTargetTest, LargestVisibleRectangleTable) {
    struct TCase {
        const char* What;
        TDRect Extent;
        bool LimitToEntity;
        double Zoom;
        TDRect Want;
    } cases[] = {
        {"extent x 1.2 around its centre", TDRect(0, 0, 1000, 500), false, 1.2, TDRect(-100, -50, 1100, 550)},
        {"an entity's extent is taken as it is", TDRect(0, 0, 1000, 500), true, 2, TDRect(0, 0, 1000, 500)},
        {"no width: the drawing area's aspect", TDRect(5, 0, 5, 100), false, 1, TDRect(-95, 0, 105, 100)},
        {"no height: the drawing area's aspect", TDRect(0, 7, 300, 7), false, 1, TDRect(0, -68, 300, 82)},
        {"a point: the 100 x 100 square", TDRect(9, 9, 9, 9), false, 3, TDRect(-50, -50, 50, 50)},
    };
    for (const TCase& c : cases) {
        FView->SetExtent(c.Extent);
        FView->SetLimitToEntity(c.LimitToEntity);
        const TDRect r = FTarget->GetMaxVisibleRect(c.Zoom);
        SCOPED_TRACE(c.What);
        ExpectRect(r, c.Want.Left, c.Want.Top, c.Want.Right, c.Want.Bottom);
    }
    // Without a view the same fixed square is returned, and the enlargement of 1.2 has no effect
    // on it.
    FTarget->SetActiveView(nullptr);
    ExpectRect(FTarget->GetMaxVisibleRect(1.2), -50, -50, 50, 50);
}

// The counter goes up for every write, even one that leaves the rectangle as it was, but a single
// call must not write twice. Three calls therefore add exactly 3.
TEST_F(DrawTargetTest, EveryChangeRaisesTheSharedCounterOnce) {
    const int32_t before = ReadStateBlock(FStateName).Counter;
    FTarget->SetVisibleRect(TDRect());
    FTarget->SetVisibleRect(FTarget->VisibleRect());  // nothing changes, still written
    FTarget->SetScale(12000);
    const TStateBytes after = ReadStateBlock(FStateName);
    EXPECT_EQ(after.Counter, before + 3);
    EXPECT_DOUBLE_EQ(after.Rect[0], 200);   // offset 4: Left
    EXPECT_DOUBLE_EQ(after.Rect[1], 100);   // offset 12: Top
    EXPECT_DOUBLE_EQ(after.Rect[2], 800);   // offset 20: Right
    EXPECT_DOUBLE_EQ(after.Rect[3], 400);   // offset 28: Bottom
}

TEST_F(DrawTargetTest, NothingIsFittedWithoutDrawingArea) {
    FTarget->SetVisibleRect(TDRect());
    const TDRect before = FTarget->VisibleRect();
    // With a width of 0 there is no ratio to fit to: the rectangle is kept as given and the scale
    // stays at its last value. The next rectangle set after the width is back is fitted as usual.
    FTarget->SetPiWidth(0);
    FTarget->SetVisibleRect(TDRect(1, 2, 3, 4));
    ExpectRect(FTarget->VisibleRect(), 1, 2, 3, 4);
    EXPECT_NEAR(FTarget->Scale(), 24000, 1e-6);
    FTarget->SetPiWidth(200);
    FTarget->SetVisibleRect(before);
    ExpectRect(FTarget->VisibleRect(), -100, -50, 1100, 550);
}

TEST_F(DrawTargetTest, ViewSwitchingEvents) {
    TMapView* second = FProject->Views()->Add();
    second->SetName("Detail");
    // Clears what set-up and adding the second view may have counted.
    FLog = {};
    FTarget->SetActiveViewId(second->GetId());
    EXPECT_EQ(FTarget->ActiveView(), second);
    EXPECT_EQ(FLog.ViewChanges, 1);
    EXPECT_EQ(FLog.LevelChanges, 0);  // same collection
    // Names are matched without regard to case: "overview" finds "Overview".
    FTarget->SetActiveViewName("overview");
    EXPECT_EQ(FTarget->ActiveView(), FView);
    FTarget->SetActiveViewId(12345);  // unknown: kept
    EXPECT_EQ(FTarget->ActiveView(), FView);

    // The view asks its surface to redraw.
    const int redraws = FLog.Redraws;
    FView->Redraw();
    EXPECT_EQ(FLog.Redraws, redraws + 1);

    // Nil: the level changes, the view change is not announced.
    FLog = {};
    FTarget->SetActiveView(nullptr);
    EXPECT_EQ(FTarget->ActiveViewId(), -1);
    EXPECT_EQ(FTarget->ActiveViewLevel(), nullptr);
    EXPECT_EQ(FLog.LevelChanges, 1);
    EXPECT_EQ(FLog.ViewChanges, 0);
    // The view no longer has this target as its surface, so its request must not arrive here.
    FView->Redraw();
    EXPECT_EQ(FLog.Redraws, 0);
}

// Three changes inside one bracket leave a single step to go back, and that entry holds the scale
// from before the bracket, 24000, not one of the intermediate ones. Outside a bracket one change
// makes one entry.
TEST_F(DrawTargetTest, ZoomHistoryKeepsOneEntryPerBracket) {
    FTarget->SetVisibleRect(TDRect());
    const int before = FTarget->ZoomStack().Count();
    FTarget->BeginUpdate();
    FTarget->SetScale(12000);
    FTarget->SetScale(6000);
    FTarget->SetVisibleRect(TDRect(0, 0, 100, 50));
    FTarget->EndUpdate();
    EXPECT_EQ(FTarget->ZoomStack().Count(), before + 1);
    EXPECT_NEAR(FTarget->ZoomStack().GetItem(before)->Scale(), 24000, 1e-6);
    FTarget->SetScale(3000);
    EXPECT_EQ(FTarget->ZoomStack().Count(), before + 2);
}

TEST_F(DrawTargetTest, CopyOfATargetShowsTheSameCentreAndScale) {
    FTarget->SetVisibleRect(TDRect());
    FTarget->SetScale(12000);
    TDrawTarget copy(FTarget.get());
    EXPECT_EQ(copy.Project(), FProject);
    EXPECT_EQ(copy.ActiveView(), FView);
    EXPECT_DOUBLE_EQ(copy.Scale(), 12000);
    ExpectRect(copy.VisibleRect(), 200, 100, 800, 400);
    // Targets enter themselves in a global list when constructed, copies included.
    EXPECT_EQ(DrawTargetList().size(), 2u);
}

TEST_F(DrawTargetTest, LatLonProjectFitsAtItsCentreLatitude) {
    auto ll = CreateProjectionByName(FProject, "Latitude/Longitude");
    FProject->SetProjection(ll.get());
    FView->SetExtent(TDRect(10, 50, 20, 60));
    FTarget->SetVisibleRect(TDRect());
    // The checks below use the projection the project itself returns, not the local ll.
    auto* p = dynamic_cast<TLatLonProjection*>(FProject->Projection());
    ASSERT_NE(p, nullptr);
    const TDRect& r = FTarget->VisibleRect();
    // The projection is centred on the middle latitude of what is shown, here 55 degrees, and the
    // unit factors follow from that latitude.
    EXPECT_NEAR(static_cast<double>(p->GetCenterLat()), (r.Top + r.Bottom) / 2, 1e-9);
    // A degree of longitude at 55 degrees is about 0.57 of a degree of latitude on the ground. For
    // shapes to look right, a degree of latitude must take up correspondingly more pixels.
    const double k = p->XUnitFactor() / p->YUnitFactor();
    EXPECT_NEAR(k, std::cos(55 * M_PI / 180), 0.01);
    EXPECT_NEAR(FTarget->YScaleFactor(), FTarget->XScaleFactor() / k, 1e-9);
    // The extent's height x 1.2 fills the 100 pixels; the width follows the ground aspect.
    EXPECT_NEAR(r.Bottom - r.Top, 12, 1e-9);
    // Height decides here: 12 degrees in 100 pixels is about 8.3 pixels per degree of latitude,
    // which makes about 4.8 per degree of longitude, so the 200 pixels span roughly 42 degrees.
    EXPECT_NEAR(r.Right - r.Left, 200 / FTarget->XScaleFactor(), 1e-9);
    EXPECT_NEAR(FTarget->Scale(), 4 * 1000 * p->XUnitFactor() / FTarget->XScaleFactor(), 1e-6);

    // Ground lengths: one metre is one metre whatever the degree; a kilometre east is
    // 1000 / (metres per degree of longitude) degrees.
    const TUnit& m = Unit(utReal, "m");
    EXPECT_NEAR(FTarget->DrawContext().ToProjX(m, 1), 1, 1e-12);
    EXPECT_NEAR(FTarget->DrawContext().ToMapX(m, 1000), 1000 / p->XUnitFactor(), 1e-12);
    // Distances without a direction go by the vertical scale and the length of a degree of
    // latitude.
    EXPECT_NEAR(FTarget->MapDistToPixDistL(1000), 1000 * FTarget->YScaleFactor() / p->YUnitFactor(), 1e-12);
    // The middle pixel of the 200 x 100 area must give the centre of the extent, 15 and 55
    // degrees.
    const TDPoint c = FTarget->PixToMap(TPoint{100, 50});
    EXPECT_NEAR(c.X, 15, 1e-9);
    EXPECT_NEAR(c.Y, 55, 1e-9);

    // Far too large and off-centre: cut to the limit (5..25 x 45..65) over several rounds, each
    // at the latitude the rectangle has then. One axis fitting is enough: the latitudes fit, the
    // wider longitudes stay centred on the limit.
    FTarget->SetVisibleRect(TDRect(-60, 20, 100, 89));
    const TDRect& cut = FTarget->VisibleRect();
    EXPECT_NEAR((cut.Left + cut.Right) / 2, 15, 1e-6);
    // The limit is 20 degrees wide, and the visible width is allowed to exceed it, because the
    // latitudes alone had to fit.
    EXPECT_GT(cut.Right - cut.Left, 20);
    EXPECT_GE(cut.Top, 45 - 1e-6);
    EXPECT_LE(cut.Bottom, 65 + 1e-6);
    // Computed afresh, since the centre latitude may have moved during the cut and the factors
    // with it. Both scale factors must match the final rectangle, not one from an earlier round.
    const double kCut = p->XUnitFactor() / p->YUnitFactor();
    EXPECT_NEAR(FTarget->YScaleFactor(), FTarget->XScaleFactor() / kCut, 1e-9);
    EXPECT_NEAR(FTarget->XScaleFactor(), 200 / (cut.Right - cut.Left), 1e-9);
    EXPECT_NEAR(FTarget->YScaleFactor(), 100 / (cut.Bottom - cut.Top), 1e-9);
}

// On a page a size in pixels is a screen pixel's length on paper: a 6-pixel symbol prints at
// the size the screen shows it, and the preview shows it at the page's magnification. Away from
// a page the pixel unit stays the device's pixel.
TEST_F(DrawTargetTest, PixelSizesOnAPageAreScreenPixelsOnPaper) {
    const TUnit& px = Unit(utPaper, "px");
    // This is a global setting, so it is kept and put back at the end. The checks in between are
    // not fatal, so a failed one does not skip the restoring.
    const double screenPixel = ScreenPixelSize;
    ScreenPixelSize = 0.25;
    struct TCase {
        const char* What;
        bool Printing;
        double PaperFactor, Preview;
        // 6 pixels of 0.25 mm are 1.5 mm, and at 600 dpi, 23.62 pixels per millimetre, that is
        // 35.4, rounded to 35. The preview at a tenth gives 3.54, rounded to 4.
        int32_t SixPixels;
        // Converting back starts from the rounded pixels, so it does not return exactly 6: the
        // preview's 4 pixels come back as about 6.77.
        double BackFromPixels;  // FromPixels of the six pixels' result
    };
    const double dpi600 = 600 / 25.4;
    const TCase cases[] = {
        {"screen: device pixels", false, 4, 1, 6, 6},
        {"printed at 600 dpi: 1.5 mm", true, dpi600, 1, 35, 35 / (0.25 * dpi600)},
        {"its preview at a tenth", true, dpi600, 0.1, 4, 4 / (0.25 * dpi600 * 0.1)},
        {"a bitmap that is no page keeps device pixels", false, dpi600, 1, 6, 6},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDrawContext dc;
        // This flag makes the difference. The last case has the paper factor of a printer but is
        // not printing, and its 6 pixels stay 6.
        dc.Printing = c.Printing;
        dc.PaperFactor[0] = dc.PaperFactor[1] = c.PaperFactor;
        dc.PreviewFactor[0] = dc.PreviewFactor[1] = c.Preview;
        dc.XScaleFactor = dc.YScaleFactor = 2;
        EXPECT_EQ(dc.ToPixels(px, 6), c.SixPixels);
        EXPECT_NEAR(dc.FromPixels(px, c.SixPixels), c.BackFromPixels, 1e-9);
        // A pixel length in map units and back: on a page a paper length, as a millimetre is.
        const double device = c.Printing ? 6 * 0.25 * c.PaperFactor * c.Preview : 6;
        EXPECT_NEAR(dc.ToMap(px, 6), device / 2, 1e-9);
        EXPECT_NEAR(dc.FromMap(px, dc.ToMap(px, 6)), 6, 1e-9);
    }
    ScreenPixelSize = screenPixel;
}

TEST_F(DrawTargetTest, ConversionTable) {
    FTarget->SetVisibleRect(TDRect());  // 1/6 px per metre, 4 px per mm
    const TUnit& mm = Unit(utPaper, "mm");
    const TUnit& px = Unit(utPaper, "px");
    const TUnit& m = Unit(utReal, "m");
    // The pixel unit has a negative factor, so the pixel rows below cannot come from a plain
    // multiplication by it.
    ASSERT_LT(px.Factor, 0);
    struct TCase {
        const char* What;
        double Got, Want;
    };
    const TDrawTarget& t = *FTarget;
    // Lengths convert through the drawing context the target makes.
    const TDrawContext lengths = t.DrawContext();
    // The numbers follow from two ratios: a millimetre is 4 pixels and a pixel is 6 metres, so 10
    // mm are 40 pixels or 240 map units. An inch is 25.4 * 4 = 101.6 pixels, rounded to 102. A
    // paper length of 0.04 pixel is raised to 1 so that thin things stay visible, while a length
    // given in pixels may round to 0.
    const TCase cases[] = {
        {"0.01 mm is at least one pixel", double(lengths.ToPixelsX(mm, 0.01)), 1},
        {"0.01 px may be none", double(lengths.ToPixelsX(px, 0.01)), 0},
        {"2.5 px rounds half to even", double(lengths.ToPixelsX(px, 2.5)), 2},
        {"10 mm", double(lengths.ToPixelsX(mm, 10)), 40},
        {"600 m on the ground", double(lengths.ToPixelsY(m, 600)), 100},
        {"40 px in mm", lengths.FromPixelsX(mm, 40), 10},
        {"100 px in m", lengths.FromPixelsX(m, 100), 600},
        {"7 px in px", lengths.FromPixelsX(px, 7), 7},
        {"10 mm in map units", lengths.ToMapX(mm, 10), 240},
        {"10 px in map units", lengths.ToMapX(px, 10), 60},
        {"5 m in map units", lengths.ToMapX(m, 5), 5},
        {"240 map units in mm", lengths.FromMapX(mm, 240), 10},
        {"60 map units in px", lengths.FromMapX(px, 60), 10},
        {"one metre is one metre", lengths.ToProjX(m, 1), 1},
        {"10 mm on the ground", lengths.ToProjY(mm, 10), 240},
        {"72 pt are 25.4 mm", double(lengths.ToPixelsX(TPaperUnits::puPt, 72)), std::nearbyint(25.4 * 4)},
        {"1 in", double(lengths.ToPixelsX(TPaperUnits::puIN, 1)), 102},
        {"puPix 2.5", double(lengths.ToPixelsX(TPaperUnits::puPix, 2.5)), 2},
        {"unknown paper unit", double(lengths.ToPixelsX(static_cast<TPaperUnits>(7), 3)), 0},
        {"40 px in mm (paper)", lengths.FromPixelsX(TPaperUnits::puMM, 40), 10},
        {"4 px in in", lengths.FromPixelsY(TPaperUnits::puIN, 4), 1 / 25.4},
        {"metres to pixels", t.MapDistToPixDistL(600), 100},
        {"pixels to metres", t.PixDistToMapDistL(100), 600},
        {"pixels to map X", t.PixDistToMapDistX(1), 6},
    };
    for (const TCase& c : cases) EXPECT_NEAR(c.Got, c.Want, 1e-9) << c.What;

    const TDRect& v = t.VisibleRect();
    // Pixel rows count downwards and map Y upwards, so the bottom left pixel corner (0, 100) is
    // Left and Top, and pixel (0, 0) is Left and Bottom.
    const TDPoint lt = t.PixToMap(TPoint{0, 100});
    EXPECT_DOUBLE_EQ(lt.X, v.Left);
    EXPECT_DOUBLE_EQ(lt.Y, v.Top);
    EXPECT_EQ(t.MapToPix(TDPoint{v.Left, v.Bottom}), (TPoint{0, 0}));
    // The right and bottom edges come out one pixel further, 201 and 101 instead of 200 and 100.
    // The way back below does not take that pixel off again, so a round trip does not return the
    // same rectangle.
    EXPECT_EQ(t.MapRectToPixRect(v), (TRect{0, 0, 201, 101}));
    ExpectRect(t.PixRectToMapRect(TRect{0, 0, 200, 100}), v.Left, v.Top, v.Right, v.Bottom);
    // Ten million kilometres away, and not a number.
    EXPECT_EQ(t.MapToPix(TDPoint{1e13, -1e13}), (TPoint{2147483647, 2147483647}));
    // Values outside the range stop at the largest integer, with its negative and not the smallest
    // integer as the lower end. Y changes its sign on the way, so a large negative map Y becomes a
    // large positive pixel. Not a number counts as the positive end.
    EXPECT_EQ(t.MapToPix(TDPoint{-1e13, 1e13}), (TPoint{-2147483647, -2147483647}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(t.MapToPix(TDPoint{nan, nan}), (TPoint{2147483647, 2147483647}));

    // A target whose check never ran divides by nothing.
    TDrawTarget bare;
    // The scale factors are still unset, and the conversions answer 0 instead of dividing by them.
    EXPECT_EQ(bare.PixDistToMapDistX(5), 0);
    EXPECT_EQ(bare.DrawContext().ToProjX(m, 1), 0);
    EXPECT_EQ(bare.PixToMap(TPoint{3, 4}), (TDPoint{0, 0}));
}


TEST_F(DrawTargetTest, ZoomByFactorRecordsOnceAndCentres) {
    FTarget->SetVisibleRect(TDRect());
    FTarget->SetScale(10000);
    const int before = FTarget->ZoomStack().Count();
    const int scaleChanges = FLog.ScaleChanges;
    // The factor multiplies the scale number, so 2 zooms out from 10000 to 20000. The new centre
    // and the new scale come from one call and make one history entry.
    FTarget->ZoomCoordPoint(400, 300, 2);
    EXPECT_NEAR(FTarget->Scale(), 20000, 1e-6);
    const TDRect& r = FTarget->VisibleRect();
    EXPECT_NEAR((r.Left + r.Right) / 2, 400, 1e-6);
    EXPECT_NEAR((r.Top + r.Bottom) / 2, 300, 1e-6);
    EXPECT_GT(FLog.ScaleChanges, scaleChanges);
    EXPECT_EQ(FTarget->ZoomStack().Count(), before + 1);
}

TEST_F(DrawTargetTest, ZoomAboutAPointKeepsItUnderTheMouse) {
    FTarget->SetVisibleRect(TDRect());
    struct Case {
        int32_t X, Y;
        double Scale;
    };
    // Each case starts from the view the one before left behind. In the first, pixel (30, 20) lies
    // over map point (80, 430). At scale 6000 a pixel covers 1.5 units, so the left edge must end
    // up at 80 - 30 * 1.5 = 35.
    const Case cases[] = {{30, 20, 6000}, {170, 90, 12000}, {100, 50, 3000}, {190, 10, 12000}};
    for (const Case& c : cases) {
        const TDPoint p = FTarget->PixToMap(TPoint{c.X, c.Y});
        FTarget->ZoomPixelPointScale(c.X, c.Y, c.Scale, false);
        EXPECT_NEAR(FTarget->Scale(), c.Scale, 1e-6);
        const TDPoint q = FTarget->PixToMap(TPoint{c.X, c.Y});
        EXPECT_NEAR(q.X, p.X, 1e-6) << c.X;
        EXPECT_NEAR(q.Y, p.Y, 1e-6) << c.Y;
    }
    // With Center the point becomes the centre.
    FTarget->ZoomCoordPointScale(450, 260, 6000, true);
    // Pixel (100, 50) is the middle of the 200 x 100 area.
    EXPECT_EQ(FTarget->MapToPix(TDPoint{450, 260}), (TPoint{100, 50}));
}

TEST_F(DrawTargetTest, ZoomPreviousStepsBackThenShowsEverything) {
    FTarget->SetVisibleRect(TDRect());
    // Forgets the entry made by the first rectangle, so the two steps below are the entire
    // history.
    FTarget->ZoomStack().Clear();
    const TDRect start = FTarget->VisibleRect();
    FTarget->ZoomCoordPoint(300, 200, 0.25);
    const TDRect zoomed = FTarget->VisibleRect();
    FTarget->PanHorizontal(0.5);
    // Going back must not add an entry of its own, or the second call would return to the panned
    // view instead of the start.
    FTarget->ZoomPrevious();
    ExpectRect(FTarget->VisibleRect(), zoomed.Left, zoomed.Top, zoomed.Right, zoomed.Bottom);
    FTarget->ZoomPrevious();
    ExpectRect(FTarget->VisibleRect(), start.Left, start.Top, start.Right, start.Bottom);
    // The history is used up: the full extent (the view's extent enlarged by a fifth).
    FTarget->ZoomCoordPoint(300, 200, 0.25);
    // An empty history is not an error: the call then shows the view's full extent.
    FTarget->ZoomStack().Clear();
    FTarget->ZoomPrevious();
    ExpectRect(FTarget->VisibleRect(), -100, -50, 1100, 550);
}

TEST_F(DrawTargetTest, PansKeepTheScale) {
    FTarget->SetVisibleRect(TDRect());
    FTarget->SetScale(6000);  // 300 x 150 map units
    // The far edges for the four "most" pans: the extent enlarged by a fifth, -100 to 1100 by -50
    // to 550.
    const TDRect m = FTarget->GetMaxVisibleRect(1.2);
    struct Case {
        const char* Name;
        void (*Pan)(TDrawTarget&);
        double Left, Top;
    };
    // The pans run one after another on the same target, so a row's numbers depend on the rows
    // above it and the order cannot be changed. Fractions refer to the visible size: 0.5 up is
    // half of 150, that is 75. Pixels count 1.5 units: 20 to the left is 30 units, and 10 down is
    // 15, from 75 to 60 above the lower edge.
    const Case cases[] = {
        {"top", [](TDrawTarget& t) { t.PanTopMost(); }, 350, m.Bottom - 150},
        {"left", [](TDrawTarget& t) { t.PanLeftMost(); }, m.Left, m.Bottom - 150},
        {"bottom", [](TDrawTarget& t) { t.PanBottomMost(); }, m.Left, m.Top},
        {"right", [](TDrawTarget& t) { t.PanRightMost(); }, m.Right - 300, m.Top},
        {"up", [](TDrawTarget& t) { t.PanVertical(0.5); }, m.Right - 300, m.Top + 75},
        {"offset", [](TDrawTarget& t) { t.PanPixelOffset(-20, 10); }, m.Right - 330, m.Top + 60},
        {"centre", [](TDrawTarget& t) { t.PanCoordPoint(500, 250); }, 350, 175},
        {"hpos", [](TDrawTarget& t) { t.PanHorizontalPos(0.25); }, 50, 175},
        {"map units", [](TDrawTarget& t) { t.PanCoordOffset(10, -5); }, 60, 170},
    };
    for (const Case& c : cases) {
        c.Pan(*FTarget);
        const TDRect& r = FTarget->VisibleRect();
        // Left and Top place the rectangle; with the width still 300 and the scale 6000, the pan
        // moved it without resizing. The "hpos" row puts the centre at a quarter of the full
        // width, -100 + 0.25 * 1200 = 200, so Left is 200 - 150 = 50.
        EXPECT_NEAR(r.Left, c.Left, 1e-6) << c.Name;
        EXPECT_NEAR(r.Top, c.Top, 1e-6) << c.Name;
        EXPECT_NEAR(r.Width(), 300, 1e-6) << c.Name;
        EXPECT_NEAR(FTarget->Scale(), 6000, 1e-6) << c.Name;
    }
}

}  // namespace
}  // namespace tarvik
