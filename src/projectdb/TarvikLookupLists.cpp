/*
 * Keeps the tree of lookup lists in memory in step with m_lookuplists and m_lookupvalues. Load
 * builds the tree without values; FindList then finds a list at any depth and has ReloadList read
 * its values again once they are older than ValueLifetime. The editing methods change both the
 * objects and the rows, and where a new object's insert fails the object is taken out again.
 * Columns hold direct pointers to lists, so Load and DeleteList clear those pointers before lists
 * go away. ParentId 0 marks a top-level list throughout.
 */
#include "projectdb/TarvikLookupLists.h"

#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikSQLResult.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace tarvik {

namespace tarviklookups_detail {

// Bounds the rereading in Load: a row whose parent never turns up would otherwise ask for another
// pass for ever. Lists still without a loaded parent after the last pass stay out of the tree.
constexpr int MaxLoadPasses = 6;

// Ids 3, 8 and 12 give "3,8,12". No ids give empty text, so DeleteList calls it only with at least
// one id.
std::string JoinIds(const std::vector<int64_t>& ids) {
    std::string text;
    for (int64_t id : ids) text += (text.empty() ? "" : ",") + IntToStr(id);
    return text;
}

}  // namespace tarviklookups_detail

// Climbs from a collection to the list that owns it, then to the collection holding that list,
// until there is no parent list. It also stops below a collection of another type.
TTarvikLookupLists* TTarvikLookupLists::Root() {
    TTarvikLookupLists* root = this;
    while (root->ParentList && root->ParentList->Collection()) {
        auto* up = dynamic_cast<TTarvikLookupLists*>(root->ParentList->Collection());
        if (!up) break;
        root = up;
    }
    return root;
}

// Looks through this collection's own lists first, then goes down into each list's children in
// turn. It reads nothing from the database and refreshes nothing.
TLookupList* TTarvikLookupLists::FindLoaded(int32_t listId) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->ListId == listId) return GetItem(i);
    for (int i = 0; i < Count(); ++i) {
        auto* children = dynamic_cast<TTarvikLookupLists*>(&GetItem(i)->ChildLists());
        if (TLookupList* found = children ? children->FindLoaded(listId) : nullptr) return found;
    }
    return nullptr;
}

// Nil when the list is not loaded. The values may be replaced during this call, so a TLookupValue
// pointer obtained earlier should not be used after it.
TLookupList* TTarvikLookupLists::FindList(int32_t listId) {
    TLookupList* list = FindLoaded(listId);
    if (list && DbNow() - list->LastLoad > ValueLifetime) ReloadList(list);
    return list;
}

// Visits the registered columns and then the columns of every table. A column found in both is
// visited twice, so an action has to give the same result when repeated.
void TTarvikLookupLists::ForEachColumn(const std::function<void(TSQLColumn&)>& action) {
    for (TSQLColumn* c : Connection->ColumnRegistry()) action(*c);
    TSQLTables& tables = Connection->Tables();
    for (int t = 0; t < tables.Count(); ++t) {
        TSQLTableColumns& columns = *tables.GetItem(t)->Columns;
        for (int i = 0; i < columns.Count(); ++i) action(*columns[i]);
    }
}

// Only the pointer is cleared; LookupListId stays, so the column still knows which list it belongs
// to.
void TTarvikLookupLists::ForgetColumnLists() {
    ForEachColumn([](TSQLColumn& c) { c.LookupList = nullptr; });
}

// Rows without a parent go into this very collection, so the call belongs on the root one. Column
// pointers are dropped before Clear, or they would outlast the lists they point to.
void TTarvikLookupLists::Load() {
    using namespace tarviklookups_detail;
    ForgetColumnLists();
    Clear();
    auto cursor = Connection->GetCursor(
        "SELECT LookupListId, ParentId, ListName, SourceSQL, AllowAdd, Hidden, DisplayFormat FROM m_lookuplists "
        "ORDER BY ParentId, ListName");
    // Say list 9 is top-level, 5 is under 9 and 7 is under 5. Ordered by parent, the first pass
    // adds 9, skips 7 because 5 is not loaded yet, then adds 5 under 9. The second pass finds 9
    // and 5 present, adds 7, and ends the loop.
    for (int pass = 0; pass < MaxLoadPasses; ++pass) {
        if (pass > 0) cursor->Reset();
        bool another = false, first = true;
        int64_t parentId = 0;
        TTarvikLookupLists* target = nullptr;
        while (cursor->Fetch()) {
            const int64_t rowParent = cursor->IsNull(1) ? 0 : cursor->GetInt64(1);
            // Rows of one parent are adjacent, so the target is looked up once per group. The
            // first flag is needed because parentId starts at 0, the same value top-level rows
            // have; without it their target would stay nil.
            if (first || rowParent != parentId) {
                first = false;
                parentId = rowParent;
                if (parentId == 0) {
                    target = this;
                } else {
                    TLookupList* parent = FindLoaded(static_cast<int32_t>(parentId));
                    target = parent ? dynamic_cast<TTarvikLookupLists*>(&parent->ChildLists()) : nullptr;
                    // The parent comes later in the order: its children wait for the next pass.
                    if (!parent) another = true;
                }
            }
            if (!target) continue;
            const int32_t id = cursor->GetInteger(0);
            bool present = false;
            // Each pass reads all rows again, so lists added by an earlier pass have to be
            // recognised here.
            for (int i = 0; i < target->Count() && !present; ++i) present = target->GetItem(i)->ListId == id;
            if (present) continue;
            TLookupList* list = target->AddList();
            list->ListId = id;
            list->ListName = cursor->GetText(2);
            list->SourceSQL = cursor->IsNull(3) ? std::string() : cursor->GetText(3);
            // Adding is allowed only for lists kept in m_lookupvalues; the flag is ignored when a
            // statement supplies the values.
            list->AllowAdd = list->SourceSQL.empty() && cursor->GetBoolean(4);
            list->Hidden = cursor->GetBoolean(5);
            list->DisplayFormat = cursor->GetText(6);
        }
        if (!another) break;
    }
}

