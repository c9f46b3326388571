/*
 * Checks how a feature class derives its kind, allowed types, block size and bounds, and how a
 * list of classes names, sorts and bounds its items. Each test builds its own open project, so no
 * state passes from one to the next. The project starts in the older store, and some tests raise
 * its map version to 5.1 to compare the rules of both stores. Kinds and bounds travel upward: a
 * group reads its kind from its children, and a change of bounds flags the collections above it.
 */
#include "features/CustomFeatures.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/rtl/Classes.h"
#include "project/MapInterface.h"
#include "project/Project.h"

#include "FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;

// A project of the older store (map version 3), open, without any database.
class TOlderProject {
public:
    TOlderProject() {
        P = new TProject;
        P->SetMapVersion(3);
        // The block sizes expected in the first test are based on this value.
        P->SetIndexBlockSize(8192);
        P->SetIsOpen(true);
    }
    ~TOlderProject() { TProject::Release(P); }
    TProject* P;
};

// Keeps the order of the list, so a comparison also checks sorting.
std::vector<std::string> Names(const TCustomFeatures& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.GetItem(i)->GetName());
    return names;
}

TEST(FeatureLayer, KindSetterDerivesAllowedTypesAndBlockSize) {
    struct TCase {
        TFeatureType Kind;
        TFeatureTypes5 Allowed;
        int32_t BlockSize;  // of a project whose IndexBlockSize is 8192
    };
    // Areas, lines and networks take the project's 8192 as it is, text takes half of it (4096) and
    // symbols a quarter (2048). Only the network kind is stored as a group, though the OLE kind
    // has no allowed types either.
    const TCase cases[] = {
        {TFeatureType::ftArea, {ft5Polygons}, 8192},  {TFeatureType::ftLines, {ft5Lines}, 8192},
        {TFeatureType::ftText, {ft5Points}, 4096},    {TFeatureType::ftSymbol, {ft5Points}, 2048},
        {TFeatureType::ftPicture, {ft5Raster}, 1048576}, {TFeatureType::ftOLE, {}, 256},
        {TFeatureType::ftNetwork, {}, 8192},
    };
    for (const TCase& c : cases) {
        // A fresh project and class for each case, so no kind is set on top of another.
        TOlderProject older;
        TGeoFeature* f = older.P->GeoFeatures()->Add();
        f->SetFeatureType(c.Kind);
        SCOPED_TRACE(Ord(c.Kind));
        EXPECT_EQ(f->GetAllowedTypes(), c.Allowed);
        EXPECT_EQ(f->MaxGridSize(), c.BlockSize);
        EXPECT_EQ(f->StoredIsGroup(), c.Kind == TFeatureType::ftNetwork);
    }
}

TEST(FeatureLayer, KindRules) {
    TOlderProject older;
    TGeoFeature* f = older.P->GeoFeatures()->Add();
    f->SetAllowedTypes({ft5Lines});
    // Setting the current kind changes nothing, not even the allowed types.
    f->SetFeatureType(TFeatureType::ftUndetermined);
    EXPECT_EQ(f->GetAllowedTypes(), TFeatureTypes5{ft5Lines});
    f->SetFeatureType(TFeatureType::ftLines);
    // A class of the older store holding entities keeps its kind.
    f->SetHandles({17, -1});
    try {
        f->SetFeatureType(TFeatureType::ftArea);
        // Reached only if the setter did not throw, so a silent change of kind fails the test.
        ADD_FAILURE() << "the kind changed";
    } catch (const EMapError& e) {
        EXPECT_EQ(e.Message(), "Cannot change the type of a non-empty feature class");
    }
    EXPECT_EQ(f->GetFeatureType(), TFeatureType::ftLines);
    // An empty allowed set makes the kind undetermined.
    f->SetAllowedTypes({});
    EXPECT_EQ(f->StoredFeatureType(), TFeatureType::ftUndetermined);
    // The older store's group takes the kind its children share.
    TGeoFeature* group = older.P->GeoFeatures()->NewGroup("Utilities", false);
    // Nothing sets the group's kind directly. It is undetermined without children, lines with
    // "Pipes" alone, and undetermined again once "Valves" brings in a second kind.
    EXPECT_EQ(group->GetFeatureType(), TFeatureType::ftUndetermined);
    group->ChildFeatures()->New("Pipes", TFeatureType::ftLines, false, nullptr);
    EXPECT_EQ(group->GetFeatureType(), TFeatureType::ftLines);
    group->ChildFeatures()->New("Valves", TFeatureType::ftSymbol, false, nullptr);
    EXPECT_EQ(group->GetFeatureType(), TFeatureType::ftUndetermined);
}

