/*
 * Checks the entities that feature classes make for areas, lines, texts, symbols and pictures,
 * from their types and edits down to the bytes they write. The fixture builds a project at map
 * version 3 for each test and releases it afterwards; tests get an entity from it, fill its point
 * list, edit it, then look at the list or at a record captured in a byte stream. Several tests
 * change the project's map version midway, because record layouts depend on it, so the order of
 * those calls matters.
 */
#include "features/Entity.h"
#include "features/EntityKinds.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/PictureCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "platform/rtl/Classes.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Classes of an older-store project held in memory: entities are made, changed and written
// into streams without a store.
class EntityKindsTest : public ::testing::Test {
protected:
    void SetUp() override {
        P = new TProject;
        P->SetMapVersion(3);
    }
    void TearDown() override { TProject::Release(P); }
    // The project keeps the class while the caller owns the entity, and gets null for a kind
    // without one. Entities are locals of the test body, so they are gone before TearDown releases
    // the project.
    std::unique_ptr<TEntity> Make(TFeatureType kind) {
        TGeoFeature* f = P->GeoFeatures()->New("Class " + std::to_string(int(Ord(kind))), kind, false, nullptr);
        return std::unique_ptr<TEntity>(f->CreateEntity(std::string()));
    }
    // All points go into one part. A ring is closed only if the caller repeats its first point at
    // the end.
    static void Put(TCoordList* list, const std::vector<TDPoint>& points) {
        list->BeginPart();
        for (const TDPoint& p : points) list->PutXY(p.X, p.Y, 0);
        list->EndPart();
    }
    // The version is passed to the stream only; a test that needs the project at the same version
    // sets that itself first.
    static std::vector<uint8_t> Record(TEntity& e, double version) {
        TBytesStream s;
        e.SaveToStream(s, version);
        return s.ToBytes();
    }
    // An empty result means that the entity wrote nothing for the block.
    static std::vector<uint8_t> GridRecord(TEntity& e, const TDRect& block) {
        TBytesStream s;
        e.WriteGridRecord(block, s);
        return s.ToBytes();
    }

    TProject* P = nullptr;
};

TEST_F(EntityKindsTest, ClassesMakeTheEntityOfTheirKind) {
    struct TCase {
        TFeatureType Kind;
        const char* Entity;
        const char* List;
        // Texts and symbols share code 0, so the code alone doesn't tell these two apart.
        int32_t Code;
    } cases[] = {
        {TFeatureType::ftArea, "TAreaEntity", "TAreaCoordList", 2},
        {TFeatureType::ftLines, "TLinesEntity", "TLinesCoordList", 1},
        {TFeatureType::ftText, "TTextEntity", "TTextCoordList", 0},
        {TFeatureType::ftSymbol, "TSymbolEntity", "TSymbolCoordList", 0},
        {TFeatureType::ftPicture, "TPictureEntity", "TPictureCoordList", 3},
    };
    for (const TCase& c : cases) {
        std::unique_ptr<TEntity> e = Make(c.Kind);
        ASSERT_NE(e, nullptr) << c.Entity;
        EXPECT_EQ(e->ClassName(), c.Entity);
        EXPECT_EQ(e->PointList()->ClassName(), c.List);
        EXPECT_EQ(e->GetFeatureType(), c.Code) << c.Entity;
    }
    EXPECT_EQ(Make(TFeatureType::ftOLE), nullptr);
}

