// The SQL source of a project object: which of the project's database connections a statement
// runs on, the statement text, and the pieces an SQL builder composes that text from (source
// table, result fields, filter tree). It stores the text and opens cursors on it; it never
// writes SQL itself. Its settings are streamed as nested properties of the owner ("SQL.SQL").
//
// What must stay true:
// - values reach a statement only as bound parameters (GetCursor with Params), never pasted
//   into the text;
// - the cached connection belongs to the database object and is never freed here; it is
//   forgotten whenever the database changes.
#pragma once

#include "data/DataCursor.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

class TMapDatabase;
class TProjectObject;
class TQueryItem;
class TSQLConnection;
class TSQLCursor;

class TSQL : public TObject {
    TARVIK_CLASS(TSQL)
public:
    explicit TSQL(TProjectObject* Owner = nullptr);
    ~TSQL() override;
    TSQL(const TSQL&) = delete;
    TSQL& operator=(const TSQL&) = delete;

    TProjectObject* Owner() const { return FOwner; }

    // ---- stored ----
    int32_t DatabaseId() const { return FDatabaseId; }
    void SetDatabaseId(int32_t Value);
    const std::string& SourceTable() const { return FSourceTable; }
    void SetSourceTable(const std::string& Value);
    TStrings* ResultFields() const { return FResultFields.get(); }
    void SetResultFields(TStrings* Value);
    TQueryItem* WhereBuilder() const { return FWhereBuilder; }
    void SetWhereBuilder(TQueryItem* Value);
    const std::string& SQL() const { return FSQL; }
    void SetSQL(const std::string& Value);
    bool UserChanged() const { return FUserChanged; }
    void SetUserChanged(bool Value);

    // ---- the connection ----
    // The owner project's connection with DatabaseId; null without an owner or an id above 0.
    TMapDatabase* Database() const;
    // A connection of the owner's project is taken by id; one of another project is matched by
    // its URI (relative to the owner project) among the owner project's connections. No match
    // keeps DatabaseId. Either way the cached connection is forgotten; the owner is not told.
    void SetDatabase(TMapDatabase* Value);
    // The cached (or explicitly set) connection, else the database connected now; null when
    // there is none or it is marked invalid.
    TSQLConnection* Connection();
    void SetConnection(TSQLConnection* Value) { FConnection = Value; }

    // From another source through the setters (each tells the owner); other sources raise.
    void Assign(TObject* Source);
    // A new forward cursor on the statement, or null; the caller frees it. Params are bound to
    // the statement's placeholders in order.
    std::unique_ptr<TSQLCursor> GetCursor();
    std::unique_ptr<TSQLCursor> GetCursor(const TConstArgs& Params);

private:
    void NotifyOwner();

    TProjectObject* FOwner = nullptr;
    int32_t FDatabaseId = 0;
    std::string FSourceTable;
    std::unique_ptr<TStringList> FResultFields;
    TQueryItem* FWhereBuilder = nullptr;
    std::string FSQL;
    bool FUserChanged = false;
    TSQLConnection* FConnection = nullptr;
};

}  // namespace tarvik
