/*
 * Holds the settings of an SQL statement and opens cursors on it through a database of the owner's
 * project. The property setters ignore an equal value and otherwise tell the owner about the
 * change. A cursor request resolves the stored id to a database, connects it and caches the
 * connection for later requests. The id is looked up in the owner's project, so without an owner
 * only an explicitly set connection can serve a cursor.
 */
#include "symbology/SQLSource.h"

#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "features/QueryItems.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/ProjectObject.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TSQL, TObject) {
    c.Property("DatabaseId", &TSQL::DatabaseId, &TSQL::SetDatabaseId);
    c.Property("SourceTable", &TSQL::SourceTable, &TSQL::SetSourceTable);
    c.Property("ResultFields", &TSQL::ResultFields, &TSQL::SetResultFields);
    c.Property("WhereBuilder", &TSQL::WhereBuilder, &TSQL::SetWhereBuilder);
    c.Property("SQL", &TSQL::SQL, &TSQL::SetSQL);
    c.Property("UserChanged", &TSQL::UserChanged, &TSQL::SetUserChanged);
}

// The filter tree is held by a raw pointer that stays the same for the object's whole life:
// setters copy into it, and the destructor frees it.
TSQL::TSQL(TProjectObject* Owner)
    : FOwner(Owner), FResultFields(std::make_unique<TStringList>()), FWhereBuilder(new TQueryItem()) {}

TSQL::~TSQL() { delete FWhereBuilder; }

void TSQL::NotifyOwner() {
    if (FOwner) FOwner->Changed(&TSQL::StaticClassInfo());
}

void TSQL::SetDatabaseId(int32_t Value) {
    if (Value == FDatabaseId) return;
    FDatabaseId = Value;
    // Cleared before the owner is told, so an owner that asks for the connection in response does
    // not get the old one.
    FConnection = nullptr;
    NotifyOwner();
}

void TSQL::SetSourceTable(const std::string& Value) {
    if (Value == FSourceTable) return;
    FSourceTable = Value;
    NotifyOwner();
}

// Null is ignored and does not clear the list. Lists are compared by their text, and the caller's
// list is not kept.
void TSQL::SetResultFields(TStrings* Value) {
    if (!Value || Value == FResultFields.get() || Value->Text() == FResultFields->Text()) return;
    FResultFields->Assign(*Value);
    NotifyOwner();
}

void TSQL::SetWhereBuilder(TQueryItem* Value) {
    // Trees count as equal when their Filter() results match, and then nothing is copied.
    if (!Value || Value == FWhereBuilder || Value->Filter() == FWhereBuilder->Filter()) return;
    FWhereBuilder->Assign(Value);
    NotifyOwner();
}

void TSQL::SetSQL(const std::string& Value) {
    if (Value == FSQL) return;
    FSQL = Value;
    NotifyOwner();
}

void TSQL::SetUserChanged(bool Value) {
    if (Value == FUserChanged) return;
    FUserChanged = Value;
    NotifyOwner();
}

TMapDatabase* TSQL::Database() const {
    if (FDatabaseId <= 0 || !FOwner || !FOwner->Project()) return nullptr;
    return dynamic_cast<TMapDatabase*>(FOwner->Project()->Databases()->GetById(FDatabaseId));
}

void TSQL::SetDatabase(TMapDatabase* Value) {
    if (!Value || !FOwner) return;
    TProject* own = FOwner->Project();
    // Ids are numbered per project: the same id in another project is another connection.
    if (Value->GetId() == FDatabaseId && Value->Project() == own) return;
    TMapDatabase* found = Value;
    if (own && Value->Project() != own) {
        const std::string uri = Value->GetURI(own->Location(), false, false);
        found = Projects().GetDatabaseByURI(uri, own);
        // Only a connection of the owner's own project can be named by an id of it.
        if (found && found->Project() != own) found = nullptr;
    }
    // If id 3 of another project matches id 7 here by URI, 7 is stored.
    if (found) FDatabaseId = found->GetId();
    FConnection = nullptr;
}

TSQLConnection* TSQL::Connection() {
    // A cached connection is returned without looking at the database again, so Invalid() matters
    // only while none is cached. A null result is not remembered, and the next call tries again.
    if (FConnection) return FConnection;
    TMapDatabase* db = Database();
    if (!db || db->Invalid()) return nullptr;
    db->Connect();
    FConnection = db->SQLConnection();
    return FConnection;
}

// The cached connection is not copied from the source, and the one held here is dropped only if
// the id differs. The copied id is resolved in this object's own project.
void TSQL::Assign(TObject* Source) {
    auto* source = dynamic_cast<TSQL*>(Source);
    if (!source) throw EConvertError("Cannot assign " + (Source ? Source->ClassName() : std::string("nil")) + " to a TSQL");
    SetDatabaseId(source->DatabaseId());
    SetSourceTable(source->SourceTable());
    SetResultFields(source->ResultFields());
    SetWhereBuilder(source->WhereBuilder());
    SetSQL(source->SQL());
    SetUserChanged(source->UserChanged());
}

std::unique_ptr<TSQLCursor> TSQL::GetCursor() { return GetCursor(TConstArgs{}); }

std::unique_ptr<TSQLCursor> TSQL::GetCursor(const TConstArgs& Params) {
    if (TSQLConnection* connection = Connection()) return connection->GetCursor(FSQL, Params);
    // An invalid database, or one that gave no connection: one more attempt.
    if (TMapDatabase* db = Database()) {
        // Unlike Connection(), this attempt does not check Invalid(), and the connection it gets
        // is not cached.
        db->Connect();
        if (TSQLConnection* connection = db->SQLConnection()) return connection->GetCursor(FSQL, Params);
    }
    return nullptr;
}

}  // namespace tarvik
