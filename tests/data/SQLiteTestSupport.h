// A scratch folder per test (TScratchFolder), and the sqlite3 shell as the independent judge of what our
// driver wrote into a database file.
#pragma once

#include "data/SQLiteConnection.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tarvik::sqlite_test {

// Runs the script in the sqlite3 shell on the file and returns what it printed.
inline std::string Shell(const std::string& db, const std::string& script) {
    const std::string scriptFile = db + ".script";
    {
        std::ofstream out(scriptFile, std::ios::binary);
        out << script << "\n";
    }
    const std::string cmd = "sqlite3 -batch '" + db + "' < '" + scriptFile + "' 2>&1";
    std::string result;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) result.append(buf, n);
        pclose(p);
    }
    std::remove(scriptFile.c_str());
    return result;
}

// What a connection runs while this lives: statements, the rows they give the program, and
// readings of the whole table list (counts, the same in every run, unlike time).
class TStatementCount {
public:
    explicit TStatementCount(TSQLiteConnection& Connection) : FHandle(Connection.ConnectionH) {
        sqlite3_trace_v2(FHandle, SQLITE_TRACE_PROFILE | SQLITE_TRACE_ROW, &TStatementCount::Traced, this);
    }
    ~TStatementCount() { sqlite3_trace_v2(FHandle, 0, nullptr, nullptr); }
    TStatementCount(const TStatementCount&) = delete;
    TStatementCount& operator=(const TStatementCount&) = delete;

    // TablesMade: CREATE TABLE statements run; CatalogueReads: our own queries of the catalogue
    // (each scans it whole).
    int64_t Statements = 0, Rows = 0, ListReads = 0, TablesMade = 0, CatalogueReads = 0;

private:
    static int Traced(unsigned Event, void* Self, void* Statement, void*) {
        auto* count = static_cast<TStatementCount*>(Self);
        if (Event == SQLITE_TRACE_ROW) {
            ++count->Rows;
            return 0;
        }
        ++count->Statements;
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(Statement));
        if (sql && std::string(sql).rfind("SELECT name FROM sqlite_master WHERE type='table' OR type='view'", 0) == 0)
            ++count->ListReads;
        if (sql && std::string(sql).rfind("CREATE TABLE", 0) == 0) ++count->TablesMade;
        if (sql && std::string(sql).rfind("SELECT name FROM sqlite_master", 0) == 0) ++count->CatalogueReads;
        return 0;
    }
    sqlite3* FHandle;
};

// A pool of its own with the SQLite class registered, emptied at the end of the test.
class SQLiteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSQLiteConnectionClass();
    }
    void TearDown() override { Pool.CloseAll(); }
    TSQLiteConnection* Open(const std::string& connectionString) {
        return dynamic_cast<TSQLiteConnection*>(Pool.GetConnection(connectionString));
    }
    TScratchFolder Scratch{"tarvik-sqlite"};
    TSQLConnections Pool;
};

}  // namespace tarvik::sqlite_test
