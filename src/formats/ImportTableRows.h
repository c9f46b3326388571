// The attribute rows of a file import written into a project table: the table's field
// settings become the columns of a new table in its database, and every row is inserted with
// bound values (names reach SQL only quoted by the connection).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

class TMapTable;
class TSQLConnection;
class TSQLCursor;

class TImportTableRows {
public:
    // Creates the table of Table's database and name with its fields in order; raises when the
    // database cannot be reached or the table cannot be made.
    explicit TImportTableRows(TMapTable& Table);
    ~TImportTableRows();
    // One row, a value per field (nothing for null); integers, floats and Boolean values are
    // bound as numbers when they read as such.
    void Insert(const std::vector<std::optional<std::string>>& Values);

private:
    TMapTable& FTable;
    TSQLConnection* FConnection = nullptr;
    std::unique_ptr<TSQLCursor> FInsert;
};

}  // namespace tarvik
