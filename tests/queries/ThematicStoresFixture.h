// One set of rows in both stores: a class kept in the project database ("Roads", lines, the
// attributes in its attribute table) and a class of the older page store ("OldRoads", the same
// lines under the keys K0, K1, ..., its rows in the linked table "old_rows" of the project
// database, keyed by "key"). The older class's entity and attribute records are written by our
// own store writer into "older.sto" of the test's folder: no outside tool writes that format.
// Queries of the same kind over both must file the same keys under the same names.
#pragma once

#include "data/SQLConnection.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/EntityAttributes.h"
#include "features/EntityHandles.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "core/BlockFiles.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapInterface.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/Storage.h"
#include "symbology/GeoQueries.h"

#include "features/FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvik::thematic_test {

using TMembers = std::map<std::string, std::set<std::string>>;

// One attribute row; a null text is no value, a missing row is no row at all.
struct TRow {
    const char* Kind = nullptr;
    const char* Kind2 = nullptr;
    std::optional<double> Lanes;
    bool HasRow = true;
};

// An entity without a row in either store.
inline const TRow NoRow{nullptr, nullptr, std::nullopt, false};

class TThematicStoresTest : public features_test::TFeatureProjectTest {
protected:
    void TearDown() override {
        FOld = nullptr;
        TFeatureProjectTest::TearDown();
        FStore.reset();
    }

    TTarvikSQLite& Db() { return *Project->GeoFeatures()->GetItem(0)->ProjectDatabase(); }

    // Both classes with one entity per row (lines, or points with Points), and the rows.
    void MakeBoth(const std::vector<TRow>& Rows, bool Points = false) {
        FRows = Rows;
        FNew = NewClass("Roads", {Points ? TFeatureType5::ft5Points : TFeatureType5::ft5Lines});
        TTarvikSQLite& db = *FNew->ProjectDatabase();
        const std::string attributes = db.QuoteIdent(FNew->AttributeTable()->TableName, true);
        for (const char* column : {"kind TEXT", "kind2 TEXT", "lanes NUMERIC", "a NUMERIC", "b NUMERIC", "c NUMERIC"})
            db.Execute("ALTER TABLE " + attributes + " ADD COLUMN " + column);
        db.Execute("CREATE TABLE old_rows (key TEXT, kind TEXT, kind2 TEXT, lanes NUMERIC, a NUMERIC, b NUMERIC, c NUMERIC)");

        // Made without a database class, as the classes of an older project are.
        FOld = Top()->Add();
        FOld->SetName("OldRoads");
        FOld->SetFeatureType(Points ? TFeatureType::ftSymbol : TFeatureType::ftLines);
        ASSERT_LE(FOld->FeatureClassId(), 0);
        std::string storeFile = (FDir / "older.sto").string();
        FStore = std::make_unique<TStorage>(storeFile, 5.1, blockfiles::fmCreateNew);
        TStorageStream directory(*FStore, -1);  // handle 0 is the directory, never a record
        auto attributesOld = std::make_unique<TEntityAttributes>(FOld, *FStore, 5.1);
        attributesOld->Add("Key", true, true);
        FOld->AttachOlderStore(std::make_unique<TEntityHandles>(FOld, *FStore, 5.1), std::move(attributesOld));
        FOldTable = FOld->DetailTables()->New("Rows");
        FOldTable->SetTableName("old_rows");
        FOldTable->SetKeyField("key");
        FOldTable->SetIndexFieldNames("key");

        for (size_t i = 0; i < Rows.size(); ++i) {
            const std::string key = "K" + IntToStr(int64_t(i));
            const double y = double(i) * 10;
            const int64_t id = Points ? SavePoint(FNew, {0, y}, key) : SaveLine(FNew, {{0, y}, {100, y}}, key);
            FNewIds.push_back(id);
            FOldIds.push_back(Points ? SavePoint(FOld, {0, y}, key) : SaveLine(FOld, {{0, y}, {100, y}}, key));
            if (!Rows[i].HasRow) continue;
            auto text = [](const char* s) { return s ? TConstArg(s) : TConstArg(nullptr); };
            const TConstArg lanes = Rows[i].Lanes ? TConstArg(*Rows[i].Lanes) : TConstArg(nullptr);
            db.Execute("INSERT OR REPLACE INTO " + attributes + " (FeatureId, kind, kind2, lanes) VALUES (?, ?, ?, ?)",
                       {id, text(Rows[i].Kind), text(Rows[i].Kind2), lanes});
            db.Execute("INSERT INTO old_rows (key, kind, kind2, lanes) VALUES (?, ?, ?, ?)",
                       {key, text(Rows[i].Kind), text(Rows[i].Kind2), lanes});
        }
    }
    int64_t SavePoint(TGeoFeature* F, const TDPoint& P, const std::string& Key) {
        std::unique_ptr<TEntity> e(F->CreateEntity(Key));
        auto* list = dynamic_cast<TSymbolCoordList*>(e->PointList());
        EXPECT_NE(list, nullptr);
        if (!list) return 0;
        list->PutSymbolXY(P.X, P.Y, 0);
        e->Save(true, false, true, true);
        return F == FOld ? e->StoredId() : e->GetId();
    }
    int64_t SaveLine(TGeoFeature* F, const std::vector<TDPoint>& Points, const std::string& Key) {
        if (F != FOld) return TFeatureProjectTest::SaveLine(F, Points, Key);
        std::unique_ptr<TEntity> e(F->CreateEntity(Key));
        auto* list = dynamic_cast<TLinesCoordList*>(e->PointList());
        EXPECT_NE(list, nullptr);
        if (!list) return 0;
        list->BeginPart();
        for (const TDPoint& p : Points) list->PutXY(p.X, p.Y, 0);
        list->EndPart();
        e->Save(true, false, true, true);
        return e->StoredId();
    }

