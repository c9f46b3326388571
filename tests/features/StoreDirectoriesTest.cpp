#include "OlderProjectSupport.h"

#include "features/EntityHandles.h"
#include "core/Busy.h"
#include "core/IndexedFile.h"
#include "features/GridBlocks.h"
#include "features/QueryHooks.h"
#include "project/MapInterface.h"
#include "symbology/GeoQueries.h"
#include "geometry/PictureCoordList.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/Storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::features_test {
namespace {

// Older-store projects written to disk and opened again.
class StoreDirectoriesTest : public TOlderProjectTest {
protected:
    // A project "old" with a lines class of three roads and an empty area class, saved.
    void MakeSavedProject() {
        TProject* p = NewOlderProject();
        Roads = p->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
        Parcels = p->GeoFeatures()->New("Parcels", TFeatureType::ftArea, false, nullptr);
        for (int i = 1; i <= 3; ++i) SaveParts(Roads, {{{10.0 * i, 0}, {10.0 * i + 5, 5}}}, "R" + std::to_string(i));
        ASSERT_TRUE(p->Save());
        RoadsId = Roads->GetId();
    }
    // The (class id, handle) records of a store's directory.
    static std::vector<std::pair<int32_t, int32_t>> Directory(TStorage& store) {
        TStorageStream s(store, 0);
        std::vector<std::pair<int32_t, int32_t>> records(size_t(s.GetSize() / 8));
        for (auto& r : records) {
            s.ReadBuffer(&r.first, 4);
            s.ReadBuffer(&r.second, 4);
        }
        return records;
    }
    static std::vector<std::string> Keys(TGeoFeature* f) {
        std::vector<std::string> keys;
        for (int32_t id = 1; id <= f->HandleCount(); ++id) {
            std::unique_ptr<TEntity> e(f->GetEntity(int64_t(id)));
            keys.push_back(e ? e->GetKey() : std::string("-"));
        }
        return keys;
    }

