// The transform commands on a copy of the demo project: a whole class moved and the move undone,
// an affine change and a mirror of the selection each one undo step, the control-point fit
// refused without control points, and the transform dialog's checks of what was typed.
#include "StandInDrawing.h"
#include "app/FeatureCommandForms.h"
#include "app/MapPanel.h"
#include "app/MapTransforms.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/PointList.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"
#include "support/OffscreenWindows.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QRadioButton>
#include <QLineEdit>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Runs the transform functions against a real map panel showing a scratch copy of the demo
// project, and checks the stored coordinates before, after and after undo. The fixture opens the
// copy, puts the city class on a view and shows that view in the panel, whose editing object and
// draw target the tests then pass to the transforms. Places and Place read points back from the
// class, so an expectation compares stored data and not what a call reported. Projects and panel
// are shared through the fixture's fields, and the panel has to go before the projects are closed.
class MapTransformsTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        const fs::path folder = FScratch.Folder() / "demo";
        // The whole folder is copied, not just the .map file, so edits made by a test stay out of
        // the demo.
        fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), folder, fs::copy_options::recursive);
        FProject = Projects().AddLocation((folder / "demo.map").string(), false, "");
        ASSERT_NE(FProject, nullptr);
        TMapView* view = FProject->Views()->Add();
        view->SetName("Transforms");
        view->SetExtent(TDRect(-180, -90, 180, 90));
        FCities = FProject->GeoFeatures()->GetByName("Cities", true);
        ASSERT_NE(FCities, nullptr);
        TNewStyle* town = FProject->NewStyles()->New("Town");
        // The cast holds because the element was added as etSymbol just before.
        static_cast<TSymbol*>(town->StyleElements()->Add(TStyleElementType::etSymbol))->SetWidth(5);
        FDisplay = view->Displays()->New("Cities", FCities, town);
        view->SetIndex(0);
        FPanel = std::make_unique<TMapPanel>();
        FPanel->resize(640, 480);
        FPanel->SetProject(FProject);
        FPanel->SetActiveView(view);
        ShowMap(*FPanel);
    }
    void TearDown() override {
        // The panel was given the project and one of its views, so it is destroyed while both
        // still exist.
        FPanel.reset();
        Projects().CloseAll();
        TMapWidgetTest::TearDown();
    }
    // Every city's first point by id.
    std::map<int64_t, TDPoint> Places() {
        std::map<int64_t, TDPoint> places;
        TEntityIterator it(FCities, false);
        // The caller owns each entity the iterator returns. reset fetches the next one before it
        // frees the current one, and a null ends the loop.
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next()))
            places[e->GetId()] = e->PointList()->GetPoint(0);
        return places;
    }
    TDPoint Place(int64_t Id) {
        // Fetched anew on each call, so a value read after a transform or undo is current. Id must
        // exist, as the result is used without a null check.
        std::unique_ptr<TEntity> e(FCities->GetEntity(Id));
        return e->PointList()->GetPoint(0);
    }
    TMapEditing& Editing() { return FPanel->Editing(); }
    TDrawTarget& Target() { return *FPanel->StdDrawTarget(); }

    TScratchFolder FScratch{"tarvik-transforms"};
    TProject* FProject = nullptr;
    TGeoFeature* FCities = nullptr;
    TDisplay* FDisplay = nullptr;
    std::unique_ptr<TMapPanel> FPanel;
};

TEST_F(MapTransformsTest, AWholeClassMovesAsOneUndoStep) {
    const std::map<int64_t, TDPoint> before = Places();
    // Guards the loops below, which would pass without checking anything on an empty class.
    ASSERT_GT(before.size(), 100u);
    TTransformSettings move;
    move.Kind = TTransformKind::tkTranslate;
    move.DX = 1.5;
    move.DY = -2;
    EXPECT_EQ(TransformFeatureClass(Editing(), *FCities, move), int(before.size()));
    EXPECT_EQ(Editing().UndoCaption(), "Undo Move Cities");
    for (const auto& [id, p] : Places()) {
        // at() throws for an id that was not there before, so the move must also keep the ids.
        EXPECT_NEAR(p.X, before.at(id).X + 1.5, 1e-6) << id;
        EXPECT_NEAR(p.Y, before.at(id).Y - 2, 1e-6) << id;
    }
    EXPECT_TRUE(Editing().Undo());
    for (const auto& [id, p] : Places()) {
        EXPECT_NEAR(p.X, before.at(id).X, 1e-9) << id;
        EXPECT_NEAR(p.Y, before.at(id).Y, 1e-9) << id;
    }
}

