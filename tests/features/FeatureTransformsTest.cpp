/*
 * Checks how a transformation is estimated from control vectors and applied, and how whole classes
 * are moved, turned and copied. A first estimate creates the "Transformation" group and throws for
 * lack of vectors; the tests then save lines from source to image points and estimate again. The
 * angle and the point pairs that come back can be passed straight to TransformSelections. The
 * commands on whole classes run on an older-store project, where the spatial index can be watched.
 */
#include "OlderProjectSupport.h"

#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/PointList.h"
#include "project/MapInterface.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::features_test {
namespace {

using TPoints = std::vector<TDPoint>;

// The image of P turned by Angle about C.
TDPoint Turned(const TDPoint& P, const TDPoint& C, double Angle) {
    // A positive angle turns the x axis towards the y axis: (1, 0) turned by a quarter about the
    // origin gives (0, 1).
    const double dx = P.X - C.X, dy = P.Y - C.Y, c = std::cos(Angle), s = std::sin(Angle);
    return TDPoint{C.X + c * dx - s * dy, C.Y + s * dx + c * dy};
}

// The result of one estimate: TranslateFrom moves to TranslateTo, and the scale is given by
// ScaleFrom moving to ScaleTo while ScaleFix stays in place.
struct TEstimate {
    double Rotation = 0, XAngle = 0, YAngle = 0, Residual = 0;
    TDPoint TranslateFrom, TranslateTo, ScaleFix, ScaleFrom, ScaleTo;
};

class FeatureTransformsTest : public TOlderProjectTest {
protected:
    // Throws EMapError while there are fewer than three control entities, so the first call in a
    // project fails but leaves the group behind. Only rotation varies between the tests; the other
    // switches stay fixed.
    TEstimate Estimate(bool DoRotate) {
        TEstimate e;
        e.Residual = Top()->GetTransformationParams(true, true, DoRotate, false, false, e.Rotation, e.XAngle, e.YAngle,
                                                    e.TranslateFrom, e.TranslateTo, e.ScaleFix, e.ScaleFrom, e.ScaleTo);
        return e;
    }
    // Null until an estimate has made the group. SetVectors uses the result unchecked, so a test
    // has to call Estimate once before it.
    TGeoFeature* Vectors() {
        TGeoFeature* group = Top()->GetByName("Transformation", false);
        return group ? group->ChildFeatures()->GetByName("Vectors", false) : nullptr;
    }
    // One control vector per source, to its image.
    void SetVectors(const TPoints& Sources, TDPoint (*Image)(const TDPoint&)) {
        // Vectors of the case before would otherwise take part in the next estimate.
        Vectors()->Empty(true);
        for (const TDPoint& p : Sources) SaveLine(Vectors(), {p, Image(p)});
    }
};

// A box of 100 by 50. Its size is the fixed distance between TranslateTo and ScaleFrom in the
// checks, and its centre (50, 25) is the point the turns go about.
const TPoints Corners{{0, 0}, {100, 0}, {0, 50}, {100, 50}};

TEST_F(FeatureTransformsTest, EstimatesFromControlVectors) {
    // The first call makes the group and its classes and finds too few control entities.
    try {
        Estimate(true);
        FAIL() << "no error without control entities";
    } catch (const EMapError& e) {
        EXPECT_EQ(e.Message(), "Create a total of at least 3 transformation vectors and fixed points before doing a transform");
    }
    ASSERT_NE(Vectors(), nullptr);

    // For the turn, (0, 0) lies at (-50, -25) from the centre. With cosine 0.9950 and sine 0.0998
    // it lands at x = 50 - 49.750 + 2.496 = 2.746 and y = 25 - 4.992 - 24.875 = -4.867. Without
    // rotation the best fit still misses by 25 * 0.0998 = 2.50 in x and 50 * 0.0998 = 4.99 in y,
    // whose root mean square is 3.95.
    struct TCase {
        const char* What;
        TDPoint (*Image)(const TDPoint&);
        bool DoRotate;
        double Rotation;
        TDPoint TranslateTo, ScaleTo;  // TranslateFrom is (0, 0), ScaleFrom (100, 50) past TranslateTo
        double Residual;
        double Tolerance;
    } cases[] = {
        {"a shift by (10, 5)", [](const TDPoint& p) { return TDPoint{p.X + 10, p.Y + 5}; }, true, 0, {10, 5},
         {110, 55}, 0, 1e-9},
        {"a turn of 0.1 about (50, 25)", [](const TDPoint& p) { return Turned(p, {50, 25}, 0.1); }, true, 0.1,
         {2.7456, -4.8668}, {102.7456, 45.1332}, 0, 1e-4},
        {"the same turn, rotation off", [](const TDPoint& p) { return Turned(p, {50, 25}, 0.1); }, false, 0, {0, 0},
         {100, 50}, 3.95, 0.01},
        {"twice the size about (0, 0)", [](const TDPoint& p) { return TDPoint{2 * p.X, 2 * p.Y}; }, true, 0, {0, 0},
         {200, 100}, 0, 1e-9},
    };
    for (const TCase& c : cases) {
        SetVectors(Corners, c.Image);
        const TEstimate e = Estimate(c.DoRotate);
        EXPECT_NEAR(e.Rotation, c.Rotation, 1e-6) << c.What;
        EXPECT_NEAR(e.Residual, c.Residual, c.Tolerance) << c.What;
        EXPECT_NEAR(e.TranslateFrom.X, 0, 1e-9) << c.What;
        EXPECT_NEAR(e.TranslateFrom.Y, 0, 1e-9) << c.What;
        // With rotation off, the expected points in the table are not compared; the distance
        // checks after this block still apply.
        if (c.DoRotate) {
            EXPECT_NEAR(e.TranslateTo.X, c.TranslateTo.X, c.Tolerance) << c.What;
            EXPECT_NEAR(e.TranslateTo.Y, c.TranslateTo.Y, c.Tolerance) << c.What;
            EXPECT_NEAR(e.ScaleTo.X, c.ScaleTo.X, c.Tolerance) << c.What;
            EXPECT_NEAR(e.ScaleTo.Y, c.ScaleTo.Y, c.Tolerance) << c.What;
        }
        EXPECT_NEAR(e.ScaleFrom.X - e.TranslateTo.X, 100, 1e-9) << c.What;
        EXPECT_NEAR(e.ScaleFrom.Y - e.TranslateTo.Y, 50, 1e-9) << c.What;
    }
}

TEST_F(FeatureTransformsTest, AppliedEstimateMapsTheCornersOntoTheirImages) {
    EXPECT_THROW(Estimate(true), EMapError);  // makes the group
    TDPoint (*image)(const TDPoint&) = [](const TDPoint& p) { return Turned(p, {50, 25}, 0.1); };
    SetVectors(Corners, image);
    const TEstimate e = Estimate(true);
    TGeoFeature* parcels = NewClass("Parcels", {TFeatureType5::ft5Lines});
    // The four corners become one line, so point i of the entity belongs to Corners[i].
    const int64_t id = SaveLine(parcels, Corners);
    TSelections selection(Project);
    selection.Add(parcels, id);
    Top()->TransformSelections(selection, e.Rotation, e.TranslateFrom, e.TranslateTo, e.ScaleFix, e.ScaleFrom,
                               e.ScaleTo);
    // Read back from the class, so the check sees what was saved.
    std::unique_ptr<TEntity> moved(parcels->GetEntity(id));
    ASSERT_EQ(moved->PointList()->PointCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        // Stored coordinates are rounded to the project's accuracy.
        EXPECT_NEAR(moved->PointList()->GetPoint(i).X, image(Corners[size_t(i)]).X, 2e-3) << i;
        EXPECT_NEAR(moved->PointList()->GetPoint(i).Y, image(Corners[size_t(i)]).Y, 2e-3) << i;
    }
}

// Translate leaves the index as it was, Rotate rebuilds only an index the class had, Transform
// always builds one.
TEST_F(FeatureTransformsTest, ClassCommandsAndTheSpatialIndex) {
    TProject* older = NewOlderProject();
    TGeoFeature* indexed = older->GeoFeatures()->New("Indexed", TFeatureType::ftLines, false, nullptr);
    SaveParts(indexed, {{{0, 0}, {10, 0}}}, "A");
    TGeoFeature* plain = older->GeoFeatures()->New("Plain", TFeatureType::ftLines, false, nullptr);
    {
        // Saved entity by entity, which leaves the class without an index, unlike the class filled
        // by SaveParts. The two asserts below make sure of this starting point.
        std::unique_ptr<TEntity> e(plain->CreateEntity("B"));
        e->PointList()->BeginPart();
        e->PointList()->PutXY(0, 0, 0);
        e->PointList()->PutXY(10, 0, 0);
        e->PointList()->PutXY(10, 10, 0);
        e->PointList()->EndPart();
        e->Save(true, false, false, true);
    }
    ASSERT_TRUE(indexed->IsIndexed());
    ASSERT_FALSE(plain->IsIndexed());
    // The steps run in order and keep their results: the last one starts from the points the
    // rotation left. The quarter turn takes (10, 0) to (0, 10) and (10, 10) to (-10, 10). The
    // transform then shifts all by (1, 1), as its scale points are equal, so (-10, 10) ends at
    // (-9, 11).
    struct TStep {
        const char* What;
        TGeoFeature* Feature;
        void (*Command)(TGeoFeature&);
        bool Indexed;
        TPoints Points;
    } steps[] = {
        {"translate an indexed class", indexed,
         [](TGeoFeature& f) { f.TranslateFeature({0, 0}, {5, 5}); }, true, {{5, 5}, {15, 5}}},
        {"rotate a class without index", plain, [](TGeoFeature& f) { f.RotateFeature({0, 0}, std::acos(-1.0) / 2); },
         false, {{0, 0}, {0, 10}, {-10, 10}}},
        {"transform a class without index", plain,
         [](TGeoFeature& f) { f.TransformFeature(0, {0, 0}, {1, 1}, {1, 1}, {101, 51}, {101, 51}); }, true,
         {{1, 1}, {1, 11}, {-9, 11}}},
    };
    for (const TStep& s : steps) {
        s.Command(*s.Feature);
        EXPECT_EQ(s.Feature->IsIndexed(), s.Indexed) << s.What;
        // Each class holds a single entity, and its id is 1.
        std::unique_ptr<TEntity> e(s.Feature->GetEntity(int64_t(1)));
        ASSERT_NE(e, nullptr) << s.What;
        ASSERT_EQ(e->PointList()->PointCount(), int32_t(s.Points.size())) << s.What;
        for (size_t i = 0; i < s.Points.size(); ++i) {
            EXPECT_NEAR(e->PointList()->GetPoint(int32_t(i)).X, s.Points[i].X, 1e-9) << s.What;
            EXPECT_NEAR(e->PointList()->GetPoint(int32_t(i)).Y, s.Points[i].Y, 1e-9) << s.What;
        }
    }
}

TEST_F(FeatureTransformsTest, TransformCopyIntoAGroupFindsOrMakesTheClassOfTheSource) {
    TProject* older = NewOlderProject();
    TGeoFeature* roads = older->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
    SaveParts(roads, {{{0, 0}, {10, 0}}}, "A");
    TGeoFeature* group = older->GeoFeatures()->NewGroup("Shifted", false);
    // The cases build on each other. The first makes "Roads" in the group with one copy, the
    // second adds to it and gives two, and the third replaces both with one and takes the entity
    // out of the source.
    struct TCase {
        bool Add, Move;
        int32_t Copies, Sources;
    } cases[] = {{false, false, 1, 1}, {true, false, 2, 1}, {false, true, 1, 0}};
    for (const TCase& c : cases) {
        group->TransformCopy(roads, c.Add, c.Move, 1, 0, 100, 0, 1, 50, TDupAction::dupAsk);
        // Still one class after each call, so later copies go into the class made by the first.
        ASSERT_EQ(group->ChildFeatures()->Count(), 1);
        TGeoFeature* copy = group->ChildFeatures()->GetByName("Roads", false);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetEntityCount(false), c.Copies) << c.Add << c.Move;
        EXPECT_EQ(roads->GetEntityCount(false), c.Sources) << c.Add << c.Move;
        TEntityIterator it(copy, false);
        std::unique_ptr<TEntity> e(it.First());
        ASSERT_NE(e, nullptr);
        // The shift is 100 in x and 50 in y with no turn or scale, so the line from (0, 0) to (10,
        // 0) starts at x = 100 and ends at y = 50.
        EXPECT_EQ(e->PointList()->GetPoint(0).X, 100);
        EXPECT_EQ(e->PointList()->GetPoint(1).Y, 50);
    }
}

TEST_F(FeatureTransformsTest, ControlEntitiesWithoutPointsGiveAClearError) {
    EXPECT_THROW(Estimate(true), EMapError);
    // Three entities are just enough to pass the count check, so the error has to come from the
    // missing points.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<TEntity> e(Vectors()->CreateEntity(std::string()));
        e->Save(true, false, false, true);
    }
    try {
        Estimate(true);
        FAIL() << "no error without coordinates";
    } catch (const EMapError& e) {
        EXPECT_EQ(e.Message(), "The transformation vectors and fixed points hold no coordinates");
    }
}

}  // namespace
}  // namespace tarvik::features_test
