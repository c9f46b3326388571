/*
 * Exercises the rules the automation wrappers share: identity by handle, null for a failed lookup,
 * and a fixed message for an object that can no longer be used. Wrappers are made over real
 * feature classes and entities, then the object beneath them is renamed, deleted, or closed along
 * with its project. The handle table links the tests, since it decides whether a number passed
 * back stands for a live object, a deleted one or nothing known. A stub feature class supplies
 * handles that no real wrapper would return.
 */
#include "automation/HandleTable.h"

#include "AutomationFixture.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using enum TFeatureType5;
using namespace automation;
using automation_test::TAutomationTest;

class ConventionsTest : public TAutomationTest {};

// Stands in for a wrapper that was not made here, or that lies about its object.
class TForeignFeature final : public TAutoObject<IFeature> {
public:
    explicit TForeignFeature(int32_t Handle) : FHandle(Handle) {}
    const char* InterfaceName() const override { return "IFeature"; }
    // Returns whatever number the test chose. The other members are inert, so a message produced
    // with this stub comes from the check of the handle and not from the stub itself.
    int32_t InternalObject() override { return FHandle; }
    std::string GetName() override { return ""; }
    void SetName(const std::string&) override {}
    TAutoPtr<IMapObject> Parent() override { return nullptr; }
    TAutoPtr<IProject> Project() override { return nullptr; }
    bool HasParent(const std::string&) override { return false; }
    void Delete() override {}
    std::string Path() override { return ""; }
    void Assign_(IMapObject*) override {}
    bool GetIsGroup() override { return false; }
    void SetIsGroup(bool) override {}
    int32_t GetFeatureType() override { return 0; }
    void SetFeatureType(int32_t) override {}
    TAutoPtr<IFeatures> ChildFeatures() override { return nullptr; }
    TAutoPtr<IEntity> GetEntityAt(double, double, double) override { return nullptr; }
    void Print(IMapObject*, const std::string&, double, double) override {}
    void UpdateQueries(const std::string&, const std::string&, const std::string&) override {}
    void UpdateQueries2(const std::string&, const std::string&, const std::string&) override {}
    TAutoPtr<IEntities2> GetEntitiesNear(IPointList*, double, bool) override { return nullptr; }
    TAutoPtr<IEntity> FirstEntity() override { return nullptr; }
    TAutoPtr<IEntity> NextEntity() override { return nullptr; }
    int32_t EntityCount() override { return 0; }
    TAutoPtr<IEntity> GetEntity(const std::string&) override { return nullptr; }
    void Empty() override {}
    TAutoPtr<IEntity> CreateEntity(const std::string&) override { return nullptr; }
    void RegenIndex() override {}
    void RegenQueries() override {}
    TAutoPtr<IEntities2> GetEntitiesAt(double, double, double) override { return nullptr; }
    std::string GetUniqueKey(const std::string&) override { return ""; }
    TAutoPtr<IEntity> GetEntity2(int64_t) override { return nullptr; }
    TAutoPtr<IQueries> Queries() override { return nullptr; }
    TAutoPtr<IMapTables> DetailTables() override { return nullptr; }
    TAutoPtr<IMapTable> GetTable(const std::string&) override { return nullptr; }
    TAutoPtr<IQuery> GetQuery(const std::string&) override { return nullptr; }
    TAutoPtr<IStyle> GetDefaultStyle() override { return nullptr; }
    void SetDefaultStyle(IStyle*) override {}
    TPlainValue GetLinkedValue(const std::string&, const std::string&, const std::string&) override { return {}; }

private:
    int32_t FHandle;
};

TEST_F(ConventionsTest, ParentsItemsAndLookups) {
    TGeoFeature* group = Top()->NewGroup("Transport", false);
    TGeoFeature* roads = NewClass("Roads", {ft5Lines}, group->ChildFeatures());
    SaveLine(roads, {{0, 0}, {10, 0}}, "R-1");

    TAutoPtr<IFeatures> features = Features();
    // Roads sits inside the group, so the top level counts one item, not two.
    ASSERT_EQ(features->Count(), 1);
    // A new wrapper per call, over the one object: one handle.
    TAutoPtr<IFeature> a = features->Items(0), b = features->Items(0);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a->InternalObject(), b->InternalObject());

    TAutoPtr<IFeature> child = a->ChildFeatures()->GetByName("Roads");
    ASSERT_TRUE(child);
    // The path joins the names from the outermost group inwards, with a multi-byte UTF-8 separator
    // written as escapes.
    EXPECT_EQ(child->Path(), "Transport\xE2\x86\x92Roads");
    // The name is stored as Transport, so this match has to ignore case.
    EXPECT_TRUE(child->HasParent("TRANSPORT"));
    TAutoPtr<IMapObject> parent = child->Parent();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->GetName(), "Transport");
    // The parent is reached by another route than Items, yet has to report the same handle.
    EXPECT_EQ(parent->InternalObject(), a->InternalObject());

    // An entity belongs to no collection: its parent is no project object.
    TAutoPtr<IEntity> entity = child->GetEntity("R-1");
    ASSERT_TRUE(entity);
    EXPECT_FALSE(entity->Parent());

    // Lookups that find nothing give null, not an error.
    EXPECT_FALSE(features->GetByName("Rivers"));
    EXPECT_FALSE(features->GetByName("Roads"));  // top level only
    EXPECT_FALSE(child->GetEntity("R-2"));

    // The wrapper keeps no name of its own: the change must show on the feature class beneath it.
    child->SetName("Streets");
    EXPECT_EQ(roads->GetName(), "Streets");
}