// Lists with child lists are left untouched, LastLoad included. For the others the values come
// from the list's own SQL or, without any, from m_lookupvalues.
void TTarvikLookupLists::ReloadList(TLookupList* list) {
    if (!list || list->ChildLists().Count() > 0) return;
    TLookupValues& values = list->Values();
    // The values are read into the objects already there, in order, and the surplus goes:
    // a list read again every few seconds does not free and allocate all its values anew.
    int count = 0;
    // With 10 values in memory and 7 rows read, the first 7 objects are refilled and the last 3
    // trimmed; with 12 rows, 2 are added. A kept TLookupValue pointer can therefore hold another
    // row's value after a reload. The fields cleared here are those the SQL branch does not always
    // set; DisplayValue is set by every reader.
    auto next = [&]() -> TLookupValue* {
        TLookupValue* v = count < values.Count() ? values[count] : values.Add();
        ++count;
        v->ValueId = 0;
        v->LookupValue.clear();
        v->Hidden = false;
        return v;
    };
    // Also when reading fails: the list holds what was read, never stale values after it.
    TScopeGuard trim([&] { values.Truncate(count); });
    if (!list->SourceSQL.empty()) {
        try {
            auto cursor = Connection->GetCursor(list->SourceSQL);
            const auto& entered = CurrentFieldValues();
            // Parameters are matched by name to the current field values, so a list can depend on
            // what has been entered so far. A parameter with no matching field is left unset.
            for (int i = 0; i < cursor->ParamCount(); ++i) {
                auto it = entered.find(cursor->Params().GetItem(i)->Name);
                if (it != entered.end()) cursor->SetText(i, it->second);
            }
            // With two or more columns the first is the id and the second the text shown. A single
            // column is the text, and ValueId stays 0.
            const bool withIds = cursor->ColumnCount() >= 2;
            while (cursor->Fetch()) {
                TLookupValue* v = next();
                if (withIds) {
                    v->ValueId = cursor->GetInt64(0);
                    v->DisplayValue = cursor->GetText(1);
                } else {
                    v->DisplayValue = cursor->GetText(0);
                }
            }
        } catch (const Exception& e) {
            // The list's own statement is the user's: its error is shown, the values read so
            // far stay, and the entry screen goes on.
            ShowMessage(e.Message());
        }
    } else {
        auto cursor = Connection->GetCursor(
            "SELECT ValueId, StoredCode, DisplayValue, Hidden FROM m_lookupvalues WHERE LookupListId=? ORDER BY "
            "DisplayOrdinal",
            {list->ListId});
        while (cursor->Fetch()) {
            TLookupValue* v = next();
            v->ValueId = cursor->GetInt64(0);
            v->LookupValue = cursor->GetText(1);
            v->DisplayValue = cursor->GetText(2);
            v->Hidden = cursor->GetBoolean(3);
        }
    }
    // Also reached after an error in the list's own SQL, so a failing statement is not run again,
    // nor its message shown, until ValueLifetime has passed. An error reading m_lookupvalues
    // leaves by exception instead, and the next FindList tries again.
    list->LastLoad = DbNow();
}