    TGeoFeature* Roads = nullptr;
    TGeoFeature* Parcels = nullptr;
    int32_t RoadsId = 0;
};

TEST_F(StoreDirectoriesTest, APagedProjectOpensWithItsEntitiesKeysAndGridAndSavesAs) {
    MakeSavedProject();
    // Only a class whose handle table was saved has a directory record.
    EXPECT_EQ(Directory(*FOlder[0]->EntityStore()), (std::vector<std::pair<int32_t, int32_t>>{
                                                        {RoadsId, Roads->Entities()->StorageHandle()}}));
    EXPECT_EQ(Directory(*FOlder[0]->GridStore()).size(), 1u);
    CloseOlder(FOlder[0]);

    TProject* opened = OpenOlder();
    TGeoFeature* roads = opened->GeoFeatures()->GetByName("Roads", false);
    ASSERT_NE(roads, nullptr);
    EXPECT_EQ(Keys(roads), (std::vector<std::string>{"R1", "R2", "R3"}));
    EXPECT_TRUE(roads->IsIndexed());  // the layout came from the grid store, nothing was rebuilt
    TEntities hits;
    roads->GetEntitiesAt(TDPoint{22.5, 2.5}, 0.1, 0.1, hits, false, false, false);
    EXPECT_EQ(Ids(hits), std::vector<int64_t>{2});

    // Written on: a new entity, saved, found again after the next opening.
    EXPECT_EQ(SaveParts(roads, {{{50, 0}, {55, 5}}}, "R4"), 4);
    ASSERT_TRUE(opened->Save());
    ASSERT_TRUE(opened->SaveAs(OlderPath("copy"), false));
    for (const char* ext : {".ent", ".att", ".idx"})
        EXPECT_TRUE(std::filesystem::exists(OlderStoreName(OlderPath("copy"), ext))) << ext;
    EXPECT_EQ(opened->Location(), OlderPath("copy"));
    roads = opened->GeoFeatures()->GetByName("Roads", false);
    ASSERT_NE(roads, nullptr);
    EXPECT_EQ(Keys(roads), (std::vector<std::string>{"R1", "R2", "R3", "R4"}));
    roads->GetEntitiesAt(TDPoint{52.5, 2.5}, 0.1, 0.1, hits, false, false, false);
    EXPECT_EQ(Ids(hits), std::vector<int64_t>{4});

    TProject* original = OpenOlder();
    EXPECT_EQ(Keys(original->GeoFeatures()->GetByName("Roads", false)),
              (std::vector<std::string>{"R1", "R2", "R3", "R4"}));
}

// A project saved as ".wjp" keeps its stream in the ".wjp" file and its stores in the indexed
// files beside it (stream 0 of each the directory); it opens, saves in place and goes back to
// the paged form with its entities, keys and grid.
TEST_F(StoreDirectoriesTest, AProjectSavedAsWJPKeepsItsStoresInTheIndexedFiles) {
    MakeSavedProject();
    const std::string wjp = (FDir / "single.wjp").string();
    ASSERT_TRUE(FOlder[0]->SaveAs(wjp, false));
    EXPECT_TRUE(FOlder[0]->IsWJP());
    CloseOlder(FOlder[0]);
    for (const char* ext : {".ent", ".att", ".idx"}) EXPECT_FALSE(std::filesystem::exists(OlderStoreName(wjp, ext)));
    {
        // The entity directory names Roads; a record of a class the project lacks is added.
        blockfiles::TIndexedFile entities(OlderStoreName(wjp, ".wje"), WJPEntityBlockSize, blockfiles::fmExclusive);
        ASSERT_TRUE(entities.IndexInUse(0));
        entities.SetIndex(0);
        ASSERT_EQ(entities.GetSize(), 8);
        int32_t record[2] = {0, 0};
        ASSERT_EQ(entities.Read(record, 8), 8);
        EXPECT_EQ(record[0], RoadsId);
        record[0] = 17;
        entities.Write(record, 8);
        entities.Flush();
    }
    const auto openWJP = [this](const std::string& path) {
        auto* p = new TProject;
        FOlder.push_back(p);
        EXPECT_TRUE(p->OpenWJP(path));
        return p;
    };
    const auto expectRoads = [](TProject* p, const std::vector<std::string>& keys, TDPoint at, int64_t id) {
        TGeoFeature* roads = p->GeoFeatures()->GetByName("Roads", false);
        ASSERT_NE(roads, nullptr);
        EXPECT_EQ(Keys(roads), keys);
        EXPECT_TRUE(roads->IsIndexed());  // the layout came from the grid store
        TEntities hits;
        roads->GetEntitiesAt(at, 0.1, 0.1, hits, false, false, false);
        EXPECT_EQ(Ids(hits), std::vector<int64_t>{id});
    };
    const std::vector<std::string> three{"R1", "R2", "R3"}, four{"R1", "R2", "R3", "R4"};

    TProject* opened = openWJP(wjp);
    expectRoads(opened, three, TDPoint{22.5, 2.5}, 2);
    // In a ".wjp" project a directory record of an unknown class is ignored.
    EXPECT_EQ(opened->GeoFeatures()->GetGeoFeatureById(17), nullptr);
    TGeoFeature* roads = opened->GeoFeatures()->GetByName("Roads", false);
    ASSERT_NE(roads, nullptr);
    EXPECT_EQ(SaveParts(roads, {{{50, 0}, {55, 5}}}, "R4"), 4);
    ASSERT_TRUE(opened->Save());
    CloseOlder(FOlder.back());
    opened = openWJP(wjp);
    expectRoads(opened, four, TDPoint{52.5, 2.5}, 4);

    // Back to the paged form.
    ASSERT_TRUE(opened->SaveAs(OlderPath("back"), false));
    EXPECT_FALSE(opened->IsWJP());
    CloseOlder(FOlder.back());
    expectRoads(OpenOlder("back"), four, TDPoint{52.5, 2.5}, 4);
}

// Every block keeps its handle through an indexed file, dropped handles and blocks that span
// many of the file's smallest blocks included; only an empty store is filled.
TEST_F(StoreDirectoriesTest, StoresGoThroughIndexedFilesHandleForHandle) {
    std::string name = (FDir / "blocks.sto").string();
    TStorage from(name, 3, blockfiles::fmCreateNew);
    std::vector<std::vector<uint8_t>> blocks{{1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9}, {}, {}, std::vector<uint8_t>(2000)};
    for (size_t i = 0; i < blocks[4].size(); ++i) blocks[4][i] = uint8_t(i * 7);
    for (const auto& bytes : blocks) {
        TStorageStream block(from, -1);
        if (!bytes.empty()) block.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    }
    from.DropHandle(2 * TStorage::HandleStep);
    const std::string indexed = (FDir / "blocks.wja").string();
    {
        blockfiles::TIndexedFile file(indexed, WJPAttributeBlockSize, blockfiles::fmCreateNew);
        WriteIndexedStore(from, file);
    }
    std::string copyName = (FDir / "copy.sto").string();
    TStorage copy(copyName, 3, blockfiles::fmCreateNew);
    blockfiles::TIndexedFile file(indexed, WJPAttributeBlockSize, blockfiles::fmRead);
    ReadIndexedStore(file, copy);
    ASSERT_EQ(copy.HandleCount(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const int32_t handle = i * TStorage::HandleStep;
        ASSERT_EQ(copy.HasHandle(handle), i != 2);
        if (i == 2) continue;
        TStorageStream block(copy, handle);
        std::vector<uint8_t> bytes(size_t(block.GetSize()));
        if (!bytes.empty()) block.ReadBuffer(bytes.data(), int64_t(bytes.size()));
        EXPECT_EQ(bytes, blocks[size_t(i)]);
    }
    EXPECT_THROW(ReadIndexedStore(file, copy), EMapError);
}

TEST_F(StoreDirectoriesTest, EntitiesOfAClassTheProjectFileLostGetAClassOfTheirOwn) {
    MakeSavedProject();
    const int32_t handle = Roads->Entities()->StorageHandle();
    CloseOlder(FOlder[0]);
    {
        // The directory names class 17, which the project file does not hold.
        std::string name = OlderStoreName(OlderPath(), ".ent");
        TStorage raw(name, 3, blockfiles::fmExclusive);
        TStorageStream directory(raw, 0);
        directory.SetSize(0);
        const int32_t record[2] = {17, handle};
        directory.WriteBuffer(record, sizeof record);
        raw.Flush();
    }
    TProject* opened = OpenOlder();
    TGeoFeature* unknown = opened->GeoFeatures()->GetGeoFeatureById(17);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetName(), "Unknown feature class #17");
    EXPECT_EQ(unknown->GetFeatureType(), TFeatureType::ftLines);
    EXPECT_FALSE(unknown->TempFeature());
    EXPECT_EQ(unknown->GetEntityCount(false), 3);
    EXPECT_EQ(opened->GeoFeatures()->GetByName("Roads", false)->GetEntityCount(false), 0);
}

TEST_F(StoreDirectoriesTest, DamagedDirectoriesEndInClearErrors) {
    MakeSavedProject();
    CloseOlder(FOlder[0]);
    {
        std::string name = OlderStoreName(OlderPath(), ".ent");
        TStorage raw(name, 3, blockfiles::fmExclusive);
        TStorageStream directory(raw, 0);
        directory.SetSize(5);  // no whole record
        raw.Flush();
    }
    auto* p = new TProject;
    FOlder.push_back(p);
    EXPECT_THROW(p->OpenMAP(OlderPath()), Exception);
    EXPECT_FALSE(p->IsOpen());
}

// An entity holds its class, so the class can outlive its project; it must then belong to
// none and leave the freed project alone when it goes.
TEST_F(StoreDirectoriesTest, AnEntityThatOutlivesItsProjectLeavesItAlone) {
    TProject* p = NewOlderProject("alone");
    TGeoFeature* roads = p->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
    SaveParts(roads, {{{0, 0}, {5, 5}}}, "R1");
    std::unique_ptr<TEntity> kept(roads->GetEntity(int64_t(1)));
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->Feature(), roads);
    CloseOlder(FOlder.back());
    EXPECT_EQ(kept->Feature()->Project(), nullptr);
    kept.reset();  // the last reference to the class goes here
}

