// Copying whole tables, structure and rows, from one SQL connection to another: the logic of
// the "Import tables" / "Export tables" dialog.
//
// What must stay true:
// - rows stream from the source cursor into statements prepared once per table on the target;
//   between two SQLite files the target attaches the source's file for the copy and moves the
//   rows in one INSERT ... SELECT (or, when it cannot attach, a batch of rows to a statement,
//   held no longer than that);
// - a table is written in one transaction of the target (or all tables in one, when the
//   commit after each table is off): a failure rolls back what that transaction wrote;
// - names reach SQL only through the target connection's identifier quoting.
#pragma once

#include "platform/rtl/Classes.h"

#include <string>

namespace tarvik {

class TSQLConnection;

enum TCopyTableCreation { ccCreate, ccCreateMissing, ccRecreate, ccUseExisting };
enum TCopyNameCase { ncSame, ncLower, ncUpper, ncCamel };
enum TCopySpaces { spKeep, spUnderscore, spRemove };
enum TCopyRowMode { rmInsert, rmInsertOrReplace, rmInsertOrIgnore, rmUpdateOnly };

struct TTableCopyOptions {
    TCopyTableCreation Creation = ccCreate;
    std::string Prefix;
    TCopyNameCase TableCase = ncSame;
    TCopySpaces TableSpaces = spKeep;
    TCopyNameCase ColumnCase = ncSame;
    TCopySpaces ColumnSpaces = spKeep;
    bool EmptyTables = false;
    bool MatchByName = true;
    TCopyRowMode RowMode = rmInsert;
    bool CommitPerTable = true;
};

// A source name as the options want it on the target.
std::string CopyTargetName(const std::string& name, TCopyNameCase nameCase, TCopySpaces spaces);

class TTableCopier {
public:
    // In export mode SourceConnection is set, in import mode DestConnection; the other end is
    // ChosenConnection. All three are connection strings of the pool.
    std::string SourceConnection;
    std::string DestConnection;
    std::string ChosenConnection;
    TTableCopyOptions Options;
    // The name of the last table written in the target. A name and not the table's description:
    // the description belongs to the target's connection, which the copy lets go at its end.
    std::string TableName;

    // Copies the tables in order, stopping after a table when the busy handler's aborted flag
    // is set; raises on the first failure. Returns the number of tables copied.
    int CopyTables(const TStrings& tableNames);
    // One table between two open connections; returns the rows written.
    int64_t DoCopy(const std::string& tableName, TSQLConnection& source, TSQLConnection& target);

private:
    // Between two SQLite files the target reads the source's file itself: the schema name the
    // source's tables go by on the target ("main" when both are one file), or empty.
    std::string FSourceSchema;
};

}  // namespace tarvik
