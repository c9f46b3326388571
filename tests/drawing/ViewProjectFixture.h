// A project (with its project database) whose view "Main" is shown on a screen page of a draw
// target, 1 map unit per pixel, with the style "Hits" the hit tests pick displays by: lines
// 1 pixel wide, a fill, symbols of 4 pixels (a symbol is hit up to 2 + 4 pixels away).
#pragma once

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "layout/Page.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include "features/FeatureProjectFixture.h"

#include <unistd.h>

#include <memory>
#include <string>

namespace tarvik::drawing_test {

class TViewProjectTest : public features_test::TFeatureProjectTest {
protected:
    // Shown is the visible map rectangle; the target has as many pixels as it has map units.
    explicit TViewProjectTest(const TDRect& Shown) : FShown(Shown) {}
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        SetSettingsStore(&FStore);
        StartMapEngine(FStateName);
        View = Project->Views()->New("Main");
        Target = std::make_unique<TDrawTarget>();
        Target->SetPage(&FPage);
        Target->SetPiWidth(static_cast<int32_t>(FShown.Right - FShown.Left));
        Target->SetPiHeight(static_cast<int32_t>(FShown.Bottom - FShown.Top));
        Target->SetProject(Project);
        Target->SetLimitVisibleRect(false);
        Target->SetVisibleRect(FShown);
        Style = Project->NewStyles()->New("Hits");
        auto* pen = static_cast<TPen*>(Style->StyleElements()->Add(TStyleElementType::etPen));
        pen->SetPenType(TPenType::ptSolid);
        pen->SetWidth(1);
        pen->SetWidthUnitsName("px");
        Style->StyleElements()->Add(TStyleElementType::etFill);
        auto* symbol = static_cast<TSymbol*>(Style->StyleElements()->Add(TStyleElementType::etSymbol));
        symbol->SetWidth(4);
        symbol->SetHeight(4);
        symbol->SetUnitsName("px");
    }
    void TearDown() override {
        Target.reset();
        TFeatureProjectTest::TearDown();
        EndMapEngine();
        TSharedMemory::Unlink(FStateName);
        SetSettingsStore(nullptr);
    }
    // What the idle handler does after saves: the R-tree takes the saved entities.
    static void IndexSaved(TGeoFeature* f) { f->ProjectDatabase()->SyncRTree(); }
    // A display of f in View (the view of the test unless given), drawn with the test's style.
    TDisplay* Show(TGeoFeature* f, TMapView* In = nullptr) {
        return (In ? In : View)->Displays()->New(f->GetName(), f, Style);
    }

    const std::string FStateName = "TarvikState-viewtest-" + std::to_string(getpid());
    TMemorySettingsStore FStore;
    TPage FPage;
    TDRect FShown;
    TMapView* View = nullptr;
    TNewStyle* Style = nullptr;
    std::unique_ptr<TDrawTarget> Target;
};

}  // namespace tarvik::drawing_test
