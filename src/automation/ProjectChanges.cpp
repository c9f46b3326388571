#include "automation/ProjectChanges.h"

#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <map>
#include <set>
#include <tuple>

namespace tarvik::automation {

namespace {

// What a class's live rows come to: their number, the sum of their ids and their newest
// change. A statement that deletes, adds or re-stamps rows of the class changes it.
using TClassPrint = std::tuple<int64_t, double, int64_t>;
using TClassPrints = std::map<int64_t, TClassPrint>;

TClassPrints ClassPrints(TTarvikSQLite& Db) {
    TClassPrints prints;
    auto cursor = Db.GetCursor(
        "SELECT FeatureClassId, count(*), total(FeatureId), max(RevisionId) FROM features WHERE Deleted IS NULL "
        "GROUP BY FeatureClassId");
    while (cursor->Fetch())
        prints[cursor->GetInt64(0)] =
            TClassPrint{cursor->GetInt64(1), cursor->GetFloat(2), cursor->IsNull(3) ? 0 : cursor->GetInt64(3)};
    return prints;
}

// The index and the queries of every class whose rows differ from Before are made again from
// the rows; the map is drawn again in any case.
void FollowTheRows(TTarvikSQLite& Db, const TClassPrints* Before) {
    Db.NeedsRedraw = true;
    if (!Before || !Db.RootFeatureClass) return;
    const TClassPrints after = ClassPrints(Db);
    std::set<int64_t> changed;
    for (const auto& [id, print] : after) {
        const auto was = Before->find(id);
        if (was == Before->end() || was->second != print) changed.insert(id);
    }
    for (const auto& [id, print] : *Before)
        if (!after.count(id)) changed.insert(id);
    for (int64_t id : changed) {
        TFeatureClass* cls = Db.RootFeatureClass->FindSubclass(int32_t(id));
        if (!cls) continue;
        cls->RegenIndex(true);
        cls->RegenQueries(std::string());
    }
}

// After a unit of entity changes rolled back: the rows are as they were, but the indexes took
// the entities' changes as they went (an entity taken out of its class's index and its
// queries, the index brought up to the rows of the transaction). They are made again from the
// rows, as after a damaged index.
void RebuildIndexes(TTarvikSQLite& Db) {
    Db.RebuildRTree(true);
    if (Db.RootFeatureClass) Db.RootFeatureClass->RegenQueries(std::string());
}

}  // namespace

void RunAsOneChange(TProject* Project, TRowChanges Changes, const std::function<void()>& Work) {
    TMapDatabase* store = Project ? Project->ProjectDB() : nullptr;
    auto* db = store ? dynamic_cast<TTarvikSQLite*>(store->SQLConnection()) : nullptr;
    if (!db || !db->Connected) {
        Work();
        return;
    }
    // Inside the caller's transaction its end decides, and the rows are followed then.
    if (db->InTransaction()) {
        RunInTransaction(*db, Work);
        return;
    }
    TClassPrints before;
    const bool byStatements = Changes == TRowChanges::rcByStatements;
    if (byStatements) before = ClassPrints(*db);
    const int64_t changesBefore = db->TotalChanges();
    try {
        RunInTransaction(*db, Work);
    } catch (...) {
        if (!byStatements && db->TotalChanges() != changesBefore) RebuildIndexes(*db);
        FollowTheRows(*db, nullptr);
        throw;
    }
    FollowTheRows(*db, byStatements ? &before : nullptr);
}

}  // namespace tarvik::automation