TEST_F(EntityKindsTest, AnglesOfSymbolsFollowRotationsMirrorsAndTransforms) {
    const double quarter = std::numbers::pi / 2;
    // Angles run clockwise from the Y axis, so angle a points along (sin a, cos a). Doubling X
    // turns 45 degrees, (0.707, 0.707), into (1.414, 0.707), which lies 26.57 degrees above the X
    // axis: 90 - 26.57 = 63.43. The diagonal mirror swaps X and Y, which makes 30 into 60.
    struct TCase {
        const char* What;
        double Angle;
        std::function<void(TEntity&)> Edit;
        double Expected;  // degrees, compared modulo 360
        // Where the symbol put at (1, 0) must land, so that position and angle are checked for the
        // same edit.
        TDPoint Moved;
    } cases[] = {
        {"rotated a quarter counter-clockwise", 0, [&](TEntity& e) { e.Rotate(0, 0, quarter, 0, 1); }, -90, {0, 1}},
        {"mirrored in X", 0, [](TEntity& e) { e.Flip(true, false, false); }, 0, {-1, 0}},
        {"mirrored in Y", 0, [](TEntity& e) { e.Flip(false, true, false); }, 180, {1, 0}},
        {"mirrored about the diagonal", 30, [](TEntity& e) { e.Flip(false, false, true); }, 60, {0, 1}},
        {"transformed by a quarter turn", 45, [](TEntity& e) { e.Transform(0, -1, 0, 1, 0, 0); }, -45, {0, 1}},
        {"scaled in X", 45, [](TEntity& e) { e.Transform(2, 0, 0, 0, 1, 0); },
         90 - std::atan2(std::sqrt(0.5), 2 * std::sqrt(0.5)) * 180 / std::numbers::pi, {2, 0}},
    };
    for (const TCase& c : cases) {
        for (TFeatureType kind : {TFeatureType::ftSymbol, TFeatureType::ftText}) {
            std::unique_ptr<TEntity> e = Make(kind);
            // The cast must work for texts too: their list has to be a kind of symbol list to
            // carry an angle.
            auto* symbols = dynamic_cast<TSymbolCoordList*>(e->PointList());
            ASSERT_NE(symbols, nullptr);
            symbols->PutSymbolXY(1, 0, c.Angle);
            c.Edit(*e);
            const double got = symbols->GetAngle(0);
            // The remainder brings the difference into -180..180, so 270 passes for an expected
            // -90.
            EXPECT_NEAR(std::remainder(got - c.Expected, 360.0), 0, 1e-3) << c.What << ": " << got;
            EXPECT_NEAR(symbols->GetPoint(0).X, c.Moved.X, 1e-9) << c.What;
            EXPECT_NEAR(symbols->GetPoint(0).Y, c.Moved.Y, 1e-9) << c.What;
        }
    }
}

TEST_F(EntityKindsTest, AreasKeepTheirWindingThroughMirrorsAndPicturesStayAxisAligned) {
    // The flags mirror in X, in Y and about the diagonal. One or three mirrors reverse a ring's
    // direction and two restore it, so the table holds both sorts.
    const bool flips[][3] = {{true, false, false}, {false, true, false}, {true, true, false},
                             {true, false, true},  {false, false, true}, {true, true, true}};
    for (const auto& f : flips) {
        std::unique_ptr<TEntity> e = Make(TFeatureType::ftArea);
        auto* area = dynamic_cast<TAreaCoordList*>(e->PointList());
        ASSERT_NE(area, nullptr);
        Put(area, {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}});
        const bool clockwise = area->IsPartCW(0);
        e->Flip(f[0], f[1], f[2]);
        EXPECT_EQ(area->IsPartCW(0), clockwise) << f[0] << f[1] << f[2];
    }
    std::unique_ptr<TEntity> picture = Make(TFeatureType::ftPicture);
    Put(picture->PointList(), {{0, 0}, {4, 3}});
    // A turn by one radian would change the bounding box of these corners; a picture must ignore
    // it and keep its box exactly.
    picture->Rotate(0, 0, 1, std::cos(1.0), std::sin(1.0));
    EXPECT_EQ(picture->PointList()->BoundsRect(), TDRect(0, 0, 4, 3));
    TDPoint tag{7, 7};
    picture->MoveTagPoint(tag);
    EXPECT_EQ(tag, (TDPoint{7, 7}));
    std::unique_ptr<TEntity> lines = Make(TFeatureType::ftLines);
    Put(lines->PointList(), {{0, 0}, {10, 0}});
    // Slightly off the line, so the tag point must be pulled onto it, where the picture above left
    // its tag point alone.
    tag = {5, 0.001};
    lines->MoveTagPoint(tag);
    EXPECT_NEAR(tag.Y, 0, 1e-9);
}

