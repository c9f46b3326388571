/*
 * Checks the automation point list through its interface: reading, changing and reversing the
 * points of a line, refusing indexes outside the list, then which kinds of list keep texts and
 * angles. Most lists come from entities that ListOf creates, while the text list is built directly
 * and handed to its wrapper. Refusals are compared as message text through Failure.
 */
#include "crs/CustomProjection.h"
#include "geometry/SymbolCoordList.h"

#include "AutomationFixture.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace automation;
using automation_test::TAutomationTest;

class PointListTest : public TAutomationTest {
protected:
    // The point list of a new entity of a class of the given kind.
    TAutoPtr<IPointList> ListOf(TFeatureType Kind) {
        // The counter gives each class its own name, C0, then C1, so one test can ask for several
        // lists.
        TGeoFeature* f = Top()->New("C" + std::to_string(FClasses++), Kind, false, nullptr);
        FHolders.push_back(Wrap(f)->CreateEntity("k"));
        return FHolders.back()->PointList();
    }
    int FClasses = 0;
    // Holds a reference to each entity while the test works on its list.
    std::vector<TAutoPtr<IEntity>> FHolders;
};

TEST_F(PointListTest, PointsAreReadAndWrittenWithinTheList) {
    TAutoPtr<IPointList> lines = ListOf(TFeatureType::ftLines);
    ASSERT_TRUE(lines);
    lines->BeginPart();
    lines->PutPoint(0, 0);
    lines->PutPoint(30, 40);
    lines->EndPart();
    EXPECT_EQ(lines->PointCount(), 2);
    // The single segment runs from (0, 0) to (30, 40), so its length is the root of 900 + 1600,
    // which is 50.
    EXPECT_DOUBLE_EQ(lines->CalcPerimeter(), 50);
    double x = 0, y = 0;
    lines->GetPoint(1, x, y);
    EXPECT_DOUBLE_EQ(x, 30);
    EXPECT_DOUBLE_EQ(y, 40);
    lines->SetPointX(1, 60);
    lines->SetPoint(0, 0, 80);
    EXPECT_DOUBLE_EQ(lines->GetPointX(1), 60);
    EXPECT_DOUBLE_EQ(lines->GetPointY(0), 80);
    lines->Invert();
    // The points were (0, 80) and (60, 40), so reversing brings x = 60 to index 0.
    EXPECT_DOUBLE_EQ(lines->GetPointX(0), 60);

    // Every indexed member refuses an index outside the list.
    const std::string outside = "Point -1 is outside the list of 2 points";
    const std::string past = "Point 2 is outside the list of 2 points";
    EXPECT_EQ(Failure([&] { lines->GetPoint(-1, x, y); }), outside);
    EXPECT_EQ(Failure([&] { lines->GetPointX(2); }), past);
    EXPECT_EQ(Failure([&] { lines->SetPointY(2, 0); }), past);
    EXPECT_EQ(Failure([&] { lines->SetPoint(2, 0, 0); }), past);
    EXPECT_EQ(Failure([&] { lines->GetText(2); }), past);
    EXPECT_EQ(Failure([&] { lines->GetAngle(-1); }), outside);
    EXPECT_EQ(Failure([&] { lines->AddPoints(lines.Get()); }), "A point list cannot be added to itself");

    // Islands belong to areas only.
    lines->EndIsland();
    lines->EndNonIsland();
    EXPECT_EQ(lines->PointCount(), 2);
}

TEST_F(PointListTest, TextsAndAnglesOnlyOnTheirKinds) {
    TAutoPtr<IPointList> texts =
        WrapOwnedPointList(std::make_unique<TTextCoordList>(Project->Projection(), Project->Accuracy()));
    TAutoPtr<IPointList> symbols = ListOf(TFeatureType::ftSymbol);
    ASSERT_TRUE(texts && symbols);
    texts->PutText(1, 2, 45, "Main street");
    symbols->PutPoint(5, 6);
    symbols->SetAngle(0, 30);
    symbols->SetText(0, "ignored");

    EXPECT_EQ(texts->GetText(0), "Main street");
    EXPECT_DOUBLE_EQ(texts->GetAngle(0), 0);
    EXPECT_EQ(symbols->GetText(0), "");
    EXPECT_DOUBLE_EQ(symbols->GetAngle(0), 30);
    symbols->PutText(0, 0, 0, "no effect");
    // Only the earlier PutPoint counts, since PutText adds no point to a symbol list.
    EXPECT_EQ(symbols->PointCount(), 1);
}

}  // namespace
}  // namespace tarvik
