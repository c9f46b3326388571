/*
 * Tests moving a project's stored coordinates from one coordinate system to another, and the
 * report that measures the error of such a change. The fixture stores six known points twice, as
 * six symbols and as the vertices of one line, and Stored() reads them back from the entities in
 * that order. Tests compare these lists before and after a change, or with the expected UTM
 * values. An abort is provoked through a busy handler that counts progress messages, to show that
 * a half-finished change leaves nothing behind.
 */
#include "FeatureProjectFixture.h"

#include "core/Busy.h"
#include "crs/CoordSystems.h"
#include "crs/Projections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/PointList.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik::features_test {
namespace {

struct TFixturePoint {
    TDPoint LonLat, UTM;
};

// Longitude/latitude on WGS 84 and the UTM zone 33N coordinates cs2cs gives for them.
std::vector<TFixturePoint> ReadFixture() {
    // Reading stops at the first incomplete group of four numbers. A file that cannot be opened
    // gives an empty list, which the size check in SetUp turns into a failure.
    std::ifstream in(FixturePath("features/wgs84_utm33.txt"));
    std::vector<TFixturePoint> points;
    TFixturePoint p;
    while (in >> p.LonLat.X >> p.LonLat.Y >> p.UTM.X >> p.UTM.Y) points.push_back(p);
    return points;
}

// Builds a new projection from the first coordinate system in the global list whose EPSG code
// matches. The result is null when the code is not listed or no projection can be created under
// the system's name, so callers check it before relying on it.
TProjectionPtr<TCustomProjection> SystemOf(TProject* Project, int32_t Code) {
    TCoordSystems& all = GlobalCoordSystems();
    all.LoadIfEmpty();
    for (int i = 0; i < all.Count(); ++i)
        if (all.Items(i)->EPSG == Code) {
            auto p = CreateProjectionByName(Project, all.Items(i)->Projection);
            if (p) p->Assign(all.Items(i));
            return p;
        }
    return nullptr;
}

// Ends the conversion when the second class begins, as the user's Escape would.
class TAbortOnSecondClass : public TBusyHandler {
public:
    using TBusyHandler::Chat;
    void Chat(const std::string& msg, TMessageType msgType) override {
        TBusyHandler::Chat(msg, msgType);
        // rfind with position 0 matches only at the start of the message. The counter rises just
        // for such messages, so Abort() runs once, at the second class, when the first has already
        // had its turn.
        if (msg.rfind("Reprojecting ", 0) == 0 && ++Classes == 2) Abort();
    }
    int Classes = 0;
};

// A project database on WGS 84 with the fixture's points in two classes (one symbol each) and
// as the vertices of one line.
class ReprojectionTest : public TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        Project->SetProjection(Project->WGS84());
        Points = ReadFixture();
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body. The count
        // matters later: six symbols and six vertices make the 12 coordinates the report names.
        ASSERT_EQ(Points.size(), 6u);
        Wells = NewClass("Wells", {TFeatureType5::ft5Points});
        Roads = NewClass("Roads", {TFeatureType5::ft5Lines});
        for (const TFixturePoint& p : Points) {
            std::unique_ptr<TEntity> e(Wells->CreateEntity(std::string()));
            e->PointList()->PutXY(p.LonLat.X, p.LonLat.Y, 0);
            e->Save(true, false, false, true);
            WellIds.push_back(e->GetId());
        }
        std::vector<TDPoint> line;
        for (const TFixturePoint& p : Points) line.push_back(p.LonLat);
        RoadId = SaveLine(Roads, line);
    }
    // Loads each entity anew by its id, so the result shows what is stored. Symbols come first and
    // line vertices second, both in fixture order, so entries i and i + 6 are the same point.
    std::vector<TDPoint> Stored() {
        std::vector<TDPoint> result;
        for (int64_t id : WellIds) {
            std::unique_ptr<TEntity> e(Wells->GetEntity(id));
            result.push_back(e->PointList()->GetPoint(0));
        }
        std::unique_ptr<TEntity> road(Roads->GetEntity(RoadId));
        for (int32_t i = 0; i < road->PointList()->PointCount(); ++i) result.push_back(road->PointList()->GetPoint(i));
        return result;
    }

    std::vector<TFixturePoint> Points;
    TGeoFeature* Wells = nullptr;
    TGeoFeature* Roads = nullptr;
    std::vector<int64_t> WellIds;
    int64_t RoadId = 0;
};

