#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/GridBlocks.h"
#include "project/Project.h"
#include "symbology/GeoQueries.h"
#include "symbology/HatchLibrary.h"

#include "OlderProjectSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::features_test {
namespace {

using OlderUpgradeTest = TOlderProjectTest;

// Packing a map before 1.6 raises it to 1.68 and runs the upgrade from there (hatches and
// shapes go, queries take their kinds), then to the 2.5 its new stores are written in.
TEST_F(OlderUpgradeTest, PackingUpgradesOlderMaps) {
    TProject* p = NewOlderProject("old", 1.5);
    p->Hatches()->Add();
    TGeoFeature* f = p->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
    TGeoQuery* query = f->GeoQueries()->New("classes");
    query->GroupNames()->Add("A");
    const int64_t first = SaveParts(f, {{{0, 0}, {10, 10}}}, "a");
    SaveParts(f, {{{20, 20}, {30, 30}}}, "b");
    std::unique_ptr<TEntity> gone(f->GetEntity(first));
    gone->Delete(true);
    gone.reset();

    p->GeoFeatures()->PackEntities();
    EXPECT_DOUBLE_EQ(p->MapVersion(), 2.5);
    EXPECT_EQ(p->Hatches()->Count(), 0);
    EXPECT_EQ(query->QueryType(), TQueryType::qtGroup);
    std::unique_ptr<TEntity> b(f->GetEntity("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetId(), 1);
}

// A map before 1.4 is packed and indexed by its upgrade, through the same raise.
TEST_F(OlderUpgradeTest, OldestMapsArePackedAndIndexed) {
    TProject* p = NewOlderProject("oldest", 1.2);
    p->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
    const TStorage* before = p->EntityStore();
    p->Upgrade();
    EXPECT_DOUBLE_EQ(p->MapVersion(), 2.5);
    EXPECT_NE(p->EntityStore(), before) << "packed into new stores";
    EXPECT_FALSE(std::filesystem::exists(OlderPath("oldest").substr(0, OlderPath("oldest").size() - 4) + ".pak"));
}

// What the grid objects of a class and of the project cost, and the classes themselves.
TEST_F(OlderUpgradeTest, OverheadOfGridsAndClasses) {
    TProject* p = NewOlderProject();
    TGeoFeature* a = p->GeoFeatures()->New("A", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* b = p->GeoFeatures()->New("B", TFeatureType::ftLines, false, nullptr);
    for (int i = 0; i < 20; ++i) SaveParts(a, {{{double(i), 0}, {double(i) + 1, 1}}});
    SaveParts(b, {{{0, 0}, {1, 1}}});
    const int32_t gridA = int32_t(a->Grid().Overhead()), gridB = int32_t(b->Grid().Overhead());
    EXPECT_GT(gridA, 0);
    EXPECT_EQ(a->GridOverhead(), gridA);
    EXPECT_EQ(p->GeoFeatures()->GridOverhead(), gridA + gridB);
    EXPECT_EQ(p->GeoFeatures()->EntityOverhead(), 2 * int32_t(sizeof(TGeoFeature)));
    a->DropGrid();
    EXPECT_LT(a->GridOverhead(), gridA);
}

}  // namespace
}  // namespace tarvik::features_test