// Only the parent and name are stored here; the other settings reach the row through SaveList. The
// row takes its name from the new object rather than from the argument.
TLookupList* TTarvikLookupLists::NewList(const std::string& name) {
    TLookupList* list = TSQLLookupLists::NewList(name);
    const int32_t parentId = ParentList ? ParentList->ListId : 0;
    try {
        Connection->Execute("INSERT INTO m_lookuplists (ParentId, ListName) VALUES (?, ?)",
                            {parentId, TTextParam(list->ListName)});
    } catch (...) {
        // The base version is named explicitly: this class's own DeleteList would run SQL for a
        // list that has no row.
        TLookupLists::DeleteList(list);
        throw;
    }
    // Has to follow the insert directly, since another insert on the connection would change the
    // id returned.
    list->ListId = static_cast<int32_t>(Connection->GetLastInsertId());
    return list;
}

// A list without a row is passed over silently, not inserted. The parent is not written here;
// ChangeParent looks after that.
void TTarvikLookupLists::SaveList(TLookupList* list) {
    auto result = Connection->GetSQLResult(
        "SELECT LookupListId, ListName, SourceSQL, AllowAdd, Hidden, DisplayFormat FROM m_lookuplists WHERE "
        "LookupListId=" +
        IntToStr(list->ListId));
    if (result->RowCount == 0) return;
    result->SetText(0, "ListName", list->ListName);
    // Stored as NULL, which Load turns back into empty text, the sign that the values live in
    // m_lookupvalues.
    if (list->SourceSQL.empty())
        result->SetNull(0, result->GetColumnIndex("SourceSQL"));
    else
        result->SetText(0, "SourceSQL", list->SourceSQL);
    result->SetBoolean(0, "AllowAdd", list->AllowAdd);
    result->SetBoolean(0, "Hidden", list->Hidden);
    result->SetText(0, "DisplayFormat", list->DisplayFormat);
    result->PostChanges();
}

void TTarvikLookupLists::RenameList(TLookupList* list, const std::string& newName) {
    if (list->ListName == newName) return;
    // The row changes first, so a failed update leaves the object with its old name.
    Connection->Execute("UPDATE m_lookuplists SET ListName=? WHERE LookupListId=?", {TTextParam(newName), list->ListId});
    list->ListName = newName;
}

// Descendants are collected from the table, not from memory, so lists that were never loaded go
// too. The list pointer must not be used afterwards.
void TTarvikLookupLists::DeleteList(TLookupList* list) {
    using namespace tarviklookups_detail;
    if (!list) return;
    std::vector<int64_t> ids{list->ListId};
    RunInTransaction(*Connection, [&] {
        std::vector<int64_t> level = Connection->SelectInt64Array(
            "SELECT LookupListId FROM m_lookuplists WHERE ParentId=?", {list->ListId});
        // For list 4 with children 6 and 7, and 9 under 7, the levels are 6,7 and then 9, giving
        // ids 4,6,7,9; the empty level after that ends the loop.
        while (!level.empty()) {
            ids.insert(ids.end(), level.begin(), level.end());
            level = Connection->SelectInt64Array("SELECT LookupListId FROM m_lookuplists WHERE ParentId IN (" +
                                                 JoinIds(level) + ")");
        }
        const std::string all = JoinIds(ids);
        Connection->Execute("UPDATE m_columns SET LookupListId=NULL WHERE LookupListId IN (" + all + ")");
        Connection->Execute("DELETE FROM m_lookupvalues WHERE LookupListId IN (" + all + ")");
        Connection->Execute("DELETE FROM m_lookuplists WHERE LookupListId IN (" + all + ")");
    });
    // Runs after the transaction, so a failed delete leaves the columns as they were. Every column
    // drops its pointer, but only those using a deleted list lose their LookupListId.
    ForEachColumn([&](TSQLColumn& c) {
        if (std::find(ids.begin(), ids.end(), c.LookupListId) != ids.end()) c.LookupListId = 0;
        c.LookupList = nullptr;
    });
    TSQLLookupLists::DeleteList(list);
}

// A nil parent moves the list to the top level. For a list already there nothing moves in memory,
// and 0 is simply written again.
void TTarvikLookupLists::ChangeParent(TLookupList* list, TLookupList* parent) {
    if (!list) return;
    if (parent) {
        TSQLLookupLists::ChangeParent(list, parent);
        // The inherited method shows a refusal only by leaving the parent unchanged; returning
        // here keeps the table in agreement with memory.
        if (list->ParentList() != parent) return;  // a list cannot move below itself
    } else if (list->ParentList()) {
        auto* owner = dynamic_cast<TTarvikLookupLists*>(list->Collection());
        if (!owner) return;
        // Top-level lists belong to the root collection, whichever collection this call was made
        // on.
        Root()->Adopt(owner->Extract(list));
    }
    Connection->Execute("UPDATE m_lookuplists SET ParentId=? WHERE LookupListId=?",
                        {parent ? parent->ListId : 0, list->ListId});
}

