/*
 * Loads, empties, deletes and duplicates the classes of the three trees, keeping the class objects
 * and their database rows in step. Data-entry items are built lazily, one collection per profile,
 * and deletions of classes or columns are passed on to the collections already built.
 * Multi-statement work runs in RunInTransaction, and an override wraps its own statements and the
 * inherited call in one transaction so that both succeed or neither does. Link rows go before the
 * rows they are found through, and in-memory state such as the layer or a duplicated class is
 * settled only once the transaction has ended.
 */
#include "projectdb/TarvikClasses.h"

#include "platform/rtl/ScopeGuard.h"
#include "projectdb/DataEntry.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>

namespace tarvik {

// Nil when the connection is of another kind, so a caller has to test the result as RegenQueries
// does.
TTarvikSQLite* TTarvikClass::Database() const { return dynamic_cast<TTarvikSQLite*>(Connection); }

TTarvikClass::TTarvikClass(TSQLClasses* collection) : TSQLClass(collection) {}

TTarvikClass::~TTarvikClass() = default;

// A negative profile shares slot 0. Asking for profile 3 on an empty vector makes slots 0 to 3,
// all nil. The returned reference holds only until a higher profile makes the vector grow.
std::unique_ptr<TAttributeCollection>& TTarvikClass::DataEntrySlot(int32_t profile) {
    const auto slot = static_cast<size_t>(std::max(profile, 0));
    if (FDataEntry.size() < slot + 1) FDataEntry.resize(slot + 1);
    return FDataEntry[slot];
}

TAttributeCollection* TTarvikClass::GetDataEntry(int32_t profile) {
    std::unique_ptr<TAttributeCollection>& slot = DataEntrySlot(profile);
    if (!slot) {
        // The collection enters the slot only after Load succeeds; if Load throws, the slot stays
        // nil and the next call tries again.
        auto items = std::make_unique<TAttributeCollection>(this, std::max(profile, 0));
        items->Load();
        slot = std::move(items);
    }
    return slot.get();
}

// Counting goes through the virtual GetDataEntry, so asking also loads the profile, here and in
// each ancestor visited. The search ends at the root, whose nil ParentClass makes the cast nil.
bool TTarvikClass::HasDataEntry(int32_t profile) {
    if (GetDataEntry(profile)->Count() > 0) return true;
    auto* parent = dynamic_cast<TTarvikClass*>(ParentClass);
    return parent && parent->HasDataEntry(profile);
}

void TTarvikClass::ClassDeleted(int64_t classId) {
    TSQLClass::ClassDeleted(classId);
    // Nil slots are profiles nobody has asked for yet; they hold no items and are passed over
    // rather than loaded.
    for (auto& items : FDataEntry)
        if (items) items->ClassDeleted(classId);
}

void TTarvikClass::ColumnDeleted(int64_t columnId) {
    TSQLClass::ColumnDeleted(columnId);
    for (auto& items : FDataEntry)
        if (items) items->ColumnDeleted(columnId);
}

// Starts at the root rather than at this class, so the result is the same whichever class of the
// tree receives the call. A class with no attribute table, or with one not yet in the database, is
// skipped, but its subclasses are still visited.
void TTarvikClass::DeleteEntity(int64_t entityId) {
    RunInTransaction(*Connection, [&] {
        std::function<void(TSQLClass*)> deleteRows = [&](TSQLClass* c) {
            if (!c->AttributeTable.empty() && Connection->TableExists(c->AttributeTable))
                Connection->ExecuteLogged("DELETE FROM " + QuoteName(c->AttributeTable) + " WHERE " +
                                              QuoteName(c->Key()) + "=?",
                                          {entityId}, c->AttributeTable, entityId);
            TSQLClasses& subs = c->Subclasses();
            for (int i = 0; i < subs.Count(); ++i) deleteRows(subs.GetItem(i));
        };
        deleteRows(RootClass());
    });
}

void TTarvikClass::DeleteEntities(const TStrings& entityIds) {
    RunInTransaction(*Connection, [&] {
        // The call is virtual: a component class also removes the components row, and a feature
        // class goes through DeleteFeature.
        for (int i = 0; i < entityIds.Count(); ++i) DeleteEntity(StrToInt64(entityIds[i]));
    });
}

// Returns nil for a root class, which has no parent to hold the copy. A nil newParent means the
// copy becomes a sibling of this class.
TSQLClass* TTarvikClass::Duplicate(const std::string& newName, TSQLClass* newParent) {
    if (!ParentClass) return nullptr;
    TSQLClass* copy = nullptr;
    TSQLClass* parent = newParent ? newParent : ParentClass;
    // On an exception the transaction is left first, then this takes the half-made class out of
    // its parent. The copy is still nil if the inherited Duplicate itself threw.
    TScopeGuard removeCopy([&] {
        if (copy) parent->Subclasses().Remove(copy);
    });
    RunInTransaction(*Connection, [&] {
        copy = TSQLClass::Duplicate(newName, newParent);
        // All rows are gathered and the cursor closed before the first insert, because the inserts
        // go into the very table being read.
        std::vector<std::vector<TConstArg>> rows;
        {
            auto cursor = Connection->GetCursor(
                "SELECT ClassId, Profile, Grouping, Ordinal, Heading, EntryType, ColumnId, ComponentClassId, "
                "DefaultValue, RememberLast, Required, ReadOnly, Indentation, Appearance, LeadingSpace FROM "
                "m_dataentry WHERE ClassId=" +
                IntToStr(ClassId));
            while (cursor->Fetch()) {
                // The insert's column order: ClassId, Profile, Ordinal, Grouping, Heading, ...
                static const int Order[] = {1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
                // The new class id replaces selected column 0, which is why Order begins at 1.
                // Ordinal and Grouping trade places, so ColumnId ends up at row[6].
                std::vector<TConstArg> row{copy->ClassId};
                for (int column : Order) {
                    // NULL is carried over as a null pointer argument, not as 0 or empty text; the
                    // ColumnId step below recognises it by its Pointer kind.
                    if (cursor->IsNull(column)) {
                        row.emplace_back(nullptr);
                        continue;
                    }
                    const TDBVariant v = cursor->GetVariant(column);
                    if (const auto* i = std::get_if<int64_t>(&v)) row.emplace_back(*i);
                    else if (const auto* d = std::get_if<double>(&v)) row.emplace_back(*d);
                    else row.emplace_back(cursor->GetText(column));
                }
                rows.push_back(std::move(row));
            }
        }
        for (auto& row : rows) {
            // The copy's items refer to the same-named columns of the copy's own table.
            const int64_t columnId = row[6].Kind == TConstArg::TKind::Pointer ? 0 : row[6].IntVal;
            std::string columnName;
            // If an item refers to column 12 named Depth and the copy's table has Depth as column
            // 40, row[6] becomes 40. When the copy's table has no column of that name, the item
            // keeps the id it had.
            if (Connection->SelectText("SELECT ColumnName FROM m_columns WHERE ColumnId=?", columnName, {columnId})) {
                int64_t newId = 0;
                if (Connection->SelectInt64("SELECT ColumnId FROM m_columns WHERE TableName=? AND ColumnName=?", newId,
                                            {copy->AttributeTable, columnName}))
                    row[6] = TConstArg(newId);
            }
            Connection->Execute(
                "INSERT INTO m_dataentry (ClassId, Profile, Ordinal, Grouping, Heading, EntryType, ColumnId, "
                "ComponentClassId, DefaultValue, RememberLast, Required, ReadOnly, Indentation, Appearance, "
                "LeadingSpace) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                row);
        }
    });
    removeCopy.Dismiss();
    return copy;
}

// ---- features ----

void TFeatureClass::Empty() {
    RunInTransaction(*Connection, [&] {
        const TConstArgs id{ClassId};
        Connection->Execute("DELETE FROM photographs_link WHERE FeatureId IN (SELECT FeatureId FROM features WHERE "
                            "FeatureClassId=?)",
                            id);
        Connection->Execute("DELETE FROM documents_link WHERE FeatureId IN (SELECT FeatureId FROM features WHERE "
                            "FeatureClassId=?)",
                            id);
        Connection->Execute("DELETE FROM actions_link WHERE FeatureId IN (SELECT FeatureId FROM features WHERE "
                            "FeatureClassId=?)",
                            id);
        Connection->Execute("DELETE FROM features WHERE FeatureClassId=" + IntToStr(ClassId));
        TTarvikClass::Empty();
    });
    Layer().Empty();
}

// Profiles of 0 and below share slot 0, which here holds the feature-specific collection instead
// of the general one.
TAttributeCollection* TFeatureClass::GetDataEntry(int32_t profile) {
    if (profile > 0) return TTarvikClass::GetDataEntry(profile);
    std::unique_ptr<TAttributeCollection>& slot = DataEntrySlot(0);
    if (!slot) {
        auto items = std::make_unique<TFeatureAttributeCollection>(this);
        items->Load();
        slot = std::move(items);
    }
    return slot.get();
}

// Without a callback nothing happens at all: subclasses are not visited and no redraw is
// requested. Otherwise the class comes before its subclasses, each using its own callback.
void TFeatureClass::RegenQueries(const std::string& changes) {
    if (!DoRegenQueries) return;
    DoRegenQueries(changes);
    TSQLClasses& subs = Subclasses();
    for (int i = 0; i < subs.Count(); ++i) static_cast<TFeatureClass*>(subs.GetItem(i))->RegenQueries(changes);
    if (TTarvikSQLite* db = Database()) db->NeedsRedraw = true;
}

// One class with no allowed types anywhere on the path to the root stops capture for everything
// below it.
bool TFeatureClass::CanCapture() {
    if (FAllowedTypes.Empty()) return false;
    if (!ParentClass) return true;
    return static_cast<TFeatureClass*>(ParentClass)->CanCapture();
}

// A filter of "4" gives "WHERE FeatureClassId=4" and "4,7" gives "WHERE FeatureClassId IN (4,7)".
// An empty filter gives no clause, and the text has no leading space for the caller to rely on.
std::string TFeatureClass::GetSubWHERE() {
    const std::string filter = GetSubFilter();
    if (filter.empty()) return filter;
    if (filter.find(',') != std::string::npos) return "WHERE FeatureClassId IN (" + filter + ")";
    return "WHERE FeatureClassId=" + filter;
}

// ---- components and actions ----

void TComponentClass::Empty() {
    RunInTransaction(*Connection, [&] {
        if (ParentClass)
            Connection->Execute("DELETE FROM components WHERE ComponentClassId=" + IntToStr(ClassId));
        else
            Connection->Execute("DELETE FROM components");
        TTarvikClass::Empty();
    });
}

void TComponentClass::DeleteEntity(int64_t entityId) {
    RunInTransaction(*Connection, [&] {
        // The component's own row and its attribute rows share one transaction, so neither is left
        // without the other.
        Connection->ExecuteLogged("DELETE FROM components WHERE ComponentId=?", {entityId}, "components", entityId);
        TTarvikClass::DeleteEntity(entityId);
    });
}

// As with features, the links of a subclass are found through actions and must go first. The root
// needs no filter and clears both tables whole.
void TActionClass::Empty() {
    RunInTransaction(*Connection, [&] {
        if (ParentClass) {
            const std::string id = IntToStr(ClassId);
            Connection->Execute("DELETE FROM actions_link WHERE ActionId IN (SELECT ActionId FROM actions WHERE "
                                "ActionClassId=" + id + ")");
            Connection->Execute("DELETE FROM actions WHERE ActionClassId=" + id);
        } else {
            Connection->Execute("DELETE FROM actions_link");
            Connection->Execute("DELETE FROM actions");
        }
        TTarvikClass::Empty();
    });
}

}  // namespace tarvik
