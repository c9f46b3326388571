// The table description of the SQLite connection: reads a table's structure through PRAGMA
// statements and turns every change SQLite cannot make in place into a rebuild (create the
// work table, copy the rows, drop the old table, rename the work table).
#pragma once

#include "data/SQLTables.h"

namespace tarvik {

class TSQLiteTable : public TSQLTable {
public:
    TSQLiteTable(TSQLTables* collection, TSQLConnection* connection);
    std::string ClassName() const override { return "TSQLiteTable"; }

    int RowIdCol = -1;  // the single INTEGER primary-key column (SQLite's row id)

    std::string GetAlterSQL() override;
    using TSQLTable::GetAlterSQL;
    std::string GetInsertSQL(TInsertOption option = TInsertOption::ioInsert) override;
    std::string GetDropSQL(bool ifExists = false) override;
    void AnalyzeTable() override;

private:
    // "PRAGMA " + the quoted database part and a dot, if any.
    std::string Pragma(const std::string& database) const;
};

}  // namespace tarvik