TEST_F(StoreDirectoriesTest, PackingRenumbersAndDropsDeletedAndEmptyEntities) {
    TProject* p = NewOlderProject("packed", 2);
    TGeoFeature* roads = p->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* pictures = p->GeoFeatures()->New("Pictures", TFeatureType::ftPicture, false, nullptr);
    for (int i = 1; i <= 5; ++i) SaveParts(roads, {{{10.0 * i, 0}, {10.0 * i + 5, 5}}}, "K" + std::to_string(i));
    {
        // A frame of two corners, as older files hold it.
        std::unique_ptr<TEntity> photo(pictures->CreateEntity("Photo"));
        photo->PointList()->TCoordList::PutXY(0, 0, 0);
        photo->PointList()->TCoordList::PutXY(4, 3, 0);
        ASSERT_EQ(photo->PointList()->PointCount(), 2);
        photo->Save(true, false, false, true);
    }
    {
        std::unique_ptr<TEntity> second(roads->GetEntity(int64_t(2)));
        second->Delete(true);
    }
    {
        // Entity 4 loses its points in the store (a record without coordinates).
        std::unique_ptr<TEntity> empty(roads->CreateEntity(std::string()));
        ASSERT_EQ(empty->PointList()->PointCount(), 0);
        empty->SetId2(4);
        TStorageStream record(*p->EntityStore(), roads->GetHandle(3));
        record.SetSize(0);
        empty->SaveToStream(record, 2);
    }
    p->GeoFeatures()->PackEntities();
    EXPECT_EQ(Keys(roads), (std::vector<std::string>{"K1", "K3", "K5"}));
    EXPECT_EQ(roads->GetEntityCount(false), 3);
    std::unique_ptr<TEntity> third(roads->GetEntity(int64_t(3)));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->StoredId(), 3);
    EXPECT_EQ(third->GetBoundsRect(), TDRect(50, 0, 55, 5));
    EXPECT_EQ(roads->GetIdFromKey("K5"), 3);
    std::unique_ptr<TEntity> photo(pictures->GetEntity(int64_t(1)));
    ASSERT_NE(photo, nullptr);
    // The four corners as a closed ring (area lists keep the closing point).
    const std::vector<TDPoint> corners{{0, 3}, {0, 0}, {4, 0}, {4, 3}, {0, 3}};
    ASSERT_EQ(photo->PointList()->PointCount(), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(photo->PointList()->GetPoint(i), corners[size_t(i)]) << i;
    EXPECT_FALSE(p->Compacting());
    EXPECT_DOUBLE_EQ(p->MapVersion(), 2.5);  // raised, still a project of the older store
    EXPECT_FALSE(std::filesystem::exists(OlderStoreName(OlderPath("packed"), ".pak")));

    // The packed stores are the project's: saved and opened again they hold the same.
    ASSERT_TRUE(p->Save());
    CloseOlder(FOlder.back());
    TProject* opened = OpenOlder("packed");
    EXPECT_EQ(Keys(opened->GeoFeatures()->GetByName("Roads", false)), (std::vector<std::string>{"K1", "K3", "K5"}));
}

