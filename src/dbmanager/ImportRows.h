// Copying the rows of a query into a table of a connection: the logic of the "Import rows"
// dialog's "Actions" page and its import.
//
// What must stay true:
// - the whole import (creation, added columns where DDL is transactional, updates and
//   inserts) is one transaction of the target: a failing row rolls everything back;
// - a source row is inserted only when "Insert rows" is on and, while matching, only when its
//   update changed no row;
// - names reach SQL only through the target connection's identifier quoting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TDataCursor;
class TSQL;
class TSQLConnection;
class TSQLTable;

class TImportRowsLogic {
public:
    TSQLConnection* Connection = nullptr;  // the target

    // The "Actions" controls.
    bool EmptyTable = false;
    bool EmptyEnabled = true;
    std::string EmptyCaption = "Empty table";
    bool Matching = false;
    bool MatchingEnabled = true;
    std::string MatchExisting;  // target key column
    std::string MatchSource;    // source column
    bool InsertRows = true;
    bool CreateTable = false;
    std::string NewTableName;
    bool AddedVisible = true;
    std::string AddedCaption;
    std::vector<std::string> TargetColumns;  // the "Match existing:" list
    std::vector<std::string> SourceColumns;  // the "with source:" list
    std::vector<std::string> AddedColumns;   // source columns the target lacks

    TSQLTable* SQLTable() const { return FTable; }
    // Sets the target (nil: the dialog can only create a table).
    void SetSQLTable(TSQLTable* value);
    void SetCreateTable(bool value);
    void SetEmptyTable(bool value);
    void SetMatching(bool value);
    // Editing the name box.
    void NameEdited(const std::string& text);
    // Choosing a source column ("" for none).
    void ChooseSource(const std::string& column);
    std::string InsertCaption() const { return Matching ? "Insert unmatched rows" : "Insert rows"; }
    // After leaving the "Source" page: the builder's source table and the preview's columns.
    void RefreshActions(const std::string& sourceTableText, const std::vector<std::string>& previewColumns);
    // Whether "Import" may go on: a name when creating.
    bool CanImport() const;

    // Copies every row of source into the target; returns the source rows read.
    int64_t DoImport(TDataCursor& source);
    // Opens the query's cursor and imports it.
    int64_t DoImport(TSQL& sql);

private:
    void RefreshAdded();
    TSQLTable* FTable = nullptr;
};

}  // namespace tarvik