TEST_F(ReprojectionTest, ChangeToUTMGivesTheCoordinatesOfCs2cs) {
    auto utm = SystemOf(Project, 32633);
    ASSERT_NE(utm, nullptr);
    ASSERT_TRUE(Project->ChangeProjection(utm.get()));
    // The project takes over the very object it was given, not a copy of it.
    EXPECT_EQ(Project->Projection(), utm.get());
    EXPECT_EQ(Wells->ProjectDatabase()->CoordinateType, ctProjected);
    EXPECT_EQ(Project->CoordDisplayFormat(), TCoordDisplayFormat::csXY);
    EXPECT_DOUBLE_EQ(Project->Accuracy(), Wells->ProjectDatabase()->TwoDAcc);
    const std::vector<TDPoint> stored = Stored();
    ASSERT_EQ(stored.size(), 2 * Points.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        // The modulo folds the second half onto the first: index 8, the third line vertex, is
        // compared with point 2.
        const TDPoint& expected = Points[i % Points.size()].UTM;
        // The database keeps projected coordinates to its accuracy (and cs2cs gives millimetres).
        EXPECT_NEAR(stored[i].X, expected.X, Project->Accuracy() + 1e-3) << i;
        EXPECT_NEAR(stored[i].Y, expected.Y, Project->Accuracy() + 1e-3) << i;
    }
}

TEST_F(ReprojectionTest, AnAbortKeepsEveryClassAndTheProjectAsTheyWere) {
    const std::vector<TDPoint> before = Stored();
    TCustomProjection* system = Project->Projection();
    const double accuracy = Project->Accuracy();
    auto utm = SystemOf(Project, 32633);
    TAbortOnSecondClass busy;
    SetBusyHandler(&busy);
    const bool changed = Project->ChangeProjection(utm.get());
    // The handler lives on the stack, so it must be uninstalled before the test returns. Doing
    // this ahead of the first expectation also keeps it out of the later reads.
    SetBusyHandler(nullptr);
    EXPECT_EQ(busy.Classes, 2);
    EXPECT_FALSE(changed);
    EXPECT_EQ(Project->Projection(), system);
    EXPECT_EQ(Project->Accuracy(), accuracy);
    EXPECT_EQ(Project->CoordDisplayFormat(), TCoordDisplayFormat::csDD);
    EXPECT_EQ(Wells->ProjectDatabase()->CoordinateType, ctSpherical);
    // Asks the database itself, since the setting in memory could be right while the stored one
    // had changed.
    EXPECT_EQ(Sql("SELECT Value FROM m_settings WHERE Name='CoordinateType';"), "Spherical\n");
    const std::vector<TDPoint> after = Stored();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        // Compared exactly, without a tolerance: converting the points there and back could leave
        // rounding differences.
        EXPECT_EQ(after[i].X, before[i].X) << i;
        EXPECT_EQ(after[i].Y, before[i].Y) << i;
    }
}

TEST_F(ReprojectionTest, ChangesThatTouchNothing) {
    const std::vector<TDPoint> before = Stored();
    // The project's own system, and flat systems of the same units.
    EXPECT_TRUE(Top()->ChangeProjection(Project->Projection(), Project->Projection()));
    auto flat1 = CreateProjectionByName(Project, "Non-earth");
    auto flat2 = CreateProjectionByName(Project, "Non-earth");
    EXPECT_TRUE(Top()->ChangeProjection(flat1.get(), flat2.get()));
    // A missing source system is refused with false, even though the target is valid.
    EXPECT_FALSE(Top()->ChangeProjection(nullptr, flat2.get()));
    const std::vector<TDPoint> after = Stored();
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].X, before[i].X) << i;
        EXPECT_EQ(after[i].Y, before[i].Y) << i;
    }
}

TEST_F(ReprojectionTest, RoundTripReport) {
    auto utm = SystemOf(Project, 32633);
    const std::string report = Top()->TestProjectionReport(utm.get());
    std::istringstream lines(report);
    std::vector<std::string> captions;
    // Keeps the text before the first colon; a line without a colon is kept whole.
    for (std::string line; std::getline(lines, line);) captions.push_back(line.substr(0, line.find(':')));
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(report.substr(0, report.find('\n')), "Coordinates checked: 12");
    EXPECT_EQ(captions[1], "Ave longitude error");
    // Only the first 18 characters, the length of the expected text, are compared, so the caption
    // may go on after them.
    EXPECT_EQ(captions.back().substr(0, 18), "Max latitude error");

    // The project's own system comes back exactly: no "error at" lines.
    EXPECT_EQ(Top()->TestProjectionReport(Project->Projection()),
              "Coordinates checked: 12\nAve longitude error: 0\nMax longitude error: 0\n"
              "Ave latitude error: 0\nMax latitude error: 0");

    // A project without coordinates reports that instead of dividing by none.
    Wells->Empty(true);
    // Both classes must be emptied, because the report covers the whole tree and the line alone
    // would still supply six coordinates.
    Roads->Empty(true);
    EXPECT_EQ(Top()->TestProjectionReport(utm.get()), "No coordinates to check");
}

}  // namespace
}  // namespace tarvik::features_test