TEST_F(StoreDirectoriesTest, RegeneratedIndexesFindTheEntitiesAgain) {
    for (double version : {3.0, 1.5}) {
        TProject* p = NewOlderProject("regen" + std::to_string(int(version)), version);
        TGeoFeature* roads = p->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
        TGeoFeature* group = p->GeoFeatures()->NewGroup("Group", false);
        EXPECT_TRUE(group->IsIndexed());  // no child class to wait for
        for (int i = 0; i < 40; ++i) {
            std::unique_ptr<TEntity> e(roads->CreateEntity("L" + std::to_string(i)));
            e->PointList()->BeginPart();
            e->PointList()->PutXY(i, 0, 0);
            e->PointList()->PutXY(i + 0.5, 1, 0);
            e->PointList()->EndPart();
            e->Save(true, false, false, true);  // saved, not indexed
        }
        EXPECT_FALSE(roads->IsIndexed());
        p->GeoFeatures()->RegenIndexes();
        EXPECT_TRUE(roads->IsIndexed()) << version;
        TEntities hits;
        roads->GetEntitiesAt(TDPoint{7.25, 0.5}, 0.05, 0.05, hits, false, false, false);
        EXPECT_EQ(Ids(hits), std::vector<int64_t>{8}) << version;
        EXPECT_FALSE(std::filesystem::exists(OlderStoreName(p->Location(), ".opt")));

        p->GeoFeatures()->DropGrid();
        EXPECT_FALSE(roads->IsIndexed());
        roads->CreateGridIndex();
        roads->GetEntitiesAt(TDPoint{7.25, 0.5}, 0.05, 0.05, hits, false, false, false);
        EXPECT_EQ(Ids(hits), std::vector<int64_t>{8}) << version;
        roads->RecalcBounds();
        EXPECT_EQ(roads->GetBoundsRect(), TDRect(0, 0, 39.5, 1));
    }
}