TEST(FeatureLayer, DerivedKindOfADatabaseClassAndItsEntities) {
    struct TCase {
        TFeatureTypes5 Allowed;
        TFeatureType Kind;
        int32_t EntityKind;
    };
    // With points and lines both allowed, the class takes its kind from the points (ftSymbol) but
    // a new entity takes the lines (1). With one type the two agree, and with none the entity gets
    // -1.
    const TCase cases[] = {
        {{ft5Points, ft5Lines}, TFeatureType::ftSymbol, 1},
        {{ft5Polygons}, TFeatureType::ftArea, 2},
        {{ft5Raster}, TFeatureType::ftPicture, 3},
        {{ft5Points}, TFeatureType::ftSymbol, 0},
        {{}, TFeatureType::ftUndetermined, -1},
    };
    for (const TCase& c : cases) {
        TOlderProject older;
        older.P->SetMapVersion(5.1);
        TGeoFeature* f = older.P->GeoFeatures()->Add();
        f->SetFeatureClassId(7);
        f->SetAllowedTypes(c.Allowed);
        EXPECT_EQ(f->GetFeatureType(), c.Kind);
        // In this store a class that allows no types is a group.
        EXPECT_EQ(f->GetIsGroup(), c.Allowed.Empty());
        // The caller owns the new entity, which is dropped without being saved.
        std::unique_ptr<TEntity> e(f->CreateEntity(std::string()));
        EXPECT_EQ(e->GetFeatureType(), c.EntityKind);
    }
}

TEST(FeatureLayer, BoundsGrowOrAreReplaced) {
    TOlderProject older;
    TGeoFeature* f = older.P->GeoFeatures()->Add();
    f->SetHandles({1});
    f->SetBoundsRect(TDRect(0, 0, 10, 10));
    f->UpdateBoundsRect(TDRect(5, 5, 20, 8));
    // The second rectangle only sticks out on the right, so 10 grows to 20 while the other three
    // sides stay.
    EXPECT_EQ(f->GetBoundsRect(), TDRect(0, 0, 20, 10));
    f->ResetBounds();
    // After the reset the next rectangle replaces the old bounds; joined with them, the result
    // would still start at (0, 0).
    f->UpdateBoundsRect(TDRect(1, 1, 2, 2));
    EXPECT_EQ(f->GetBoundsRect(), TDRect(1, 1, 2, 2));
}

TEST(FeatureLayer, ListsFollowTheStore) {
    // The same group with one child is listed under both stores.
    for (double version : {3.0, 5.1}) {
        TOlderProject older;
        older.P->SetMapVersion(version);
        TGeoFeature* group = older.P->GeoFeatures()->Add();
        group->SetName("Utilities");
        group->SetIsGroup(true);
        TGeoFeature* pipes = group->ChildFeatures()->Add();
        pipes->SetName("Pipes");
        pipes->SetAllowedTypes({ft5Lines});
        std::vector<std::string> names;
        for (TGeoFeature* f : group->AllGeoFeatures()) names.push_back(f->GetName());
        SCOPED_TRACE(version);
        // The older store lists only the leaves; the database store lists the group too.
        const std::vector<std::string> expected =
            version < 4 ? std::vector<std::string>{"Pipes"} : std::vector<std::string>{"Utilities", "Pipes"};
        EXPECT_EQ(names, expected);
        // Unlike AllGeoFeatures, this list holds both the group and its child in either store.
        EXPECT_EQ(group->AllFeatures().size(), 2u);
    }
}