// Each row changes the selected city; undo puts it back.
TEST_F(MapTransformsTest, SelectionCommandsAndTheirUndo) {
    // The map is ordered by id, so this is the lowest one.
    const int64_t id = Places().begin()->first;
    Target().Selections().Add(FDisplay, id);
    const TDPoint p = Place(id);
    struct Case {
        const char* Name;
        TTransformSettings Settings;
        TDPoint Expected;
    };
    TTransformSettings affine;
    affine.Kind = TTransformKind::tkAffine;
    // X becomes A*X + B*Y + C and Y becomes D*X + E*Y + F: (10, 20) gives (25, 17).
    affine.A = 2, affine.B = 0, affine.C = 5, affine.D = 0, affine.E = 1, affine.F = -3;
    TTransformSettings scale;
    scale.Kind = TTransformKind::tkScale;
    scale.Center = TDPoint{0, 0};
    scale.ScaleX = 0.5, scale.ScaleY = 2;
    TTransformSettings rotate;
    rotate.Kind = TTransformKind::tkRotate;
    rotate.Center = TDPoint{10, 0};
    // A half turn gives the same result in either direction. About (10, 0), the point (30, 5) goes
    // to (-10, -5).
    rotate.AngleDegrees = 180;
    const Case cases[] = {
        {"affine", affine, TDPoint{2 * p.X + 5, p.Y - 3}},
        {"scale", scale, TDPoint{p.X / 2, p.Y * 2}},
        {"rotate", rotate, TDPoint{20 - p.X, -p.Y}},
    };
    // Every row expects a result computed from p, so the undo at the end of one row is what makes
    // the next one valid.
    for (const Case& c : cases) {
        EXPECT_EQ(TransformSelection(Editing(), Target(), *FProject, c.Settings), 1) << c.Name;
        EXPECT_NEAR(Place(id).X, c.Expected.X, 1e-6) << c.Name;
        EXPECT_NEAR(Place(id).Y, c.Expected.Y, 1e-6) << c.Name;
        EXPECT_TRUE(Editing().Undo()) << c.Name;
        EXPECT_NEAR(Place(id).X, p.X, 1e-9) << c.Name;
        EXPECT_NEAR(Place(id).Y, p.Y, 1e-9) << c.Name;
    }
    // Nothing selected: nothing changes and no undo step is left.
    Target().Selections().Clear();
    EXPECT_EQ(TransformSelection(Editing(), Target(), *FProject, affine), 0);
    // The caption is empty only because all three earlier steps were undone.
    EXPECT_EQ(Editing().UndoCaption(), "");
}

TEST_F(MapTransformsTest, TheFitNeedsThreeControlPointsAndTheDialogNumbers) {
    TTransformSettings fit;
    fit.Kind = TTransformKind::tkEstimate;
    try {
        EstimateTransformation(*FProject, fit);
        // Reached only if the call did not throw, which would otherwise pass unnoticed.
        ADD_FAILURE() << "fitted without control points";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Create a total of at least 3 transformation vectors and fixed points before doing a transform");
    }
    // The control group is there now, for the user to digitise into.
    TGeoFeature* group = FProject->GeoFeatures()->GetByName("Transformation", false);
    ASSERT_NE(group, nullptr);

    TTransformForm form(*FProject, TTransformKind::tkScale, 0, TDPoint{1, 2});
    EXPECT_TRUE(form.ClassButton->isChecked()) << "nothing selected: a class";
    TTransformSettings s;
    std::string error;
    struct Case {
        const char* X;
        const char* Y;
        bool Valid;
    };
    // Zero is a number but would flatten the class onto a line, and "nan" is text that common
    // parsers accept as a number, so both need refusing beyond a plain parse.
    for (const Case& c : {Case{"2", "3", true}, Case{"0", "1", false}, Case{"two", "1", false}, Case{"nan", "1", false}}) {
        form.ScaleXEdit->setText(c.X);
        form.ScaleYEdit->setText(c.Y);
        EXPECT_EQ(form.ReadSettings(s, error), c.Valid) << c.X << " " << error;
    }
    // The last row left "nan" in X and "1" in Y, so replacing X alone makes the input valid again.
    form.ScaleXEdit->setText("2");
    ASSERT_TRUE(form.ReadSettings(s, error));
    // The centre handed to the form's constructor comes back unchanged, as nothing was typed over
    // it.
    EXPECT_EQ(s.Center.X, 1);
    EXPECT_EQ(s.Center.Y, 2);
}

}  // namespace
}  // namespace tarvik