TEST_F(StoreDirectoriesTest, EmptyAndVacuumOnBothStores) {
    // Project database: vacuum purges flagged rows on the top level only.
    TGeoFeature* lines = NewClass("Lines", {TFeatureType5::ft5Lines});
    const int64_t kept = SaveLine(lines, {{0, 0}, {1, 1}});
    const int64_t gone = SaveLine(lines, {{2, 2}, {3, 3}});
    {
        std::unique_ptr<TEntity> e(lines->GetEntity(gone));
        e->Delete(true);
    }
    lines->ChildFeatures()->Vacuum();
    EXPECT_EQ(Sql("SELECT Count(*) FROM features;"), "2\n");
    Top()->Vacuum();
    EXPECT_EQ(Sql("SELECT FeatureId FROM features;"), std::to_string(kept) + "\n");
    Top()->Empty();
    EXPECT_EQ(Sql("SELECT Count(*) FROM features;"), "0\n");
    EXPECT_TRUE(lines->IsEmpty());

    // Older store: vacuum does nothing; emptying leaves only the directory blocks.
    MakeSavedProject();
    TProject* older = FOlder.back();
    older->GeoFeatures()->Vacuum();
    EXPECT_EQ(Roads->GetEntityCount(false), 3);
    older->GeoFeatures()->Empty();
    EXPECT_TRUE(Roads->IsEmpty());
    EXPECT_FALSE(Roads->IsIndexed());
    for (TStorage* store : {older->EntityStore(), older->AttributeStore(), older->GridStore()})
        EXPECT_TRUE(store->HasHandle(0));
    EXPECT_EQ(SaveParts(Roads, {{{0, 0}, {1, 1}}}, "New"), 1);
}

}  // namespace
}  // namespace tarvik::features_test

namespace tarvik::features_test {
namespace {

class QueryRegenerationTest : public TOlderProjectTest {
protected:
    void TearDown() override {
        SetFeatureQueryHooks({});
        TOlderProjectTest::TearDown();
    }
};

TEST_F(QueryRegenerationTest, FailingQueriesAreReportedAndTheNextClassFollows) {
    TProject* p = NewOlderProject();
    TGeoFeature* roads = p->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* rivers = p->GeoFeatures()->New("Rivers", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* plain = p->GeoFeatures()->New("Plain", TFeatureType::ftLines, false, nullptr);
    roads->GeoQueries()->Add();
    rivers->GeoQueries()->Add();
    std::vector<std::string> calls;
    TFeatureQueryHooks hooks;
    hooks.RegenQueries = [&calls](TGeoFeature& f, const std::string& changes,
                                  const std::function<void(const std::string&)>& error) {
        calls.push_back(f.GetName() + ":" + changes);
        if (f.GetName() == "Roads") error("no such table");
    };
    SetFeatureQueryHooks(hooks);
    BusyHandler().Errors.clear();
    p->GeoFeatures()->RegenQueries();
    EXPECT_EQ(calls, (std::vector<std::string>{"Roads:", "Rivers:"}));  // a class without queries is left
    EXPECT_EQ(BusyHandler().Errors, std::vector<std::string>{"ERROR: Cannot generate \"" + roads->GetPath() +
                                                             "\". no such table"});
    calls.clear();
    plain->RegenQueries("m_table");
    rivers->RegenQueries("m_table");
    EXPECT_EQ(calls, std::vector<std::string>{"Rivers:m_table"});
}

TEST_F(QueryRegenerationTest, ATemporaryClassWithoutTemporaryStorageCannotIndex) {
    TProject* p = NewOlderProject();
    TGeoFeature* scratch = p->GeoFeatures()->New("Scratch", TFeatureType::ftLines, true, nullptr);
    ASSERT_TRUE(scratch->TempFeature());
    std::unique_ptr<TEntity> e(scratch->CreateEntity(std::string()));
    e->SetId2(1);
    e->PointList()->BeginPart();
    e->PointList()->PutXY(0, 0, 0);
    e->PointList()->PutXY(1, 1, 0);
    e->PointList()->EndPart();
    try {
        e->Index();
        ADD_FAILURE() << "indexed without storage";
    } catch (const EMapError& error) {
        EXPECT_EQ(error.Message(), "Could not create temporary storage");
    }
}

}  // namespace
}  // namespace tarvik::features_test