TEST_F(ConventionsTest, DeleteInvalidatesEveryWrapperAndIsHarmlessTwice) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TAutoPtr<IFeature> first = Wrap(roads), second = Wrap(roads);
    // Read while the class still exists, because the lookups below need the number after the
    // wrappers can no longer be used.
    int32_t handle = first->InternalObject();

    first->Delete();
    // Delete takes the class out of the project at once, although two wrappers still refer to it.
    EXPECT_EQ(Top()->Count(), 0);
    EXPECT_NO_THROW(first->Delete());
    // The second wrapper did not do the deleting, so the deleted state must belong to the shared
    // object and not to one wrapper.
    EXPECT_EQ(Failure([&] { second->GetName(); }), "The object was deleted");
    EXPECT_EQ(Failure([&] { first->EntityCount(); }), "The object was deleted");
    // While a wrapper is held the handle stays in the table, marked as deleted. Only after the
    // last wrapper goes does the same lookup answer that the object is unknown.
    EXPECT_EQ(Failure([&] { THandleTable::Global().LookupObject(handle); }), "The object passed was deleted");
    // The wrappers still hold the memory; it goes with the last one (checked under the sanitizers).
    second = nullptr;
    first = nullptr;
    EXPECT_EQ(Failure([&] { THandleTable::Global().LookupObject(handle); }), "The object passed is unknown");
}

TEST_F(ConventionsTest, ObjectsPassedBackAreCheckedForTheirKind) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    SaveLine(roads, {{0, 0}, {10, 0}}, "R-1");
    TAutoPtr<IEntity> entity = Wrap(roads)->GetEntity("R-1");
    ASSERT_TRUE(entity);

    struct TCase {
        const char* What;
        int32_t Handle;
        const char* Message;
    };
    // The first handle is real but belongs to an entity, so finding it in the table is not enough:
    // its kind has to be checked too. The other two are not in the table at all.
    const TCase cases[] = {
        {"an entity's handle", entity->InternalObject(), "The object passed is not a feature class"},
        {"a made-up number", 0x7fff0000, "The object passed is unknown"},
        {"no handle", 0, "The object passed is unknown"},
    };
    for (const TCase& c : cases) {
        // The stub has the right C++ type for CopyTo, which leaves the handle as the only thing
        // that can give it away.
        TAutoPtr<IFeature> foreign(new TForeignFeature(c.Handle));
        EXPECT_EQ(Failure([&] { entity->CopyTo(foreign.Get()); }), c.Message) << c.What;
    }
    EXPECT_EQ(Failure([&] { entity->CopyTo(nullptr); }), "No feature class was passed");
    // None of the refused copies may have added an entity to the class.
    EXPECT_EQ(roads->GetEntityCount(true), 1);
}

TEST_F(ConventionsTest, ProjectClosedWhileWrappersAreHeld) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    SaveLine(roads, {{0, 0}, {10, 0}}, "R-1");
    // Gathers one wrapper from each level, from the list of classes down to the points of an
    // entity, so that closing the project is seen from all of them.
    TAutoPtr<IFeatures> features = Features();
    TAutoPtr<IFeature> feature = features->Items(0);
    TAutoPtr<IEntity> entity = feature->GetEntity("R-1");
    ASSERT_TRUE(entity);
    TAutoPtr<IPointList> points = entity->PointList();
    ASSERT_TRUE(points);
    // Starts the walk, so that NextEntity below fails because of the closed project and not
    // because FirstEntity was never called.
    TAutoPtr<IEntity> walked = feature->FirstEntity();

    TProject::Release(Project);
    // The fixture's pointer would otherwise go on naming the released project.
    Project = nullptr;

    const std::string closed = "The project of the object was closed";
    // Reads, walks, creation, saving and deletion must all give this one message, whichever kind
    // of wrapper is asked.
    EXPECT_EQ(Failure([&] { features->Count(); }), closed);
    EXPECT_EQ(Failure([&] { features->Items(0); }), closed);
    EXPECT_EQ(Failure([&] { feature->GetName(); }), closed);
    EXPECT_EQ(Failure([&] { feature->NextEntity(); }), closed);
    EXPECT_EQ(Failure([&] { feature->CreateEntity("R-2"); }), closed);
    EXPECT_EQ(Failure([&] { entity->GetKey(); }), closed);
    EXPECT_EQ(Failure([&] { entity->Save(); }), closed);
    EXPECT_EQ(Failure([&] { walked->Delete(); }), closed);
    EXPECT_EQ(Failure([&] { points->PointCount(); }), closed);
    // Letting go afterwards frees what the wrappers kept alive.
    points = nullptr;
    // The wrappers are let go from the innermost outwards, with the list of classes last, long
    // after the project itself was released.
    walked = nullptr;
    entity = nullptr;
    feature = nullptr;
    features = nullptr;
}

}  // namespace
}  // namespace tarvik