    // A query of Kind over a store: the database class through its attribute table, the older
    // class through "old_rows".
    TGeoQuery* NewQuery(bool Older, TQueryType Kind, const std::string& Field, const std::string& Name = "Q") {
        TGeoFeature* f = Older ? FOld : FNew;
        TGeoQuery* q = f->GeoQueries()->Add();
        q->SetQueryType(Kind);
        q->SetGroupTable(Older ? FOldTable : FNew->AttributeTable());
        q->SetGroupField(Field);
        q->SetName(Name);
        return q;
    }

    // The keys a query's own result holds, in either store.
    std::set<std::string> Keys(TGeoQuery& Q) {
        std::set<std::string> keys;
        const bool older = Q.GetGeoFeature() == FOld;
        const std::vector<int64_t>& ids = older ? FOldIds : FNewIds;
        TEntities held;
        if (older) Q.AddEntities(held);
        for (size_t r = 0; r < ids.size(); ++r) {
            const bool in = older ? held.Contains(FOld, ids[r])
                                  : Q.TarvikTheme() && Q.TarvikTheme()->Layer().ContainsFeature(ids[r]);
            if (in) keys.insert("K" + IntToStr(int64_t(r)));
        }
        return keys;
    }
    // Child name (with "/" and the grandchild's for two levels) to keys.
    TMembers Members(TGeoQuery& Q, const std::string& Prefix = std::string()) {
        TMembers members;
        for (int i = 0; i < Q.ChildQueries()->Count(); ++i) {
            TGeoQuery* child = Q.ChildQueries()->GetItem(i);
            const std::string name = Prefix + child->GetName();
            if (child->ChildQueries()->Count() > 0) {
                TMembers below = Members(*child, name + "/");
                members.insert(below.begin(), below.end());
            } else {
                members[name] = Keys(*child);
            }
        }
        return members;
    }
    std::vector<std::string> ChildNames(TGeoQuery& Q) {
        std::vector<std::string> names;
        for (int i = 0; i < Q.ChildQueries()->Count(); ++i) names.push_back(Q.ChildQueries()->GetItem(i)->GetName());
        return names;
    }

    std::vector<TRow> FRows;
    TGeoFeature* FNew = nullptr;
    TGeoFeature* FOld = nullptr;
    TMapTable* FOldTable = nullptr;
    std::vector<int64_t> FNewIds, FOldIds;
    std::unique_ptr<TStorage> FStore;
};

}  // namespace tarvik::thematic_test
