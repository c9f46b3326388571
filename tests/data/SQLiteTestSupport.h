// A scratch folder per test (TScratchFolder), the sqlite3 shell as the independent judge of what our
// driver wrote into a database file, and a count of the statements a piece of work runs.
#pragma once

#include "data/SQLiteConnection.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Counts the statements SQLite runs on a handle while it lives, and the longest of their texts.
struct TStatementCounter {
    explicit TStatementCounter(sqlite3* handle) : Handle(handle) {
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &TStatementCounter::Trace, this);
    }
    ~TStatementCounter() { sqlite3_trace_v2(Handle, 0, nullptr, nullptr); }
    TStatementCounter(const TStatementCounter&) = delete;
    TStatementCounter& operator=(const TStatementCounter&) = delete;
    static int Trace(unsigned, void* context, void*, void* text) {
        auto* self = static_cast<TStatementCounter*>(context);
        const char* sql = static_cast<const char*>(text);
        // Triggers report their statements with a leading comment; each statement counts once.
        if (sql && std::strncmp(sql, "--", 2) == 0) return 0;
        ++self->Count;
        self->Longest = std::max(self->Longest, sql ? std::strlen(sql) : size_t{0});
        return 0;
    }
    sqlite3* Handle;
    int Count = 0;
    size_t Longest = 0;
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