// The value must already be in its list, because both the list id and the ordinal are taken from
// its place there.
void TTarvikLookupLists::InsertValueRow(TLookupValue* value) {
    Connection->Execute(
        "INSERT INTO m_lookupvalues (LookupListId, StoredCode, DisplayValue, DisplayOrdinal, Hidden) VALUES (?, ?, "
        "?, ?, ?)",
        {value->ListId(), TTextParam(value->LookupValue), TTextParam(value->DisplayValue), value->Index(),
         value->Hidden});
    value->ValueId = Connection->GetLastInsertId();
}

// The value joins the list before its row is written, since the insert needs its position. If the
// insert fails it is removed again, so memory keeps no value without a row.
TLookupValue* TTarvikLookupLists::NewValue(TLookupList* list, const std::string& displayName,
                                           const std::string& storedCode) {
    TLookupValue* value = TSQLLookupLists::NewValue(list, displayName, storedCode);
    try {
        InsertValueRow(value);
    } catch (...) {
        list->Values().Remove(value);
        throw;
    }
    return value;
}

void TTarvikLookupLists::SaveValue(TLookupValue* value) {
    RunInTransaction(*Connection, [&] {
        auto result = Connection->GetSQLResult(
            "SELECT ValueId, StoredCode, DisplayValue, DisplayOrdinal, Hidden FROM m_lookupvalues WHERE ValueId=?",
            {value->ValueId}, -1);
        if (auto* logged = dynamic_cast<TTarvikSQLResult*>(result.get())) logged->SkipLog = true;
        // Leaves before any ordinal is shifted, so a value without a row does not disturb its
        // neighbours.
        if (result->RowCount == 0) return;
        result->SetText(0, "StoredCode", value->LookupValue);
        result->SetText(0, "DisplayValue", value->DisplayValue);
        const int32_t stored = result->GetInteger(0, "DisplayOrdinal");
        const int32_t position = value->Index();
        const int64_t listId = value->ListId();
        // Moving a value from 5 to 2 raises ordinals 2, 3 and 4 by one; moving it from 2 to 5
        // lowers 3, 4 and 5 by one. Either way the freed place closes and the new one opens. The
        // value's own row is excluded and gets its position below.
        if (position < stored)
            Connection->Execute("UPDATE m_lookupvalues SET DisplayOrdinal=DisplayOrdinal+1 WHERE LookupListId=? AND "
                                "DisplayOrdinal>=? AND DisplayOrdinal<? AND ValueId<>?",
                                {listId, position, stored, value->ValueId});
        else if (stored < position)
            Connection->Execute("UPDATE m_lookupvalues SET DisplayOrdinal=DisplayOrdinal-1 WHERE LookupListId=? AND "
                                "DisplayOrdinal>? AND DisplayOrdinal<=? AND ValueId<>?",
                                {listId, stored, position, value->ValueId});
        if (position != stored) result->SetInteger(0, "DisplayOrdinal", position);
        result->SetBoolean(0, "Hidden", value->Hidden);
        result->PostChanges();
    });
}

// Every value gets its place in memory as its ordinal, so no shifting as in SaveValue is needed.
// Rows whose value is no longer in memory are not deleted here.
void TTarvikLookupLists::SaveValues(TLookupList* list) {
    RunInTransaction(*Connection, [&] {
        auto result = Connection->GetSQLResult(
            "SELECT ValueId, StoredCode, DisplayValue, DisplayOrdinal, Hidden FROM m_lookupvalues WHERE LookupListId=" +
            IntToStr(list->ListId));
        // Rows by id: a long list is saved in one pass, not one search per value.
        std::unordered_map<int64_t, int64_t> rows;
        for (int64_t row = 0; row < result->RowCount; ++row) rows.emplace(result->GetInt64(row, 0), row);
        TLookupValues& values = list->Values();
        for (int i = 0; i < values.Count(); ++i) {
            TLookupValue* value = values[i];
            // Id 0 means the value was never stored. An id whose row has gone from this list is
            // treated the same way and gets a new row and a new id.
            const auto found = value->ValueId != 0 ? rows.find(value->ValueId) : rows.end();
            const int64_t row = found != rows.end() ? found->second : -1;
            if (row < 0) {
                // A value without a row gets one in this list, and keeps its id from now on.
                InsertValueRow(value);
                continue;
            }
            result->SetText(row, "StoredCode", value->LookupValue);
            result->SetText(row, "DisplayValue", value->DisplayValue);
            result->SetInteger(row, "DisplayOrdinal", i);
            result->SetBoolean(row, "Hidden", value->Hidden);
        }
        result->PostChanges();
    });
}

// Removes the row alone: the object in memory is not touched, and later ordinals keep a gap, which
// does not alter their order.
void TTarvikLookupLists::DeleteValue(TLookupValue* value) {
    Connection->Execute("DELETE FROM m_lookupvalues WHERE ValueId=" + IntToStr(value->ValueId));
}

}  // namespace tarvik
