/*
 * Loads the labels of one field of a feature class into memory and keeps them per field name until
 * cleared. GetMemLabels answers from its cache when it can. Otherwise it takes one of two routes:
 * a direct query when the field's table has a FeatureId column, or a walk over the rows of a
 * matching detail table, whose keys may first need translating to FeatureIds. Both routes feed
 * AddLabel and report progress and errors through the busy handler.
 */
#include "features/MemLabels.h"

#include "core/Busy.h"
#include "core/StringPool.h"
#include "data/SQLCursor.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "projectdb/TarvikSQLite.h"

namespace tarvik {

void TMemLabels::AddLabel(int64_t Id, const std::string& LabelStr) {
    if (LabelStr.empty()) return;
    FStringLookup[Id] = GlobalStringPool().AddUTF8(LabelStr);
}

std::string TMemLabels::FindLabel(int64_t Id) const {
    auto it = FStringLookup.find(Id);
    return it == FStringLookup.end() ? std::string() : TStringPool::GetString(it->second);
}

namespace {

TMapTable* FindLabelTableIn(TMapTables* Tables, const std::string& LabelField) {
    for (int i = 0; i < Tables->Count(); ++i) {
        TMapTable* table = Tables->GetItem(i);
        // The dot makes the match end at a whole path: "Well." does not fit "Wells.Depth", while
        // "Wells." does.
        const std::string prefix = table->GetPath() + ".";
        if (LabelField.compare(0, prefix.size(), prefix) == 0) return table;
        if (TMapTable* nested = FindLabelTableIn(table->DetailTables(), LabelField)) return nested;
    }
    return nullptr;
}

// Every row of the features table or of a table with a "FeatureId" column.
void LoadColumnLabels(TMemLabels& Labels, TSQLConnection& Connection, const std::string& Table,
                      const std::string& Column, TBusyHandler& Busy) {
    // The names come from display settings: quoted, they name a table and a column and nothing more.
    std::unique_ptr<TSQLCursor> cursor =
        Connection.GetCursor("SELECT FeatureId, " + Connection.QuoteIdent(Column, true) + " FROM " +
                             Connection.QuoteIdent(Table, true) + " ORDER BY FeatureId");
    while (cursor->Fetch()) {
        // An empty text or a repeated id leaves the count unchanged; without this check, such rows
        // following the 1000th label would send the same message again.
        const int before = Labels.Count();
        Labels.AddLabel(cursor->GetInt64(0), cursor->GetText(1));
        if (Labels.Count() != before && Labels.Count() % 1000 == 0)
            Busy.Chat(Format("Loaded %d labels", Labels.Count()), mtTransient);
    }
}

// The rows of a detail table, their keys mapped to FeatureIds through KeyCursor when given.
void LoadTableLabels(TMemLabels& Labels, TMapTable& Table, const std::string& Field, TSQLCursor* KeyCursor,
                     TBusyHandler& Busy) {
    std::unique_ptr<TSQLCursor> rows = Table.GetCursor({Table.IndexFieldNames, Field}, std::string());
    if (!rows) return;
    Table.AddLookups(*rows);
    while (!Busy.Aborted && rows->Fetch()) {
        const int before = Labels.Count();
        if (KeyCursor) {
            // One cursor serves every row, so it is reset before the row's key is bound and run. A
            // key without a match gives no label.
            KeyCursor->Reset();
            KeyCursor->SetText(0, rows->GetText(0));
            if (KeyCursor->Fetch()) Labels.AddLabel(KeyCursor->GetInt64(0), rows->GetDisplayText(1));
        } else {
            Labels.AddLabel(rows->GetInt64(0), rows->GetDisplayText(1));
        }
        if (Labels.Count() != before && Labels.Count() % 10 == 0)
            Busy.Chat(Format("Loaded %d labels", Labels.Count()), mtTransient);
    }
}

bool IsLabelFeatureIdColumn(const std::string& Field) {
    return SameText(Field, "FeatureId") || SameText(Field, "features.FeatureId");
}

}  // namespace

TMapTable* FindLabelTable(TGeoFeature* Feature, const std::string& LabelField) {
    for (TGeoFeature* f = Feature; f; f = f->ParentFeature())
        if (TMapTable* table = FindLabelTableIn(f->DetailTables(), LabelField)) return table;
    return nullptr;
}

TMemLabels* TGeoFeature::GetMemLabels(const std::string& LabelField) {
    if (LabelField.empty()) return nullptr;
    if (auto it = FMemLabels.find(LabelField); it != FMemLabels.end()) return it->second.get();
    // Registered before loading: a field that fails or names nothing is not tried again.
    TMemLabels* labels = (FMemLabels[LabelField] = std::make_unique<TMemLabels>()).get();
    TTarvikSQLite* db = ProjectDatabase();
    TBusyHandler& busy = BusyHandler();
    std::string table, column;
    if (db) {
        db->ParseIdent(LabelField, table, column);
        if (table.empty()) table = "features";
    }
    // A field parsed without a table is tried in "features". Both columns must exist, because the
    // query selects the label and FeatureId from the same table.
    if (db && !column.empty() && db->ColumnExists(table, column) && db->ColumnExists(table, "FeatureId")) {
        busy.Start(Format("Loading labels for %s...", GetName()), mtInfo, true);
        try {
            LoadColumnLabels(*labels, *db, table, column, busy);
        } catch (const Exception& e) {
            // Labels read before the failure stay in the cache and are still returned.
            busy.Error(e.Message());
        }
        busy.Stop();
        return labels;
    }
    TMapTable* detail = FindLabelTable(this, LabelField);
    if (!detail) return nullptr;
    // FindLabelTable matched the path and its dot, so both can be cut off: for path "Wells" and
    // field "Wells.Depth", the text from position 6 is "Depth".
    const std::string field = LabelField.substr(detail->GetPath().size() + 1);
    busy.Start(Format("Loading labels for %s...", GetName()), mtInfo, true);
    try {
        std::unique_ptr<TSQLCursor> keys;
        // When the master field is FeatureId itself, the detail keys already are FeatureIds; keys
        // stays null and LoadTableLabels uses them directly.
        if (db && !detail->MasterFields.empty() && !IsLabelFeatureIdColumn(detail->MasterFields))
            keys = db->GetCursor(GetIdFromKeySQL(detail->MasterFields));
        LoadTableLabels(*labels, *detail, field, keys.get(), busy);
    } catch (const Exception& e) {
        busy.Error(e.Message());
    }
    busy.Stop();
    return labels;
}

// Destroys the caches, so pointers returned by GetMemLabels must not be used afterwards. The next
// request loads again, even for a field that failed before.
void TGeoFeature::ClearMemLabels() { FMemLabels.clear(); }

}  // namespace tarvik
