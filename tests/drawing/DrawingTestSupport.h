// What the painting tests of the drawing folder share: a project with a non-earth system shown
// on a white bitmap through a draw target, and golden images of the drawing fixtures (compared
// as the symbology tests compare theirs; TARVIK_WRITE_GOLDEN=1 writes them anew, then look at
// them before committing).
#pragma once

#include "../symbology/SymbologyTestSupport.h"

#include "drawing/DrawTarget.h"
#include "drawing/DrawView.h"
#include "drawing/MapView.h"
#include "layout/Page.h"
#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "support/FixturePaths.h"
#include "symbology/Display.h"
#include "symbology/Style.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::drawing_test {

inline std::string DrawingFixture(const std::string& Name) { return FixturePath("drawing/") + Name; }

inline void ExpectDrawingGolden(TQtBitmap& Bitmap, const std::string& Name) {
    const std::string Path = DrawingFixture(Name);
    Bitmap.ReleaseCanvas();
    if (std::getenv("TARVIK_WRITE_GOLDEN")) {
        ASSERT_TRUE(Bitmap.SaveToFile(Path));
    }
    TQtBitmap Expected(1, 1);
    ASSERT_TRUE(Expected.LoadFromFile(Path)) << Path;
    EXPECT_TRUE(symbology_test::SameColoursWithinOnePixel(Bitmap, Expected)) << Name;
}

// A project showing Extent on a Width x Height white bitmap (a screen page of 4 px/mm).
class TPaintedTarget {
public:
    TPaintedTarget(int32_t Width, int32_t Height, const TDRect& Extent)
        : StateName("TarvikState-paint-" + std::to_string(getpid())) {
        SetSettingsStore(&Store);
        StartMapEngine(StateName);
        Project = new TProject();
        View = Project->Views()->Add();
        View->SetExtent(Extent);
        Bitmap = symbology_test::WhiteBitmap(Width, Height);
        Target = std::make_unique<TDrawTarget>();
        Target->SetPage(&Page);
        Target->SetPiWidth(Width);
        Target->SetPiHeight(Height);
        Target->SetCanvas(Bitmap->Canvas());
        Target->SetProject(Project);
        Target->SetLimitVisibleRect(false);
        Target->SetVisibleRect(Extent);
    }
    ~TPaintedTarget() {
        Target.reset();
        TProject::Release(Project);
        EndMapEngine();
        TSharedMemory::Unlink(StateName);
        SetSettingsStore(nullptr);
    }
    // White again, and the target drawing on the bitmap's canvas (reading pixels releases it).
    void Wipe() {
        TCanvas& Canvas = *Bitmap->Canvas();
        Canvas.Brush = TCanvasBrush{};
        Canvas.FillRect(TRect{0, 0, Bitmap->Width(), Bitmap->Height()});
        Target->SetCanvas(&Canvas);
    }
    // The target shows Other (a project of the caller's) through a new view of it instead.
    void ShowProject(TProject& Other, const TDRect& Extent) {
        View = Other.Views()->Add();
        View->SetExtent(Extent);
        Target->SetProject(&Other);
        Target->SetVisibleRect(Extent);
    }
    // A display of Feature in Style for Kinds, last in the view's list.
    TDisplay* AddDisplay(TCustomFeature& Feature, TNewStyle& Style, TFeatureTypes5 Kinds) {
        TDisplay* d = View->Displays()->Add();
        d->SetFeature(&Feature);
        d->SetNewStyle(&Style);
        d->SetAllowedTypes(Kinds);
        return d;
    }
    // The picture, its canvas released for reading pixels.
    TQtBitmap& Picture() {
        Bitmap->ReleaseCanvas();
        return *Bitmap;
    }
    TPaintedTarget(const TPaintedTarget&) = delete;
    TPaintedTarget& operator=(const TPaintedTarget&) = delete;

    const std::string StateName;
    TMemorySettingsStore Store;
    TPage Page;
    TProject* Project = nullptr;
    TMapView* View = nullptr;
    std::unique_ptr<TQtBitmap> Bitmap;
    std::unique_ptr<TDrawTarget> Target;
};

// Draws the target's view twice, each time with a new drawer on a white picture, and expects
// the same labels in the same order; the labels of the first draw. The clock stands still
// meanwhile: label placement shortens its search when a draw runs long, so on a busy machine
// (or under sanitizers) the labels would depend on the load instead of on the map.
inline std::vector<TDrawnLabel> SameLabelsOverTwoDraws(TPaintedTarget& Paint) {
    TFakeClock StillClock;
    struct TRestoreClock {
        TClock* Previous;
        ~TRestoreClock() { SetClock(Previous); }
    } Restore{SetClock(&StillClock)};
    std::vector<TDrawnLabel> First;
    for (int run = 0; run < 2; ++run) {
        Paint.Wipe();
        TViewDrawer Drawer(*Paint.Target);
        Drawer.DrawRound(*Paint.View);
        if (run == 0) {
            First = Drawer.DrawnLabels();
        } else {
            EXPECT_EQ(Drawer.DrawnLabels(), First) << "the second draw placed other labels";
        }
    }
    return First;
}

}  // namespace tarvik::drawing_test