TEST(FeatureCollection, NewNamesTheItemUniquely) {
    TOlderProject older;
    TGeoFeatures* top = older.P->GeoFeatures();
    top->Add()->SetName("roads");
    top->Add()->SetName("Roads (2)");
    // The qualified name picks the base class's New, which the New of TGeoFeatures would otherwise
    // hide. "Roads" clashes with "roads" because case is ignored, and "Roads (2)" is taken too,
    // which leaves 3.
    TCustomFeature* made = top->TCustomFeatures::New("Roads", TFeatureType::ftLines, false);
    EXPECT_EQ(made->GetName(), "Roads (3)");
    EXPECT_EQ(made->GetFeatureType(), TFeatureType::ftLines);
}

TEST(FeatureCollection, UniqueNames) {
    TOlderProject older;
    TGeoFeatures* top = older.P->GeoFeatures();
    struct TCase {
        std::string Name;
        bool CopyOf;
        std::string Expected;
    };
    // A blank name falls back to the default, and the list is still empty, so nothing needs a
    // number.
    const TCase empty[] = {{"   ", false, "New feature"}, {"Roads", true, "Copy of Roads"}, {"Roads", false, "Roads"}};
    for (const TCase& c : empty) EXPECT_EQ(top->GetUniqueName(c.Name, c.CopyOf), c.Expected);
    top->Add()->SetName("New feature");
    top->Add()->SetName("copy of roads");
    top->Add()->SetName("Roads");
    // A copy's number goes before "of", and the match with "copy of roads" ignores case. A free
    // name comes back as given, spaces included.
    const TCase taken[] = {{"", false, "New feature (2)"}, {"Roads", true, "Copy (2) of Roads"},
                           {"Roads", false, "Roads (2)"}, {" Lakes ", false, " Lakes "}};
    for (const TCase& c : taken) EXPECT_EQ(top->GetUniqueName(c.Name, c.CopyOf), c.Expected);
}

TEST(FeatureCollection, SortPutsNumbersFirstByValue) {
    TOlderProject older;
    TGeoFeatures* top = older.P->GeoFeatures();
    // As text "10" would come before "9"; by value it comes after. The spaces around 2 do not stop
    // it from counting as a number.
    for (const char* name : {"10", "b", "9", "A", " 2 "}) top->Add()->SetName(name);
    top->Sort();
    EXPECT_EQ(Names(*top), (std::vector<std::string>{" 2 ", "9", "10", "A", "b"}));
    // All digits but too large for 32 bits: the sort throws instead of treating the name as text.
    top->Add()->SetName("99999999999");
    EXPECT_THROW(top->Sort(), EConvertError);
}

TEST(FeatureCollection, BoundsCacheStaysStaleWhileAllItemsAreEmpty) {
    TOlderProject older;
    TGeoFeatures* top = older.P->GeoFeatures();
    TGeoFeature* a = top->Add();
    a->SetBoundsRect(TDRect(0, 0, 5, 5));
    // The class has a rectangle but no handles, so it counts as empty and adds nothing. The flag
    // stays set, and the next read works the bounds out again.
    EXPECT_EQ(top->BoundsRect(), TDRect());
    EXPECT_TRUE(top->BoundsChanged());
    a->SetHandles({1});
    TGeoFeature* b = top->Add();
    b->SetHandles({1});
    b->SetBoundsRect(TDRect(-1, 2, 3, 9));
    // The smaller left and top and the larger right and bottom of the two: -1 from b, 0 and 5 from
    // a, 9 from b.
    EXPECT_EQ(top->BoundsRect(), TDRect(-1, 0, 5, 9));
    EXPECT_FALSE(top->BoundsChanged());
    // A change below flags every collection above it.
    TGeoFeature* child = a->ChildFeatures()->Add();
    child->SetBoundsRect(TDRect(0, 0, 1, 1));
    EXPECT_TRUE(top->BoundsChanged());
}

TEST(FeatureCollection, TemporaryClassLeavesTheProjectUnmodified) {
    TOlderProject older;
    // Cleared first, so that the flag shows only what the next calls do.
    older.P->SetModified(false);
    older.P->GeoFeatures()->NewGroup("Scratch", true);
    EXPECT_FALSE(older.P->Modified());
    older.P->GeoFeatures()->New("Kept", TFeatureType::ftLines, false, nullptr);
    EXPECT_TRUE(older.P->Modified());
}

}  // namespace
}  // namespace tarvik
