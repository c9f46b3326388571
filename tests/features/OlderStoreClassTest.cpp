/*
 * Takes a line class of a map version 3 project through the life of its entities: saving, finding
 * by id and by key, renaming, deleting and emptying. The fixture opens a storage file, then makes
 * the project and class, and last attaches a handle table and an attribute set that both work on
 * that one file. Lines go in through SaveLine and are read back as new entity objects, so the
 * checks see what the class hands out and not the object that was saved.
 */
#include "features/Entity.h"
#include "features/EntityAttributes.h"
#include "features/EntityHandles.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/LinesCoordList.h"
#include "project/Project.h"
#include "storage/Storage.h"

#include "OlderStoreSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarvik {
namespace {

// A class of an older-store project with its handle table and key attribute in one store.
class OlderStoreClassTest : public olderstore_test::TOlderStoreTest {
protected:
    void SetUp() override {
        TOlderStoreTest::SetUp();
        P = new TProject;
        P->SetMapVersion(3);
        Roads = P->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
        // Both attached objects take *Store by reference, so the base SetUp must have opened it.
        // "Key" is added before the move, which leaves the local pointer empty.
        auto attributes = std::make_unique<TEntityAttributes>(Roads, *Store, 3);
        attributes->Add("Key", true, true);
        Roads->AttachOlderStore(std::make_unique<TEntityHandles>(Roads, *Store, 3), std::move(attributes));
    }
    void TearDown() override {
        // The project goes first, while the store its class refers to is still open.
        TProject::Release(P);
        TOlderStoreTest::TearDown();
    }
    int64_t SaveLine(const std::string& key, double x) {
        std::unique_ptr<TEntity> e(Roads->CreateEntity(key));
        auto* list = dynamic_cast<TLinesCoordList*>(e->PointList());
        EXPECT_NE(list, nullptr);
        // ASSERT_NE cannot be used in a function that returns a value, hence the plain check and
        // return.
        if (!list) return 0;
        list->BeginPart();
        list->PutXY(x, 0, 0);
        list->PutXY(x + 1, 2, 0);
        list->EndPart();
        e->Save(true, false, true, true);
        return e->StoredId();
    }

    TProject* P = nullptr;
    TGeoFeature* Roads = nullptr;
};

TEST_F(OlderStoreClassTest, EntitiesSaveLoadAndDeleteThroughTheStore) {
    EXPECT_TRUE(Roads->IsEmpty());
    EXPECT_EQ(SaveLine("R-2", 0), 1);
    EXPECT_EQ(SaveLine("R-10", 5), 2);
    EXPECT_EQ(Roads->GetEntityCount(false), 2);
    EXPECT_FALSE(Roads->IsEmpty());
    EXPECT_TRUE(Roads->HasKeyIndex());

    std::unique_ptr<TEntity> byId(Roads->GetEntity(int64_t(2)));
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->GetKey(), "R-10");
    ASSERT_NE(byId->PointList(), nullptr);
    EXPECT_EQ(byId->GetBoundsRect(), TDRect(5, 0, 6, 2));
    // The lower-case key finds "R-2": lookup by key ignores case.
    std::unique_ptr<TEntity> byKey(Roads->GetEntity(std::string("r-2")));
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ(byKey->GetId(), 1);
    EXPECT_EQ(Roads->GetIdFromKey("R-10"), 2);
    EXPECT_EQ(Roads->LastKeyBefore("R-3"), "R-2");
    EXPECT_EQ(Roads->GetEntity(int64_t(3)), nullptr);

    // A saved entity keeps its id; its key moves in the index.
    ASSERT_NE(byKey->PointList(), nullptr);
    EXPECT_FALSE(byKey->ChangeKey("R-10"));  // another entity's key: refused
    ASSERT_TRUE(byKey->ChangeKey("R-1"));
    byKey->Save(true, false, true, true);
    EXPECT_EQ(byKey->StoredId(), 1);
    EXPECT_EQ(Roads->GetIdFromKey("R-1"), 1);
    EXPECT_EQ(Roads->GetIdFromKey("R-2"), -1);

    byKey->Delete(true);
    EXPECT_EQ(Roads->GetEntityCount(false), 1);
    EXPECT_EQ(Roads->GetIdFromKey("R-1"), -1);
    EXPECT_EQ(Roads->GetEntity(int64_t(1)), nullptr);
    // Only id 2 is left here, yet the new line gets 3 and not the freed 1.
    EXPECT_EQ(SaveLine("R-3", 9), 3);  // ids are never reused

    Roads->Empty(true);
    EXPECT_TRUE(Roads->IsEmpty());
    EXPECT_EQ(Roads->GetIdFromKey("R-3"), -1);
}

}  // namespace
}  // namespace tarvik