TEST_F(EntityKindsTest, AreaRecordsOfOldVersionsCarryEmptyKindData) {
    std::unique_ptr<TEntity> e = Make(TFeatureType::ftArea);
    e->SetId2(5);
    Put(e->PointList(), {{0, 0}, {4, 0}, {4, 3}, {0, 0}});
    P->SetMapVersion(1.7);
    const std::vector<uint8_t> plain = Record(*e, 1.7);
    P->SetMapVersion(1.65);
    const std::vector<uint8_t> old = Record(*e, 1.65);
    // The 8 extra bytes are two 4-byte counts, both zero, at offset 36. What starts at 36 in the
    // 1.7 record therefore starts at 44 here.
    ASSERT_EQ(old.size(), plain.size() + 8);
    EXPECT_EQ(std::vector<uint8_t>(old.begin() + 36, old.begin() + 44), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(std::vector<uint8_t>(old.begin() + 44, old.end()), std::vector<uint8_t>(plain.begin() + 36, plain.end()));
    // Compacting leaves the two counts out, even though project and stream are still at 1.65.
    P->SetCompacting(true);
    EXPECT_EQ(Record(*e, 1.65), plain);
    P->SetCompacting(false);

    // A reader of 1.65 skips two counted arrays of 8-byte items, whatever they hold.
    std::vector<uint8_t> filled(plain.begin(), plain.begin() + 36);
    // One item and then two make 4 + 8 + 4 + 16 = 32 bytes between the halves of the plain record.
    // A reader that skips any other amount goes on at the wrong byte.
    const int32_t one = 1, two = 2;
    const auto append = [&filled](const void* p, size_t n) {
        filled.insert(filled.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    append(&one, 4);
    append("12345678", 8);
    append(&two, 4);
    append("1234567812345678", 16);
    filled.insert(filled.end(), plain.begin() + 36, plain.end());
    TBytesStream in(filled);
    std::unique_ptr<TEntity> read = Make(TFeatureType::ftArea);
    read->LoadFromStream(in, 1.65);
    EXPECT_EQ(read->StoredId(), 5);
    EXPECT_EQ(read->PointList()->PointCount(), e->PointList()->PointCount());

    // A count that runs past the record is damage.
    std::vector<uint8_t> damaged(plain.begin(), plain.begin() + 36);
    // 2^28 items of 8 bytes are 2^31 bytes, one more than a signed 32-bit size can hold, and the
    // stream ends right after the count.
    const int32_t huge = 1 << 28;
    damaged.insert(damaged.end(), reinterpret_cast<const uint8_t*>(&huge), reinterpret_cast<const uint8_t*>(&huge) + 4);
    TBytesStream bad(damaged);
    EXPECT_THROW(read->LoadFromStream(bad, 1.65), EReadError);
}

TEST_F(EntityKindsTest, GridRecordsAreClippedToTheBlockAndCarryTheStoredBounds) {
    std::unique_ptr<TEntity> lines = Make(TFeatureType::ftLines);
    lines->SetId2(9);
    lines->SetLabelStr("Main");
    Put(lines->PointList(), {{0, 0}, {10, 10}});
    lines->Index();  // takes the stored bounds from the points (and enters the grid)
    EXPECT_TRUE(GridRecord(*lines, TDRect(20, 20, 30, 30)).empty());

    const TDRect block(0, 0, 5, 5);
    const std::vector<uint8_t> r = GridRecord(*lines, block);
    // The fixed head takes 40 bytes: a 4-byte id, four doubles of bounds and a 4-byte length.
    ASSERT_GT(r.size(), 40u);
    int32_t id, n;
    double bounds[4];
    // Copied out because the doubles start at offset 4, where reading them in place could be
    // misaligned.
    std::memcpy(&id, r.data(), 4);
    std::memcpy(bounds, r.data() + 4, 32);
    std::memcpy(&n, r.data() + 36, 4);
    EXPECT_EQ(id, 9);
    // The bounds are those of the whole line, although the block covers only half of it.
    EXPECT_EQ(TDRect(bounds[0], bounds[1], bounds[2], bounds[3]), TDRect(0, 0, 10, 10));
    // The length counts what follows it, not the head.
    EXPECT_EQ(size_t(n), r.size() - 40);
    ASSERT_EQ(r[40], 4);  // the label, above map version 2.4999
    EXPECT_EQ(std::string(r.begin() + 41, r.begin() + 45), "Main");
    // The geometry starts after the label's length byte and four letters: 40 + 1 + 4 = 45.
    TBytesStream rest(std::vector<uint8_t>(r.begin() + 45, r.end()));
    TLinesCoordList clipped(nullptr, 0.001);
    clipped.LoadFromGrid(rest, block);
    // The line from (0, 0) to (10, 10) is cut where it leaves the block, at (5, 5).
    EXPECT_EQ(clipped.BoundsRect(), TDRect(0, 0, 5, 5));

    P->SetMapVersion(2);  // no label at all
    const std::vector<uint8_t> unlabelled = GridRecord(*lines, block);
    // The length byte goes along with the four letters, so an absent label is not written as an
    // empty one.
    EXPECT_EQ(unlabelled.size(), r.size() - 5);

    std::unique_ptr<TEntity> picture = Make(TFeatureType::ftPicture);
    Put(picture->PointList(), {{0, 0}, {4, 3}});
    // Pictures are not dropped by position: this one lies far outside the block and still writes a
    // record, unlike the line above.
    EXPECT_FALSE(GridRecord(*picture, TDRect(100, 100, 200, 200)).empty());
}

}  // namespace
}  // namespace tarvik
